#include "Platform/Foundation/FileLock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace quorvane
