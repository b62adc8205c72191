#include "Platform/Foundation/FileHandle.hpp"

#include <gtest/gtest.h>

#include "Platform/Foundation/FileSystem.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

TEST(FileHandle, AppendsAndReplacesTheContentsCuttingWhatLayBehind) {
  const auto file = test::makeTemporaryDirectory("handle") / "grows.log";
  EXPECT_FALSE(FileHandle::forUpdating(file).has_value());

  FileHandle created = FileHandle::creating(file, 0600);
  created.append("first\n");
  created.close();
  EXPECT_EQ(FileSystem::standard()->attributesOfItem(file).permissions, 0600u);
  EXPECT_THROW(FileHandle::creating(file, 0600), FileSystemError);

  std::optional<FileHandle> handle = FileHandle::forUpdating(file);
  ASSERT_TRUE(handle.has_value());
  handle->append("second\n");
  EXPECT_EQ(handle->size(), 13u);
  EXPECT_EQ(handle->readAll(), "first\nsecond\n");
  handle->replaceContents("cond\n");
  EXPECT_EQ(handle->size(), 5u);
  handle->append("third\n");
  handle->close();
  EXPECT_EQ(FileSystem::standard()->contentsOfFile(file), "cond\nthird\n");
}

}  // namespace
}  // namespace quorvane
