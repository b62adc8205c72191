// The POSIX backend of FileSystem: each seam call is one or a few system calls, EINTR retried,
// every descriptor owned by a UniqueFd. Stateless, so one instance serves the whole process.
#include "Platform/Foundation/FileSystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Platform/Foundation/UniqueFd.hpp"

namespace quorvane {
namespace {

// Reads errno, so it must run right after the failing call, before anything else can change errno.
[[noreturn]] void fail(const char* operation, const std::filesystem::path& path) {
  throw FileSystemError(operation, path, errno);
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// O_CLOEXEC is added to every open so descriptors are not inherited across exec; an open
// interrupted by a signal is retried.
UniqueFd openOrFail(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail("open", path);
  return UniqueFd(fd);
}

void syncOrFail(const UniqueFd& fd, const std::filesystem::path& path) {
  int status;
  do {
    status = ::fsync(fd.get());
  } while (status != 0 && errno == EINTR);
  if (status != 0) fail("fsync", path);
}

// FIFOs, sockets and devices all map to other.
FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symbolicLink;
  return FileType::other;
}

class PosixFileSystem final : public FileSystem {
 protected:
  void doWriteNewFile(const std::filesystem::path& path, std::string_view bytes,
                      std::uint32_t permissions) override {
    // O_EXCL fails with EEXIST when the path already exists, and O_NOFOLLOW fails when its last
    // component is a symbolic link; the file starts as 0600 until fchmod sets the requested
    // permissions.
    UniqueFd fd = openOrFail(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    // The umask must not weaken or widen what the caller asked for.
    if (::fchmod(fd.get(), permissions) != 0) fail("chmod", path);
    while (!bytes.empty()) {
      // write may take fewer bytes than offered; the loop advances by what was written until
      // nothing is left.
      const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) fail("write", path);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // The bytes are flushed to disk before the call returns, and a failing close is reported too.
    syncOrFail(fd, path);
    if (!fd.close()) fail("close", path);
  }

  void doRename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // A failure is reported under the destination path.
    if (::rename(from.c_str(), to.c_str()) != 0) fail("rename", to);
  }

  void doSyncDirectory(const std::filesystem::path& path) override {
    // Syncing the folder itself makes changes to its entries, such as a created or renamed name,
    // durable.
    const UniqueFd fd = openOrFail(path, O_RDONLY | O_DIRECTORY);
    syncOrFail(fd, path);
  }

  std::string doReadFile(const std::filesystem::path& path) const override {
    const UniqueFd fd = openOrFail(path, O_RDONLY);
    std::string contents;
    struct stat status {};
    // The size is only a hint for the reservation; a failing fstat is ignored and the read loop
    // runs to end of file whatever the size.
    if (::fstat(fd.get(), &status) == 0 && status.st_size > 0)
      contents.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) fail("read", path);
      if (count == 0) return contents;
      contents.append(buffer, static_cast<std::size_t>(count));
    }
  }

  std::string doReadRegularFile(const std::filesystem::path& path,
                                std::uint64_t maxBytes) const override {
    // Non-blocking, so opening a FIFO returns at once; the descriptor's own type then decides.
    const UniqueFd fd = openOrFail(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) fail("stat", path);
    // A non-regular file, a FIFO included, is refused with EINVAL before any read can block.
    if (!S_ISREG(status.st_mode)) throw FileSystemError("open", path, EINVAL);
    // With maxBytes 100 and a 120-byte file the call fails with EFBIG before reading.
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
      throw FileSystemError("read", path, EFBIG);
    std::string contents(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    for (;;) {
      // One byte past the expected end shows a file that grew meanwhile.
      if (filled == contents.size()) contents.resize(filled + 1);
      const ssize_t count = ::read(fd.get(), contents.data() + filled, contents.size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) fail("read", path);
      if (count == 0) break;
      filled += static_cast<std::size_t>(count);
      if (filled > maxBytes) throw FileSystemError("read", path, EFBIG);
    }
    contents.resize(filled);
    return contents;
  }

  void doMakeDirectory(const std::filesystem::path& path, std::uint32_t permissions) override {
    // Created as 0700 so it is never wider than owner-only before chmod sets exactly the
    // permissions asked.
    if (::mkdir(path.c_str(), 0700) != 0) fail("mkdir", path);
    // mkdir applies the umask; the folder gets exactly what was asked.
    if (::chmod(path.c_str(), permissions) != 0) fail("chmod", path);
  }

  void doChangePermissions(const std::filesystem::path& path, std::uint32_t permissions) override {
    if (::chmod(path.c_str(), permissions) != 0) fail("chmod", path);
  }

  FileAttributes doAttributes(const std::filesystem::path& path,
                              bool followSymbolicLinks) const override {
    struct stat status {};
    // Following links, stat describes the target; otherwise lstat describes the link itself.
    const int result =
        followSymbolicLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) fail("stat", path);
    // Seconds and nanoseconds become fractional seconds: tv_sec 1 and tv_nsec 500000000 give 1.5.
    const double seconds = static_cast<double>(status.st_mtim.tv_sec) +
                           static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
    return FileAttributes{.type = typeOf(status.st_mode),
                          .size = static_cast<std::uint64_t>(status.st_size),
                          .permissions = static_cast<std::uint32_t>(status.st_mode & 07777),
                          .modificationDate = Date::fromUnixTime(seconds)};
  }

  void doRemoveFile(const std::filesystem::path& path) override {
    // Linux's unlink refuses folders (EISDIR), which keeps removal non-recursive by construction.
    if (::unlink(path.c_str()) != 0) fail("unlink", path);
  }

  void doRemoveDirectory(const std::filesystem::path& path) override {
    if (::rmdir(path.c_str()) != 0) fail("rmdir", path);
  }

  std::vector<std::string> doListDirectory(const std::filesystem::path& path) const override {
    const DirHandle dir(::opendir(path.c_str()));
    if (!dir) fail("opendir", path);
    std::vector<std::string> names;
    for (;;) {
      // Clearing errno lets a null from readdir be told apart: the end of the folder leaves errno
      // at 0, an error sets it.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      // Names come in readdir's order, unsorted, without the "." and ".." entries.
      if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) fail("readdir", path);
    return names;
  }
};

}  // namespace

std::shared_ptr<FileSystem> FileSystem::standard() {
  // A function-local static is initialized once, even with concurrent first calls; every caller
  // shares the one instance.
  static const std::shared_ptr<FileSystem> instance = std::make_shared<PosixFileSystem>();
  return instance;
}

}  // namespace quorvane
