/*
 * Wraps one POSIX descriptor: factories open the file, and reads and writes then use pread and
 * pwrite at explicit offsets, so no call depends on a shared file position. Each call interrupted
 * by a signal is retried. Other failures throw FileSystemError with the operation name, the path
 * and errno, except in forUpdating, which answers absent instead.
 */
#include "Platform/Foundation/FileHandle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Platform/Foundation/FileSystem.hpp"

namespace quorvane {
namespace {

// O_CLOEXEC is added to each open so the descriptor does not pass to programs started with exec;
// the result is -1, with errno set, on failure.
int openRetrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Without O_NOFOLLOW, a symbolic link at the path is followed here.
std::optional<FileHandle> FileHandle::forUpdating(const std::filesystem::path& path) {
  const int fd = openRetrying(path, O_RDWR);
  if (fd < 0) return std::nullopt;
  return FileHandle(UniqueFd(fd), path);
}

FileHandle FileHandle::creating(const std::filesystem::path& path, std::uint32_t permissions) {
  // O_CREAT with O_EXCL fails if anything, a link included, already exists at the path; until
  // fchmod runs, only the owner can read or write the file.
  const int fd = openRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) throw FileSystemError("open", path, errno);
  // The handle owns the descriptor before fchmod, which can throw; in that case the created file
  // stays on disk.
  FileHandle handle(UniqueFd(fd), path);
  // The umask must not weaken or widen what the caller asked for.
  if (::fchmod(fd, permissions) != 0) throw FileSystemError("chmod", path, errno);
  return handle;
}

FileHandle FileHandle::updatingInPlace(const std::filesystem::path& path) {
  const int fd = openRetrying(path, O_RDWR | O_NOFOLLOW);
  if (fd < 0) throw FileSystemError("open", path, errno);
  return FileHandle(UniqueFd(fd), path);
}

FileHandle FileHandle::readingInPlace(const std::filesystem::path& path) {
  const int fd = openRetrying(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) throw FileSystemError("open", path, errno);
  return FileHandle(UniqueFd(fd), path);
}

// The end of the file is found with fstat at each call.
void FileHandle::append(std::string_view bytes) { writeAt(bytes, size()); }

std::uint64_t FileHandle::size() const {
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0) throw FileSystemError("stat", path_, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

std::uint64_t FileHandle::linkCount() const {
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0) throw FileSystemError("stat", path_, errno);
  return static_cast<std::uint64_t>(status.st_nlink);
}

std::string FileHandle::readAll() const {
  std::string contents;
  // The reserve is only a hint: reading goes on until pread returns 0, so a file that grows in the
  // meantime is read to its new end.
  contents.reserve(size());
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t count = ::pread(fd_.get(), buffer, sizeof buffer, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw FileSystemError("read", path_, errno);
    if (count == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(count));
    offset += count;
  }
}

// Returns false when the end of the file comes before count bytes have been read; the bytes
// already read stay in into.
bool FileHandle::readAt(void* into, std::size_t count, std::uint64_t offset) const {
  auto* bytes = static_cast<char*>(into);
  while (count > 0) {
    const ssize_t got = ::pread(fd_.get(), bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileSystemError("read", path_, errno);
    if (got == 0) return false;
    bytes += got;
    count -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Truncating after the write cuts off any longer old tail, so 10 old bytes and 4 new ones leave a
// 4-byte file.
void FileHandle::replaceContents(std::string_view bytes) {
  writeAt(bytes, 0);
  truncate(bytes.size());
}

void FileHandle::truncate(std::uint64_t size) {
  int status;
  do {
    status = ::ftruncate(fd_.get(), static_cast<off_t>(size));
  } while (status != 0 && errno == EINTR);
  if (status != 0) throw FileSystemError("truncate", path_, errno);
}

void FileHandle::synchronize() {
  if (::fsync(fd_.get()) != 0) throw FileSystemError("sync", path_, errno);
}

void FileHandle::close() {
  if (!fd_.close()) throw FileSystemError("close", path_, errno);
}

void FileHandle::writeAt(std::string_view bytes, std::uint64_t offset) {
  auto position = static_cast<off_t>(offset);
  while (!bytes.empty()) {
    // pwrite may write fewer bytes than asked, so the loop moves on by what was written.
    const ssize_t written = ::pwrite(fd_.get(), bytes.data(), bytes.size(), position);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw FileSystemError("write", path_, errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    position += written;
  }
}

}  // namespace quorvane
