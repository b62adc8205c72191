/*
 * Runs one set of typed tests against both the file-backed store and the in-memory fake, so that
 * both give the same statuses for the same queries. The cases are: not found before an add,
 * duplicate on a second add, in-place updates of binary data, separate accounts, and errSecParam
 * for queries that do not name exactly one item. Each test gets a fresh store from makeStore.
 */
#include "Platform/Security/FileSecItemStore.hpp"
#include "Platform/Security/SecItemStore.hpp"
#include "Support/FakeSecItemStore.hpp"
#include "Support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quorvane::security {
namespace {

SecItemQuery base(const std::string& account = "proj") {
  SecItemQuery query;
  query.service = "app.quorvane.mac.session";
  query.account = account;
  return query;
}

// Takes the query by value, so the caller's base stays unchanged; given an empty query it builds
// an update's change set.
SecItemQuery withData(SecItemQuery query, std::string data) {
  query.valueData = std::move(data);
  query.accessible = SecAttrAccessible::afterFirstUnlock;
  return query;
}

// Marks a query as a read of one item's data; copyMatching refuses a query without returnData.
SecItemQuery reading(SecItemQuery query) {
  query.returnData = true;
  query.matchLimitOne = true;
  return query;
}

template <class Store>
std::unique_ptr<SecItemStore> makeStore();

template <>
std::unique_ptr<SecItemStore> makeStore<FileSecItemStore>() {
  // Each store gets its own new temporary folder, so tests never see each other's items.
  return std::make_unique<FileSecItemStore>(test::makeTemporaryDirectory("items") / "Keychain");
}

template <>
std::unique_ptr<SecItemStore> makeStore<test::FakeSecItemStore>() {
  return std::make_unique<test::FakeSecItemStore>();
}

// Both stores answer alike, so tests of the callers that use the fake hold for the real store.
template <class Store>
class SecItemStoreContract : public ::testing::Test {
 protected:
  // Set when the fixture is built, which gtest does anew for each test.
  std::unique_ptr<SecItemStore> store_ = makeStore<Store>();

  std::pair<OSStatus, std::optional<std::string>> read(const std::string& account = "proj") {
    std::optional<std::string> result;
    const OSStatus status = store_->copyMatching(reading(base(account)), result);
    return {status, result};
  }
};

using Stores = ::testing::Types<FileSecItemStore, test::FakeSecItemStore>;
TYPED_TEST_SUITE(SecItemStoreContract, Stores);

TYPED_TEST(SecItemStoreContract, UpdateFindsNothingUntilAnAddThenChangesInPlace) {
  EXPECT_EQ(this->read().first, errSecItemNotFound);
  // The change set names no service or account, as update requires; the item itself is still
  // missing.
  EXPECT_EQ(this->store_->update(base(), withData({}, "one")), errSecItemNotFound);
  EXPECT_EQ(this->store_->add(withData(base(), "one")), errSecSuccess);
  EXPECT_EQ(this->store_->add(withData(base(), "again")), errSecDuplicateItem);
  EXPECT_EQ(this->read(), std::pair(errSecSuccess, std::optional<std::string>("one")));

  // Giving the length 5 keeps the NUL byte that would end a plain literal, so the store must
  // round-trip NUL, a newline and a high byte.
  EXPECT_EQ(this->store_->update(base(), withData({}, std::string("two\0\n\xFF", 5))),
            errSecSuccess);
  EXPECT_EQ(this->read().second, std::string("two\0\n\xFF", 5));
}

TYPED_TEST(SecItemStoreContract, AccountsAreSeparateItems) {
  ASSERT_EQ(this->store_->add(withData(base("a"), "for a")), errSecSuccess);
  ASSERT_EQ(this->store_->add(withData(base("b"), "for b")), errSecSuccess);
  EXPECT_EQ(this->read("a").second, "for a");
  EXPECT_EQ(this->store_->deleteItem(base("a")), errSecSuccess);
  EXPECT_EQ(this->store_->deleteItem(base("a")), errSecItemNotFound);
  EXPECT_EQ(this->read("a").first, errSecItemNotFound);
  EXPECT_EQ(this->read("b").second, "for b");
}

TYPED_TEST(SecItemStoreContract, RefusesQueriesThatDoNotNameOneItem) {
  SecItemQuery noAccount = base();
  noAccount.account.reset();
  SecItemQuery noService = base();
  noService.service.reset();
  SecItemQuery renaming = withData({}, "x");
  renaming.account = "other";
  std::optional<std::string> result = "stale";

  EXPECT_EQ(this->store_->add(withData(noAccount, "x")), errSecParam);
  EXPECT_EQ(this->store_->deleteItem(noService), errSecParam);
  // A change set that sets an account would move the item to another name, which update refuses.
  EXPECT_EQ(this->store_->update(base(), renaming), errSecParam);
  EXPECT_EQ(this->store_->update(base(), SecItemQuery{}), errSecParam);
  // Result is set to "stale" beforehand so the next check shows that a refused read clears it.
  EXPECT_EQ(this->store_->copyMatching(base(), result), errSecParam);  // no returnData
  EXPECT_EQ(result, std::nullopt);
}

}  // namespace
}  // namespace quorvane::security
