// Permissions that capture depends on.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneCaptureKit/SystemAudioPermission.hpp"

namespace quorvane {

void AppDelegate::refreshSystemAudioPermission() {
  assertMainThread();
  const MacPermissionStatus probed = SystemAudioPermission::probe();
  if (probed == systemAudioPermission_) return;
  systemAudioPermission_ = probed;
  MacCaptureState state = captureState_;
  state.permissions.microphone =
      microphonePermission(avfaudio::AVCaptureDevice::authorizationStatusForAudio());
  state.permissions.systemAudio = probed;
  setCaptureState(std::move(state));
  CaptureConditions conditions = this->conditions();
  conditions.missingPermission = probed == MacPermissionStatus::denied;
  setConditions(conditions);
}

}  // namespace quorvane
