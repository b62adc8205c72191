/*
 * Tests system-audio capture permission by creating a private, unmuted global tap that excludes no
 * process, then destroying it at once.
 */
#include "QuorvaneCaptureKit/SystemAudioPermission.hpp"

#include "Platform/CoreAudio/AudioHardware.hpp"

namespace quorvane {

using namespace coreaudio;

MacPermissionStatus SystemAudioPermission::probe() {
  CATapDescription description = CATapDescription::stereoGlobalTapButExcludeProcesses({});
  description.name = "Quorvane permission probe";
  description.isPrivate = true;
  description.muteBehavior = CATapMuteBehavior::unmuted;
  AudioObjectID tapID = 0;
  // A non-zero status or a zero id both count as denied.
  if (AudioHardwareCreateProcessTap(description, tapID) != 0 || tapID == 0)
    return MacPermissionStatus::denied;
  (void)AudioHardwareDestroyProcessTap(tapID);
  return MacPermissionStatus::granted;
}

}  // namespace quorvane
