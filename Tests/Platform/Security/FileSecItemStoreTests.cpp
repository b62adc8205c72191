/*
 * Exercises the file-backed secret store against a real temporary folder. Items written by one
 * instance are read by another, with folder and file permissions checked on the way. Awkward
 * account names are stored side by side without leaving the folder. A damaged file is reported
 * rather than removed, and a file system whose renames fail turns writes into errSecIO without
 * losing the old item. A last test checks that the secure random source fills buffers with
 * differing, non-zero bytes.
 */
#include "Platform/Security/FileSecItemStore.hpp"

#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/FileSystemWrapper.hpp"
#include "Platform/Security/SecRandom.hpp"
#include "Support/TestEnvironment.hpp"

#include <errno.h>
#include <gtest/gtest.h>

#include <array>

namespace quorvane::security {
namespace {

// Builds a query for one account: given data it serves as an add, and without data it asks for the
// stored data back, so one helper covers writes and reads.
SecItemQuery item(const std::string& account, std::optional<std::string> data = std::nullopt) {
  SecItemQuery query;
  query.service = "app.quorvane.mac.session";
  query.account = account;
  query.valueData = std::move(data);
  query.returnData = !query.valueData;
  return query;
}

// Holds only the attributes to change, as update's second argument; it names no item.
SecItemQuery newData(std::string data) {
  SecItemQuery changes;
  changes.valueData = std::move(data);
  changes.accessible = SecAttrAccessible::afterFirstUnlock;
  return changes;
}

// Fails the running test unless the read succeeds, and returns whatever the store set, nullopt
// included.
std::optional<std::string> readData(SecItemStore& store, const std::string& account) {
  std::optional<std::string> result;
  EXPECT_EQ(store.copyMatching(item(account), result), errSecSuccess);
  return result;
}

std::uint32_t permissions(const std::filesystem::path& path) {
  return FileSystem::standard()->attributesOfItem(path).permissions;
}

TEST(FileSecItemStore, KeepsItemsPrivateAndAcrossInstances) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("items") / "Keychain";
  // The store here is a temporary, so the later reads prove the item outlives the instance that
  // wrote it; add also creates the Keychain folder, which does not exist beforehand.
  ASSERT_EQ(FileSecItemStore(folder).add(item("proj", "secret")), errSecSuccess);

  EXPECT_EQ(permissions(folder), 0700u);
  const std::vector<std::string> names = FileSystem::standard()->contentsOfDirectory(folder);
  ASSERT_EQ(names.size(), 1u);
  // Folder 0700 and file 0600 keep the secret to its owner; the one name found here is reused
  // below to show that update rewrites the same file with the same mode.
  EXPECT_EQ(permissions(folder / names[0]), 0600u);

  FileSecItemStore reopened(folder);
  EXPECT_EQ(readData(reopened, "proj"), "secret");
  ASSERT_EQ(reopened.update(item("proj"), newData("rotated")), errSecSuccess);
  EXPECT_EQ(permissions(folder / names[0]), 0600u);
  EXPECT_EQ(readData(reopened, "proj"), "rotated");
}

TEST(FileSecItemStore, NamesNeverLeaveTheFolderOrCollide) {
  const std::filesystem::path root = test::makeTemporaryDirectory("items");
  FileSecItemStore store(root / "Keychain");
  // Used unchanged as file names, these would escape the folder, hide or clash: a separator, a
  // leading dot, and a plus beside its percent-encoded form, which must still map to different
  // files.
  const std::array<std::string, 5> accounts = {"../escape", ".hidden", "a+b", "a%2Bb", "a/b"};
  for (const std::string& account : accounts)
    ASSERT_EQ(store.add(item(account, "for " + account)), errSecSuccess);
  for (const std::string& account : accounts)
    EXPECT_EQ(readData(store, account), "for " + account) << account;
  // Nothing appears beside the store's folder, and there is one file per account, so no two names
  // shared a file.
  EXPECT_EQ(FileSystem::standard()->contentsOfDirectory(root),
            std::vector<std::string>{"Keychain"});
  EXPECT_EQ(FileSystem::standard()->contentsOfDirectory(root / "Keychain").size(), accounts.size());
}

TEST(FileSecItemStore, DamagedItemReadsAsUndecodableAndIsLeftUntilUpdated) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("items");
  FileSecItemStore store(folder);
  ASSERT_EQ(store.add(item("proj", "x")), errSecSuccess);
  const std::filesystem::path file =
      folder / FileSystem::standard()->contentsOfDirectory(folder).at(0);
  // Overwrites the only item file with bytes the store cannot decode.
  FileSystem::standard()->writeAtomically(file, "garbage", 0600);

  std::optional<std::string> result;
  EXPECT_EQ(store.copyMatching(item("proj"), result), errSecDecode);
  // The failed read leaves the file as it was; only the update that follows replaces it.
  EXPECT_EQ(FileSystem::standard()->contentsOfFile(file), "garbage");
  EXPECT_EQ(store.update(item("proj"), newData("fresh")), errSecSuccess);
  EXPECT_EQ(readData(store, "proj"), "fresh");
}

// Fails every rename, as a full disk or a read-only folder would.
class FailingRename final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

 protected:
  // Throws the way the standard file system reports a failure, with ENOSPC as the code.
  void doRename(const std::filesystem::path& from, const std::filesystem::path&) override {
    throw FileSystemError("rename", from, ENOSPC);
  }
};

TEST(FileSecItemStore, FailedWriteReportsIOAndKeepsTheOldItem) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("items");
  ASSERT_EQ(FileSecItemStore(folder).add(item("proj", "old")), errSecSuccess);
  FileSecItemStore failing(folder, std::make_shared<FailingRename>(FileSystem::standard()));
  // Update and add both report errSecIO because neither write can complete, and the read below
  // shows the previous data survived.
  EXPECT_EQ(failing.update(item("proj"), newData("new")), errSecIO);
  EXPECT_EQ(failing.add(item("other", "x")), errSecIO);
  EXPECT_EQ(readData(failing, "proj"), "old");
}

TEST(SecRandom, FillsWithFreshBytes) {
  std::array<std::uint8_t, 64> first{}, second{};
  ASSERT_EQ(SecRandomCopyBytes(first), errSecSuccess);
  ASSERT_EQ(SecRandomCopyBytes(second), errSecSuccess);
  // Matching draws, or an all-zero draw, would show the buffer is not being filled; by chance
  // either is vanishingly unlikely for 64 bytes.
  EXPECT_NE(first, second);
  EXPECT_NE(first, decltype(first){});
}

}  // namespace
}  // namespace quorvane::security
