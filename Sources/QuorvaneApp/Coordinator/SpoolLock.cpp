/*
 * Opens the spool folder and its lock file together and takes their locks, folder first.
 */
#include "QuorvaneApp/Coordinator/SpoolLock.hpp"

#include <utility>

namespace quorvane {
namespace {

constexpr std::string_view kLockFileName = ".lock";

}  // namespace

SpoolLock SpoolLock::open(const std::filesystem::path& spool) {
  return SpoolLock(FileLock::openFolder(spool), FileLock::open(spool / kLockFileName));
}

bool SpoolLock::tryLockExclusive() {
  // && stops at a refused folder, so the file is tried only while the folder is held.
  return folder_.tryLockExclusive() && file_.tryLockExclusive();
}

void SpoolLock::lockShared() {
  folder_.lockShared();
  file_.lockShared();
}

}  // namespace quorvane
