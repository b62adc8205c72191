// The claim of a running instance on the capture spool. An instance launching takes it
// exclusively while it settles what earlier runs left unfinished, then shares it for the rest of its
// run, so a launch that cannot take it knows another instance may still be recording there.
//
// It holds the spool folder itself, so deleting or replacing the lock file's name cannot hand a
// spool in use to a second instance. The lock file is held as well, as earlier builds hold only it:
// a launch of either build still finds the other.
// Move-only; main thread. Failures throw FileSystemError naming the path.
#pragma once

#include <filesystem>

#include "Platform/Foundation/FileLock.hpp"

namespace quorvane {

class SpoolLock {
 public:
  // Opens what is locked; holds nothing yet. Requires: the spool folder exists.
  static SpoolLock open(const std::filesystem::path& spool);

  // Takes the spool exclusively when no other instance holds it, at once; false when one does.
  // Either way, what it took is held until lockShared or the end of this SpoolLock.
  [[nodiscard]] bool tryLockExclusive();
  // Shares the spool from now on, waiting while another instance holds it exclusively.
  void lockShared();

 private:
  SpoolLock(FileLock folder, FileLock file) : folder_(std::move(folder)), file_(std::move(file)) {}

  FileLock folder_;
  FileLock file_;
};

}  // namespace quorvane
