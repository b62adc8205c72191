// An advisory lock on a file, as flock(2) keeps it: any number of holders share it, or one holds it
// exclusively. Each FileLock is a holder of its own, in this process or another, until it is
// destroyed or its process ends (a crash included: the system drops the lock with the process).
// Move-only; one thread at a time. Failures throw FileSystemError naming the path.
#pragma once

#include <cstdint>
#include <filesystem>

#include "Platform/Foundation/UniqueFd.hpp"

namespace quorvane {

class FileLock {
 public:
  // Opens the file, creating it with exactly `permissions` when it is missing; holds nothing yet.
  static FileLock open(const std::filesystem::path& path, std::uint32_t permissions = 0600);
  // Opens an existing folder, through symbolic links, to lock the folder itself: a hold on it
  // stays whatever becomes of the names inside it.
  static FileLock openFolder(const std::filesystem::path& path);

  // Takes the lock exclusively when no other holder has it, at once; false when one has.
  [[nodiscard]] bool tryLockExclusive();
  // Holds the lock shared from now on (in place of an exclusive hold), waiting while another
  // holder has it exclusively.
  void lockShared();

 private:
  FileLock(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace quorvane
