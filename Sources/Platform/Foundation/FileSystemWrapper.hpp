// A file system that forwards every seam call to another one (its target, which it keeps alive), so
// a test double overrides only the calls it wants to fail or observe and inherits the rest.
// Threads: as the target.
#pragma once

#include <memory>

#include "Platform/Foundation/FileSystem.hpp"

namespace quorvane {

class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(std::shared_ptr<FileSystem> target);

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
  const std::shared_ptr<FileSystem> target_;
};

}  // namespace quorvane
