// What a process tap taps: a stereo mixdown of the given processes, or of every process except the
// given ones. The uuid is the tap's UID (upper-case text) once the tap exists. A plain value: any
// thread.
#pragma once

#include <string>
#include <vector>

#include "Platform/CoreAudio/CoreAudioTypes.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace quorvane::coreaudio {

enum class CATapMuteBehavior : int {
  unmuted = 0,          // tapped processes stay audible
  muted = 1,            // silenced for as long as the tap exists
  mutedWhenTapped = 2,  // silenced while a started device reads the tap
};

struct CATapDescription {
  enum class Kind { stereoMixdownOfProcesses, stereoGlobalTapButExcludeProcesses };

  Kind kind = Kind::stereoMixdownOfProcesses;
  std::vector<AudioObjectID> processes;  // included (mixdown) or excluded (global)
  std::string name;
  bool isPrivate = false;
  CATapMuteBehavior muteBehavior = CATapMuteBehavior::unmuted;
  UUID uuid = UUID::random();

  static CATapDescription stereoMixdownOfProcesses(std::vector<AudioObjectID> processes);
  static CATapDescription stereoGlobalTapButExcludeProcesses(std::vector<AudioObjectID> excluded);

  // Whether audio of this process object reaches the tap.
  [[nodiscard]] bool taps(AudioObjectID process) const;

  bool operator==(const CATapDescription&) const = default;
};

}  // namespace quorvane::coreaudio
