/*
 * Exercises FileHandle's openers on temporary files. creating opens exclusively with a given mode,
 * forUpdating gives no handle for a missing file, and the in-place openers refuse missing paths
 * and symbolic links. Appending, reading the whole file, replacing the contents, reads and writes
 * at offsets, truncation and syncing are each checked against what FileSystem later reads from
 * disk.
 */
#include "Platform/Foundation/FileHandle.hpp"

#include <gtest/gtest.h>

#include "Platform/Foundation/FileSystem.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

TEST(FileHandle, AppendsAndReplacesTheContentsCuttingWhatLayBehind) {
  const auto file = test::makeTemporaryDirectory("handle") / "grows.log";
  // The file does not exist yet, so forUpdating yields an empty optional instead of throwing.
  EXPECT_FALSE(FileHandle::forUpdating(file).has_value());

  FileHandle created = FileHandle::creating(file, 0600);
  created.append("first\n");
  created.close();
  EXPECT_EQ(FileSystem::standard()->attributesOfItem(file).permissions, 0600u);
  // creating refuses a file that already exists instead of reopening it.
  EXPECT_THROW(FileHandle::creating(file, 0600), FileSystemError);

  std::optional<FileHandle> handle = FileHandle::forUpdating(file);
  ASSERT_TRUE(handle.has_value());
  handle->append("second\n");
  // The 6 bytes of the first line plus the 7 just appended give 13.
  EXPECT_EQ(handle->size(), 13u);
  EXPECT_EQ(handle->readAll(), "first\nsecond\n");
  // After replaceContents the file is exactly these 5 bytes, since the earlier 13 are cut, and the
  // next append lands after them.
  handle->replaceContents("cond\n");
  EXPECT_EQ(handle->size(), 5u);
  handle->append("third\n");
  handle->close();
  EXPECT_EQ(FileSystem::standard()->contentsOfFile(file), "cond\nthird\n");
}

// Mending a file where it lies: parts read and written at their offsets, the end cut back, and a
// path that is missing or a symbolic link refused, for reading alone too.
TEST(FileHandle, UpdatesInPlaceAtOffsetsAndRefusesALink) {
  const auto folder = test::makeTemporaryDirectory("handle");
  const auto file = folder / "header.bin";
  try {
    FileHandle::updatingInPlace(file);
    ADD_FAILURE() << "a missing file opened";
  } catch (const FileSystemError& error) {
    EXPECT_TRUE(error.isNotFound());
  }
  FileSystem::standard()->writeAtomically(file, "RIFF....WAVEdata", 0600);
  std::filesystem::create_symlink(file, folder / "link.bin");
  EXPECT_THROW(FileHandle::updatingInPlace(folder / "link.bin"), FileSystemError);
  EXPECT_THROW(FileHandle::readingInPlace(folder / "link.bin"), FileSystemError);
  EXPECT_THROW(FileHandle::readingInPlace(folder / "missing.bin"), FileSystemError);
  FileHandle reading = FileHandle::readingInPlace(file);
  EXPECT_EQ(reading.readAll(), "RIFF....WAVEdata");
  // A handle from readingInPlace throws on any attempt to write.
  EXPECT_THROW(reading.writeAt("x", 0), FileSystemError);

  FileHandle handle = FileHandle::updatingInPlace(file);
  handle.writeAt("1234", 4);
  char part[4] = {};
  ASSERT_TRUE(handle.readAt(part, sizeof part, 4));
  EXPECT_EQ(std::string_view(part, sizeof part), "1234");
  // readAt reports failure on a short read, here 16 - 14 = 2 bytes available for 4 asked, instead
  // of filling part of the buffer as success.
  EXPECT_FALSE(handle.readAt(part, sizeof part, 14));  // two bytes are left there
  // Cutting the 16-byte text at 12 drops its last four bytes and keeps the bytes written at offset
  // 4.
  handle.truncate(12);
  handle.synchronize();
  handle.close();
  EXPECT_EQ(FileSystem::standard()->contentsOfFile(file), "RIFF1234WAVE");
}

}  // namespace
}  // namespace quorvane
