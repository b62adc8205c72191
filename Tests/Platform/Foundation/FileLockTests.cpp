#include "Platform/Foundation/FileLock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "Platform/Foundation/FileSystem.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

// Each FileLock opens the file on its own, so each is a holder of its own, as another process is.
TEST(FileLock, AnExclusiveHoldExcludesEveryOtherHolder) {
  const std::filesystem::path path = test::makeTemporaryDirectory("lock") / ".lock";
  std::optional<FileLock> first = FileLock::open(path);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);

  ASSERT_TRUE(first->tryLockExclusive());
  FileLock second = FileLock::open(path);
  EXPECT_FALSE(second.tryLockExclusive());

  first->lockShared();  // from exclusive to shared: others may share, not take it
  second.lockShared();
  FileLock third = FileLock::open(path);
  EXPECT_FALSE(third.tryLockExclusive());

  first.reset();
  EXPECT_FALSE(third.tryLockExclusive());  // the second still shares it
}

TEST(FileLock, AHoldEndsWithItsOwner) {
  const std::filesystem::path path = test::makeTemporaryDirectory("lock") / ".lock";
  std::optional<FileLock> holder = FileLock::open(path);
  holder->lockShared();
  FileLock next = FileLock::open(path);
  EXPECT_FALSE(next.tryLockExclusive());
  holder.reset();
  EXPECT_TRUE(next.tryLockExclusive());
  EXPECT_THROW(FileLock::open(path.parent_path() / "missing" / ".lock"), FileSystemError);
}

// A folder's hold is on the folder, so it reaches whoever opens it by another way (a symbolic
// link) and stays whatever becomes of the names inside it.
TEST(FileLock, AFoldersHoldIsOnTheFolderWhateverItsNamesBecome) {
  const std::filesystem::path root = test::makeTemporaryDirectory("lock");
  const std::filesystem::path folder = root / "Captures";
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory_symlink(folder, root / "Link");
  std::ofstream(folder / "A.json") << "{}";
  std::optional<FileLock> holder = FileLock::openFolder(folder);
  holder->lockShared();
  std::filesystem::remove(folder / "A.json");
  EXPECT_FALSE(FileLock::openFolder(root / "Link").tryLockExclusive());
  holder.reset();
  EXPECT_TRUE(FileLock::openFolder(root / "Link").tryLockExclusive());
  EXPECT_THROW(FileLock::openFolder(folder / "missing"), FileSystemError);
  EXPECT_THROW(FileLock::openFolder(root / "Link" / ".." / "nothing"), FileSystemError);
}

}  // namespace
}  // namespace quorvane
