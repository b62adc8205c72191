/*
 * Every seam call is passed to target_ with its arguments unchanged, returning the target's result
 * and letting its FileSystemError pass through. It can reach the target's protected do… calls
 * because FileSystem declares FileSystemWrapper a friend. A test double overrides one call, throws
 * or records there, and calls FileSystemWrapper's version to reach the real backend.
 */
#include "Platform/Foundation/FileSystemWrapper.hpp"

#include <cassert>
#include <utility>

namespace quorvane {

FileSystemWrapper::FileSystemWrapper(std::shared_ptr<FileSystem> target)
    : target_(std::move(target)) {
  // A non-null target is a precondition; the assert checks it only in builds without NDEBUG.
  assert(target_);
}

void FileSystemWrapper::doWriteNewFile(const std::filesystem::path& path, std::string_view bytes,
                                       std::uint32_t permissions) {
  // A partial file left by a failure here is the caller's to remove, as writeAtomically does.
  target_->doWriteNewFile(path, bytes, permissions);
}

void FileSystemWrapper::doRename(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  target_->doRename(from, to);
}

void FileSystemWrapper::doSyncDirectory(const std::filesystem::path& path) {
  target_->doSyncDirectory(path);
}

std::string FileSystemWrapper::doReadFile(const std::filesystem::path& path) const {
  return target_->doReadFile(path);
}

std::string FileSystemWrapper::doReadRegularFile(const std::filesystem::path& path,
                                                 std::uint64_t maxBytes) const {
  return target_->doReadRegularFile(path, maxBytes);
}

void FileSystemWrapper::doMakeDirectory(const std::filesystem::path& path,
                                        std::uint32_t permissions) {
  target_->doMakeDirectory(path, permissions);
}

void FileSystemWrapper::doChangePermissions(const std::filesystem::path& path,
                                            std::uint32_t permissions) {
  target_->doChangePermissions(path, permissions);
}

FileAttributes FileSystemWrapper::doAttributes(const std::filesystem::path& path,
                                               bool followSymbolicLinks) const {
  // The flag is passed through as given: createDirectory asks with true, removeItem and
  // attributesOfItem with false.
  return target_->doAttributes(path, followSymbolicLinks);
}

void FileSystemWrapper::doRemoveFile(const std::filesystem::path& path) {
  target_->doRemoveFile(path);
}

void FileSystemWrapper::doRemoveDirectory(const std::filesystem::path& path) {
  target_->doRemoveDirectory(path);
}

std::vector<std::string> FileSystemWrapper::doListDirectory(
    const std::filesystem::path& path) const {
  return target_->doListDirectory(path);
}

}  // namespace quorvane
