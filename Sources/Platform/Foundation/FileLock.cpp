/*
 * Opens the file or folder a FileLock holds and takes flock(2) locks on it, retrying every call
 * the system interrupts with EINTR. Each failure throws FileSystemError naming the path.
 */
#include "Platform/Foundation/FileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "Platform/Foundation/FileSystem.hpp"

namespace quorvane {

FileLock FileLock::open(const std::filesystem::path& path, std::uint32_t permissions) {
  int fd;
  do {
    // O_NOFOLLOW refuses a symbolic link at the last component; the 0600 mode is only a start,
    // since fchmod below sets the final bits.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileSystemError("open", path, errno);
  FileLock lock(UniqueFd(fd), path);
  // The umask must not change what the caller asked for.
  if (::fchmod(fd, permissions) != 0) throw FileSystemError("chmod", path, errno);
  return lock;
}

FileLock FileLock::openFolder(const std::filesystem::path& path) {
  int fd;
  do {
    // O_DIRECTORY fails with ENOTDIR for anything but a folder.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileSystemError("open", path, errno);
  return FileLock(UniqueFd(fd), path);
}

bool FileLock::tryLockExclusive() {
  int status;
  do {
    status = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  if (status == 0) return true;
  // EWOULDBLOCK is the only answer meaning another holder has it; any other errno is a real
  // failure.
  if (errno == EWOULDBLOCK) return false;
  throw FileSystemError("lock", path_, errno);
}

void FileLock::lockShared() {
  int status;
  do {
    status = ::flock(fd_.get(), LOCK_SH);
  } while (status != 0 && errno == EINTR);
  if (status != 0) throw FileSystemError("lock", path_, errno);
}

}  // namespace quorvane
