/*
 * Keeps one process-wide microphone permission, guarded by a mutex, that starts authorized. A
 * request made while the status is notDetermined is queued. answerPendingAccessRequests later sets
 * the status and drains the queue, and every handler runs with the lock released.
 */
#include "Platform/AVFAudio/AVCaptureDevice.hpp"

#include <mutex>
#include <vector>

namespace quorvane::avfaudio {

namespace {

struct MicrophoneAuthorization {
  std::mutex mutex;
  AVAuthorizationStatus status = AVAuthorizationStatus::authorized;  // guarded by mutex
  std::vector<std::function<void(bool)>> waiting;                    // guarded by mutex
};

MicrophoneAuthorization& authorization() {
  // A function-local static is built on first use, so the order of static initialisers does not
  // matter.
  static MicrophoneAuthorization instance;
  return instance;
}

}  // namespace

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForAudio() {
  std::lock_guard lock(authorization().mutex);
  return authorization().status;
}

void AVCaptureDevice::requestAccessForAudio(std::function<void(bool granted)> completionHandler) {
  std::unique_lock lock(authorization().mutex);
  const AVAuthorizationStatus status = authorization().status;
  // The handler is queued even when empty; it counts in pendingAccessRequests and is skipped when
  // answered.
  if (status == AVAuthorizationStatus::notDetermined) {
    authorization().waiting.push_back(std::move(completionHandler));
    return;
  }
  // The lock is released before the handler runs, so the handler may read the status or request
  // again without deadlocking. Restricted and denied both answer false.
  lock.unlock();
  if (completionHandler) completionHandler(status == AVAuthorizationStatus::authorized);
}

void AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus status) {
  std::lock_guard lock(authorization().mutex);
  authorization().status = status;
}

int AVCaptureDevice::pendingAccessRequests() {
  std::lock_guard lock(authorization().mutex);
  return static_cast<int>(authorization().waiting.size());
}

void AVCaptureDevice::answerPendingAccessRequests(bool granted) {
  std::vector<std::function<void(bool)>> waiting;
  {
    std::lock_guard lock(authorization().mutex);
    authorization().status =
        granted ? AVAuthorizationStatus::authorized : AVAuthorizationStatus::denied;
    // Swapping leaves the shared queue empty, so each waiting handler runs once. Requests made
    // from inside a handler see the new status and are answered at once.
    waiting.swap(authorization().waiting);
  }
  // Outside the lock: a handler may ask for the status again.
  for (const auto& handler : waiting) {
    if (handler) handler(granted);
  }
}

}  // namespace quorvane::avfaudio
