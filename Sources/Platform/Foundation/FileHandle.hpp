// An open file read and written in place, for files that grow by appending (logs) or are mended
// where they lie (a recording's header) rather than being replaced whole: append at the end, the
// current size, reading it all or a part, writing at an offset, and replacing the contents through
// the same descriptor so the file is cut to the new length. Move-only; one thread at a time. Every
// failure of an operation throws FileSystemError naming the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/UniqueFd.hpp"

namespace quorvane {

class FileHandle {
 public:
  // An existing file opened for reading and writing; absent when it cannot be opened (missing,
  // not permitted, a folder), as the platform's handle answers nil.
  static std::optional<FileHandle> forUpdating(const std::filesystem::path& path);
  // A new file with exactly `permissions`; fails when something exists at `path`.
  static FileHandle creating(const std::filesystem::path& path, std::uint32_t permissions);
  // An existing file opened for reading and writing in place, never through a symbolic link;
  // throws when it cannot be opened (a missing file included).
  static FileHandle updatingInPlace(const std::filesystem::path& path);
  // An existing file opened for reading only, never through a symbolic link; throws when it cannot
  // be opened (a missing file included). Writing through it fails.
  static FileHandle readingInPlace(const std::filesystem::path& path);

  // Writes all of `bytes` at the end of the file.
  void append(std::string_view bytes);
  std::uint64_t size() const;
  // How many names the file has: more than one means a write here also changes it under its other
  // names, wherever they are.
  std::uint64_t linkCount() const;
  // The whole file from its first byte.
  std::string readAll() const;
  // Exactly `count` bytes from `offset` into `into`; false when the file ends before them.
  bool readAt(void* into, std::size_t count, std::uint64_t offset) const;
  // Writes all of `bytes` from `offset`, over what is there.
  void writeAt(std::string_view bytes, std::uint64_t offset);
  // The file ends at `size` bytes.
  void truncate(std::uint64_t size);
  // What was written is on the disk before this returns.
  void synchronize();
  // The file becomes exactly `bytes`: written from offset 0, then cut to their length, so nothing
  // of a longer old content is left behind the new end.
  void replaceContents(std::string_view bytes);
  // Closes now; a late write error the system reports at close throws.
  void close();

 private:
  FileHandle(UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace quorvane
