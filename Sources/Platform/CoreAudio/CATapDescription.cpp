/*
 * Builds tap descriptions through two named constructors that differ only in kind, and answers
 * which processes a description covers with one linear search of its list.
 */
#include "Platform/CoreAudio/CATapDescription.hpp"

#include <algorithm>

namespace quorvane::coreaudio {

CATapDescription CATapDescription::stereoMixdownOfProcesses(std::vector<AudioObjectID> processes) {
  CATapDescription description;
  description.kind = Kind::stereoMixdownOfProcesses;
  description.processes = std::move(processes);
  return description;
}

CATapDescription CATapDescription::stereoGlobalTapButExcludeProcesses(
    std::vector<AudioObjectID> excluded) {
  CATapDescription description;
  description.kind = Kind::stereoGlobalTapButExcludeProcesses;
  description.processes = std::move(excluded);
  return description;
}

bool CATapDescription::taps(AudioObjectID process) const {
  const bool listed = std::find(processes.begin(), processes.end(), process) != processes.end();
  // The same membership test with opposite meanings: a global tap with an empty list taps every
  // process, and a mixdown with an empty list taps none.
  return kind == Kind::stereoMixdownOfProcesses ? listed : !listed;
}

}  // namespace quorvane::coreaudio
