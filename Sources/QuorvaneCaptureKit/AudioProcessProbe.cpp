/*
 * Reads the audio system's process objects and, for each one, its pid, bundle identifier and
 * whether it is running input or output. processObjectIDs reads the list by size and then by data,
 * and throws a ProbeError naming the step that failed. info makes four reads, and each read that
 * fails leaves its field absent. all combines the two.
 */
#include "QuorvaneCaptureKit/AudioProcessProbe.hpp"

#include <algorithm>
#include <utility>

#include "Platform/CoreAudio/AudioHardware.hpp"
#include "QuorvaneCaptureKit/HardwareProperties.hpp"

namespace quorvane {

using namespace coreaudio;

namespace {

// Shows the status's four bytes, most significant first, keeping printable ASCII and writing '.'
// for any other byte. For example, a status of -1 gives "....".
std::string fourCharacters(OSStatus status) {
  const auto bits = static_cast<std::uint32_t>(status);
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>(bits >> shift);
    out += (byte >= 32 && byte <= 126) ? static_cast<char>(byte) : '.';
  }
  return out;
}

// A read that fails gives absent; any nonzero value reads as true.
std::optional<bool> readFlag(AudioObjectID objectID, AudioObjectPropertySelector selector) {
  UInt32 value = 0;
  if (hardware::read(objectID, selector, value) != 0) return std::nullopt;
  return value != 0;
}

}  // namespace

// Members are initialised in declaration order, so what_ already holds the moved string when
// description_ is built from it.
ProbeError::ProbeError(OSStatus status, std::string what)
    : status_(status),
      what_(std::move(what)),
      description_(what_ + " failed: OSStatus " + std::to_string(status_) + " ('" +
                   fourCharacters(status_) + "')") {}

ProbeError ProbeError::osStatus(OSStatus status, std::string what) {
  return ProbeError(status, std::move(what));
}

std::vector<AudioObjectID> AudioProcessProbe::processObjectIDs() {
  const AudioObjectPropertyAddress address{kAudioHardwarePropertyProcessObjectList};
  UInt32 size = 0;
  if (const OSStatus status =
          AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, address, size);
      status != 0) {
    throw ProbeError::osStatus(status, "ProcessObjectList size");
  }
  // A list smaller than one id is empty, not an error.
  if (size < sizeof(AudioObjectID)) return {};
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
  if (const OSStatus status =
          AudioObjectGetPropertyData(kAudioObjectSystemObject, address, size, ids.data());
      status != 0) {
    throw ProbeError::osStatus(status, "ProcessObjectList");
  }
  // Trims the list to the bytes the data read actually returned.
  ids.resize(std::min(ids.size(), static_cast<std::size_t>(
                                      size / sizeof(AudioObjectID))));  // the list may have shrunk
  return ids;
}

AudioProcessInfo AudioProcessProbe::info(AudioObjectID objectID) {
  AudioProcessInfo info;
  info.objectID = objectID;
  // pid is set only when its read succeeds.
  if (SInt32 pid = 0; hardware::read(objectID, kAudioProcessPropertyPID, pid) == 0) info.pid = pid;
  info.bundleID = hardware::string(objectID, kAudioProcessPropertyBundleID);
  info.isRunningInput = readFlag(objectID, kAudioProcessPropertyIsRunningInput);
  info.isRunningOutput = readFlag(objectID, kAudioProcessPropertyIsRunningOutput);
  return info;
}

std::vector<AudioProcessInfo> AudioProcessProbe::all() {
  std::vector<AudioProcessInfo> infos;
  for (const AudioObjectID objectID : processObjectIDs()) infos.push_back(info(objectID));
  return infos;
}

}  // namespace quorvane
