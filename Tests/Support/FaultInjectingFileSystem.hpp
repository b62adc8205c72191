// A file system that makes chosen seam calls fail with a chosen errno, forwarding everything else
// to a real backend. A failing file write first leaves half of its bytes behind, as a disk that
// fills up mid-write would (except for EEXIST: an exclusive create that found the name taken wrote
// nothing). Thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Foundation/FileSystemWrapper.hpp"

namespace quorvane::test {

enum class FileOperation {
  writeNewFile,
  rename,
  syncDirectory,
  readFile,
  makeDirectory,
  changePermissions,
  attributes,
  removeFile,
  removeDirectory,
  listDirectory,
};

class FaultInjectingFileSystem final : public FileSystemWrapper {
 public:
  explicit FaultInjectingFileSystem(std::shared_ptr<FileSystem> target = FileSystem::standard());

  static constexpr int kForever = -1;

  // Calls of `operation` fail with `code` once `successesFirst` more of them have succeeded; after
  // `failures` failed calls (unless kForever) they succeed again.
  void inject(FileOperation operation, int code, int successesFirst = 0, int failures = kForever);
  // Every call succeeds again.
  void heal();
  // How many calls of `operation` were made, failed ones included.
  int calls(FileOperation operation) const;

 protected:
  void doWriteNewFile(const std::filesystem::path& path, std::string_view bytes,
                      std::uint32_t permissions) override;
  void doRename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void doSyncDirectory(const std::filesystem::path& path) override;
  std::string doReadFile(const std::filesystem::path& path) const override;
  std::string doReadRegularFile(const std::filesystem::path& path,
                                std::uint64_t maxBytes) const override;
  void doMakeDirectory(const std::filesystem::path& path, std::uint32_t permissions) override;
  void doChangePermissions(const std::filesystem::path& path, std::uint32_t permissions) override;
  FileAttributes doAttributes(const std::filesystem::path& path,
                              bool followSymbolicLinks) const override;
  void doRemoveFile(const std::filesystem::path& path) override;
  void doRemoveDirectory(const std::filesystem::path& path) override;
  std::vector<std::string> doListDirectory(const std::filesystem::path& path) const override;

 private:
  struct Fault {
    int code;
    int successesLeft;
    int failuresLeft;
  };
  static constexpr std::size_t kOperations = 10;

  // Counts the call; the errno to fail it with, if it is to fail.
  std::optional<int> enter(FileOperation operation) const;
  void maybeFail(FileOperation operation, const char* name,
                 const std::filesystem::path& path) const;

  mutable std::mutex mutex_;
  mutable std::array<std::optional<Fault>, kOperations> faults_;  // guarded by mutex_
  mutable std::array<int, kOperations> calls_{};                  // guarded by mutex_
};

}  // namespace quorvane::test
