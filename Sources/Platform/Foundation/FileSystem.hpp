// The file manager stand-in: whole-file reads and atomic whole-file writes, folders, permissions,
// removal, attributes, listings, and the per-user folders of the XDG layout.
//
// `FileSystem` is the one front door; the protected `do…` calls below are the seam, one small
// system operation each, implemented by `PosixFileSystem` (see `standard()`). Tests wrap a backend
// with `FileSystemWrapper` to make any single operation fail, since permissions cannot make writes
// fail when the tests run as root.
//
// Threads: any thread; the POSIX backend keeps no state. Every failure throws `FileSystemError`,
// which names the operation, the path and the system's error text.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"

namespace quorvane {

// A failed file operation. `code()` is the errno value the system reported.
class FileSystemError : public std::exception {
 public:
  FileSystemError(std::string operation, std::filesystem::path path, int code);
  const std::string& operation() const { return operation_; }
  const std::filesystem::path& path() const { return path_; }
  int code() const { return code_; }
  bool isNotFound() const;  // the item, or a folder on its path, does not exist
  // "<operation> <path>: <system error text>"
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string operation_;
  std::filesystem::path path_;
  int code_;
  std::string description_;
};

enum class FileType { regular, directory, symbolicLink, other };

struct FileAttributes {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  // the permission bits only, e.g. 0600
  Date modificationDate;
  bool operator==(const FileAttributes&) const = default;
};

// Whether `contentsOfDirectory` lists names starting with ".".
enum class HiddenEntries { skip, include };

// What the name of a temporary file of `writeAtomically` tells: the name of the file it was to
// replace and the id of the process that wrote it.
struct AtomicWriteTemporary {
  std::string targetName;
  int pid = 0;
  bool operator==(const AtomicWriteTemporary&) const = default;
};

// What `removeItem` does with a folder. Removal never recurses: a folder with entries is always an
// error.
enum class FolderRemoval { refuse, ifEmpty };

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  // The process-wide POSIX backend.
  static std::shared_ptr<FileSystem> standard();

  // Replaces `path` with `bytes` as one step: a hidden temporary file in the same folder is written
  // and synced, renamed over `path`, and the folder is synced. If any step fails the previous file
  // is left as it was and the temporary file is removed. The new file gets exactly `permissions`
  // (no umask).
  void writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                       std::uint32_t permissions);

  // The whole file, following symbolic links.
  std::string contentsOfFile(const std::filesystem::path& path) const;

  // The whole file, only when `path` itself is a plain file of at most `maxBytes`: never through a
  // symbolic link, and without waiting on a FIFO or reading a device, so a stray item named like a
  // file the caller reads neither hangs nor exhausts it. Anything else fails (ELOOP, EINVAL for an
  // item that is not a plain file, EFBIG for a longer file).
  std::string contentsOfRegularFile(const std::filesystem::path& path,
                                    std::uint64_t maxBytes) const;

  // Creates `path` and every missing folder above it, each with exactly `permissions`. Existing
  // folders are left untouched; an existing folder at `path` is no error, anything else there is.
  void createDirectory(const std::filesystem::path& path, std::uint32_t permissions = 0700);

  void setPermissions(const std::filesystem::path& path, std::uint32_t permissions);

  // Removes a file or a symbolic link (never what it points to). A folder is an error unless
  // `folders` is `ifEmpty` and the folder has no entries.
  void removeItem(const std::filesystem::path& path, FolderRemoval folders = FolderRemoval::refuse);

  // True when something exists at `path` after following symbolic links; any failure answers false.
  bool fileExists(const std::filesystem::path& path) const;

  // The item itself; a symbolic link is described, not followed.
  FileAttributes attributesOfItem(const std::filesystem::path& path) const;

  // Entry names of a folder in the file system's order, without hidden entries (names starting with
  // "."), which also keeps unfinished temporary files of `writeAtomically` out of the listing.
  std::vector<std::string> contentsOfDirectory(const std::filesystem::path& path,
                                               HiddenEntries hidden = HiddenEntries::skip) const;

  // The target and writer of a temporary file name that `writeAtomically` makes; none for any
  // other name. A writer's target name may have been cut short (see writeAtomically).
  static std::optional<AtomicWriteTemporary> atomicWriteTemporary(std::string_view name);
  // True while a process with this id exists, including one this process may not signal.
  static bool processExists(int pid);

  // The per-user folders: the home folder ($HOME, else the account's entry), Application Support
  // ($XDG_DATA_HOME, else ~/.local/share), preferences ($XDG_CONFIG_HOME, else ~/.config) and logs
  // ($XDG_STATE_HOME, else ~/.local/state). An empty or relative variable counts as unset. None is
  // created.
  static std::filesystem::path homeDirectory();
  static std::filesystem::path applicationSupportDirectory();
  static std::filesystem::path preferencesDirectory();
  static std::filesystem::path logsDirectory();
  // The user's downloads folder: XDG_DOWNLOAD_DIR of the desktop's user-dirs.dirs file in the
  // preferences folder (a path under "$HOME" or an absolute one), else ~/Downloads. Not created.
  static std::filesystem::path downloadsDirectory();

 protected:
  friend class FileSystemWrapper;

  // The seam. Each call throws FileSystemError on failure.
  // Creates `path` exclusively with exactly `permissions`, writes all of `bytes`, syncs and closes
  // it. A failure may leave a partial file behind; the caller removes it.
  virtual void doWriteNewFile(const std::filesystem::path& path, std::string_view bytes,
                              std::uint32_t permissions) = 0;
  virtual void doRename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void doSyncDirectory(const std::filesystem::path& path) = 0;
  virtual std::string doReadFile(const std::filesystem::path& path) const = 0;
  virtual std::string doReadRegularFile(const std::filesystem::path& path,
                                        std::uint64_t maxBytes) const = 0;
  // One folder, exactly `permissions`; an existing item fails with EEXIST.
  virtual void doMakeDirectory(const std::filesystem::path& path, std::uint32_t permissions) = 0;
  virtual void doChangePermissions(const std::filesystem::path& path,
                                   std::uint32_t permissions) = 0;
  virtual FileAttributes doAttributes(const std::filesystem::path& path,
                                      bool followSymbolicLinks) const = 0;
  virtual void doRemoveFile(const std::filesystem::path& path) = 0;       // never a folder
  virtual void doRemoveDirectory(const std::filesystem::path& path) = 0;  // only an empty one
  // Every entry name except "." and ".."; the front door filters hidden names.
  virtual std::vector<std::string> doListDirectory(const std::filesystem::path& path) const = 0;
};

}  // namespace quorvane
