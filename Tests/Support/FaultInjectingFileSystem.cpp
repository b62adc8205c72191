/*
 * Wraps another file system and decides, per operation, whether a call fails before it reaches the
 * backend. Each seam first calls enter, which under mutex_ counts the call and consumes the
 * operation's Fault. A failing call throws FileSystemError with the injected errno and a
 * system-call label, and the others forward unchanged. doReadFile and doReadRegularFile share one
 * fault and one counter.
 */
#include "Support/FaultInjectingFileSystem.hpp"

#include <cerrno>
#include <utility>

namespace quorvane::test {
namespace {

// Enumerators map to array slots 0 to 9, so kOperations must equal the number of FileOperation
// values.
std::size_t indexOf(FileOperation operation) { return static_cast<std::size_t>(operation); }

}  // namespace

FaultInjectingFileSystem::FaultInjectingFileSystem(std::shared_ptr<FileSystem> target)
    : FileSystemWrapper(std::move(target)) {}

void FaultInjectingFileSystem::inject(FileOperation operation, int code, int successesFirst,
                                      int failures) {
  const std::lock_guard lock(mutex_);
  // Replaces any earlier fault of this operation; the call count is left alone.
  faults_[indexOf(operation)] = Fault{code, successesFirst, failures};
}

void FaultInjectingFileSystem::heal() {
  const std::lock_guard lock(mutex_);
  // Clears every fault but keeps the call counts.
  faults_.fill(std::nullopt);
}

int FaultInjectingFileSystem::calls(FileOperation operation) const {
  const std::lock_guard lock(mutex_);
  return calls_[indexOf(operation)];
}

std::optional<int> FaultInjectingFileSystem::enter(FileOperation operation) const {
  const std::lock_guard lock(mutex_);
  // Counted before the fault is looked at, so calls() includes both failed and succeeding calls.
  ++calls_[indexOf(operation)];
  std::optional<Fault>& fault = faults_[indexOf(operation)];
  if (!fault) return std::nullopt;
  // inject(rename, EACCES, 2, 1) lets calls 1 and 2 through (successesLeft goes 2, 1, 0) and fails
  // call 3. That call drops failuresLeft to 0 and removes the fault, so call 4 and later calls
  // succeed.
  if (fault->successesLeft > 0) {
    --fault->successesLeft;
    return std::nullopt;
  }
  const int code = fault->code;
  // kForever is never decremented, so such a fault lasts until heal or another inject.
  if (fault->failuresLeft != kForever && --fault->failuresLeft == 0) fault.reset();
  return code;
}

void FaultInjectingFileSystem::maybeFail(FileOperation operation, const char* name,
                                         const std::filesystem::path& path) const {
  if (const std::optional<int> code = enter(operation)) throw FileSystemError(name, path, *code);
}

void FaultInjectingFileSystem::doWriteNewFile(const std::filesystem::path& path,
                                              std::string_view bytes, std::uint32_t permissions) {
  // Handled here rather than through maybeFail because part of the write happens before the throw:
  // with 10 bytes, 5 reach the backend and then the error is thrown, while EEXIST writes nothing.
  if (const std::optional<int> code = enter(FileOperation::writeNewFile)) {
    if (*code != EEXIST)
      FileSystemWrapper::doWriteNewFile(path, bytes.substr(0, bytes.size() / 2), permissions);
    throw FileSystemError("write", path, *code);
  }
  FileSystemWrapper::doWriteNewFile(path, bytes, permissions);
}

void FaultInjectingFileSystem::doRename(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  // The error names the destination path.
  maybeFail(FileOperation::rename, "rename", to);
  FileSystemWrapper::doRename(from, to);
}

void FaultInjectingFileSystem::doSyncDirectory(const std::filesystem::path& path) {
  maybeFail(FileOperation::syncDirectory, "fsync", path);
  FileSystemWrapper::doSyncDirectory(path);
}

std::string FaultInjectingFileSystem::doReadFile(const std::filesystem::path& path) const {
  maybeFail(FileOperation::readFile, "read", path);
  return FileSystemWrapper::doReadFile(path);
}

std::string FaultInjectingFileSystem::doReadRegularFile(const std::filesystem::path& path,
                                                        std::uint64_t maxBytes) const {
  // Shares readFile's fault and counter with doReadFile.
  maybeFail(FileOperation::readFile, "read", path);
  return FileSystemWrapper::doReadRegularFile(path, maxBytes);
}

void FaultInjectingFileSystem::doMakeDirectory(const std::filesystem::path& path,
                                               std::uint32_t permissions) {
  maybeFail(FileOperation::makeDirectory, "mkdir", path);
  FileSystemWrapper::doMakeDirectory(path, permissions);
}

void FaultInjectingFileSystem::doChangePermissions(const std::filesystem::path& path,
                                                   std::uint32_t permissions) {
  maybeFail(FileOperation::changePermissions, "chmod", path);
  FileSystemWrapper::doChangePermissions(path, permissions);
}

FileAttributes FaultInjectingFileSystem::doAttributes(const std::filesystem::path& path,
                                                      bool followSymbolicLinks) const {
  maybeFail(FileOperation::attributes, "stat", path);
  return FileSystemWrapper::doAttributes(path, followSymbolicLinks);
}

void FaultInjectingFileSystem::doRemoveFile(const std::filesystem::path& path) {
  maybeFail(FileOperation::removeFile, "unlink", path);
  FileSystemWrapper::doRemoveFile(path);
}

void FaultInjectingFileSystem::doRemoveDirectory(const std::filesystem::path& path) {
  maybeFail(FileOperation::removeDirectory, "rmdir", path);
  FileSystemWrapper::doRemoveDirectory(path);
}

std::vector<std::string> FaultInjectingFileSystem::doListDirectory(
    const std::filesystem::path& path) const {
  maybeFail(FileOperation::listDirectory, "opendir", path);
  return FileSystemWrapper::doListDirectory(path);
}

}  // namespace quorvane::test
