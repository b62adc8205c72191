/*
 * Keychain keeps a StoredSession as compact JSON in a SecItem store, under one fixed service name
 * with the project reference as the account, and these tests drive it through a FakeSecItemStore
 * that records each operation and can fail the next call of a given kind. Saving tries an update
 * first and adds only when the update finds no item. Loading reads damaged data as absent and
 * leaves the item in place. Clearing counts an item that is already gone as cleared. The last test
 * pins the refresh and expiry thresholds of StoredSession.
 */
#include "QuorvaneApp/Service/Keychain.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>

#include "Support/FakeSecItemStore.hpp"

namespace quorvane {
namespace {

using Operation = test::FakeSecItemStore::Operation;

// The half second in the expiry checks that fractional seconds survive the round trip through the
// stored number; the email can be passed as nullopt to test the form without an "email" key.
StoredSession session(std::optional<std::string> email = "ada@example.com") {
  return StoredSession{"access-1", "refresh-1", Date(757382400.5), std::move(email)};
}

TEST(Keychain, SaveUpdatesInPlaceAndAddsOnlyWhenMissing) {
  const auto store = std::make_shared<test::FakeSecItemStore>();
  Keychain::save(session(), "ref", store);
  // The store starts empty, so the update finds nothing and an add follows; a single add with no
  // update first would not match.
  EXPECT_EQ(store->operations(), (std::vector{Operation::update, Operation::add}));
  const auto& add = store->calls().back().query;
  EXPECT_EQ(add.service, "app.quorvane.mac.session");
  EXPECT_EQ(add.account, "ref");
  EXPECT_EQ(add.accessible, security::SecAttrAccessible::afterFirstUnlock);

  StoredSession second = session(std::nullopt);
  second.accessToken = "access-2";
  Keychain::save(second, "ref", store);
  // With the item now present, the second save is one update and no add, making three operations
  // in all.
  EXPECT_EQ(store->operations().size(), 3u);
  // The update's changes set the accessibility class again, so an updated item keeps
  // afterFirstUnlock like a newly added one.
  EXPECT_EQ(store->calls().back().changes.accessible,
            security::SecAttrAccessible::afterFirstUnlock);
  // Load returns the second session whole, including its absent email.
  EXPECT_EQ(Keychain::load("ref", store), second);

  // The stored form: compact JSON, seconds since 2001 as a number, no "email" key when absent.
  const auto stored = nlohmann::json::parse(*store->item("app.quorvane.mac.session", "ref")->data);
  EXPECT_EQ(stored, nlohmann::json::parse(R"({"accessToken":"access-2","refreshToken":"refresh-1",
                                                "expiresAt":757382400.5})"));
  // The account is the reference, so "other" finds no item even though "ref" has one.
  EXPECT_EQ(Keychain::load("other", store), std::nullopt);  // another project is another item
}

TEST(Keychain, SaveReportsTheFailingCallsStatus) {
  const auto store = std::make_shared<test::FakeSecItemStore>();
  // An update that fails with anything but a missing item is thrown at once as a KeychainError
  // carrying that status.
  store->failNext(Operation::update, security::errSecIO);
  try {
    Keychain::save(session(), "ref", store);
    FAIL() << "saved";
  } catch (const Keychain::KeychainError& error) {
    EXPECT_EQ(error.status(), security::errSecIO);
    // The description starts with the numeric status, here -36 for errSecIO, followed by its
    // message.
    EXPECT_EQ(error.description().rfind("Keychain error -36: ", 0), 0u) << error.description();
  }
  // Only the update was attempted, so a failed update never falls through to an add.
  EXPECT_EQ(store->operations(), std::vector{Operation::update});  // no add after another failure

  store->failNext(Operation::add, security::errSecNotAvailable);
  EXPECT_THROW(Keychain::save(session(), "ref", store), Keychain::KeychainError);
  // A status with no known message still gets a description, ending in "unknown".
  EXPECT_EQ(Keychain::KeychainError::os(-1).description(), "Keychain error -1: unknown");

  // A non-finite expiry is refused before anything is stored.
  StoredSession broken = session();
  // NaN has no JSON number form, so encoding throws JSONCodingError, and because encoding comes
  // first the store's call count stays the same.
  broken.expiresAt = Date(std::numeric_limits<double>::quiet_NaN());
  const std::size_t callsBefore = store->calls().size();
  EXPECT_THROW(Keychain::save(broken, "ref", store), JSONCodingError);
  EXPECT_EQ(store->calls().size(), callsBefore);
}

TEST(Keychain, LoadReadsDamagedDataAsAbsentAndLeavesIt) {
  const auto store = std::make_shared<test::FakeSecItemStore>();
  // The cases are text that is not JSON, a missing refreshToken, and an expiresAt that is a string
  // instead of a number.
  const char* damaged[] = {"not json", R"({"accessToken":"a","expiresAt":1})",
                           R"({"accessToken":"a","refreshToken":"r","expiresAt":"soon"})"};
  for (const char* data : damaged) {
    SCOPED_TRACE(data);
    store->setItem("app.quorvane.mac.session", "ref",
                   {data, security::SecAttrAccessible::afterFirstUnlock});
    EXPECT_EQ(Keychain::load("ref", store), std::nullopt);
    // Load never deletes; the damaged item is still there after each failed read.
    EXPECT_TRUE(store->item("app.quorvane.mac.session", "ref").has_value());
  }
  // A null email and an unknown "extra" key still decode, and the item has no accessibility class.
  store->setItem("app.quorvane.mac.session", "ref",
                 {R"({"accessToken":"a","refreshToken":"r","expiresAt":5,"email":null,"extra":1})",
                  std::nullopt});
  EXPECT_EQ(Keychain::load("ref", store), (StoredSession{"a", "r", Date(5), std::nullopt}));

  EXPECT_TRUE(Keychain::clear("ref", store));
  // Clearing twice returns true both times: a missing item counts as success.
  EXPECT_TRUE(Keychain::clear("ref", store));  // already gone counts as cleared
  store->failNext(Operation::deleteItem, security::errSecIO);
  // A real delete failure is reported as false, not thrown.
  EXPECT_FALSE(Keychain::clear("ref", store));
}

// Refresh is due 120 seconds before expiry: at 880 for an expiry of 1000, not at 879. Expiry
// itself counts from the exact instant on.
TEST(StoredSession, IsDueTwoMinutesBeforeExpiry) {
  const StoredSession s{"a", "r", Date(1000), std::nullopt};
  EXPECT_FALSE(s.needsRefresh(Date(879)));
  EXPECT_TRUE(s.needsRefresh(Date(880)));
  EXPECT_FALSE(s.isExpired(Date(999.9)));
  EXPECT_TRUE(s.isExpired(Date(1000)));
}

}  // namespace
}  // namespace quorvane
