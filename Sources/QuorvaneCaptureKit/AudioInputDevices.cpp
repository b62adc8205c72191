/*
 * Lists the input-capable audio devices, gives the system default input, and maps a requested UID
 * to a device that exists. all() reads every device id, keeps the devices whose input stream
 * configuration has a channel and whose UID can be read, names each one, marks the default and
 * sorts the list. resolve calls all() on each use, so a request matches only a device that is
 * present now. The lists are read by querying a property's size first and then its data.
 */
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "Platform/CoreAudio/AudioHardware.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneCaptureKit/HardwareProperties.hpp"

namespace quorvane {

using namespace coreaudio;

namespace {

// Every device id; empty when the list cannot be read.
std::vector<AudioObjectID> deviceIDs() {
  const AudioObjectPropertyAddress address{kAudioHardwarePropertyDevices};
  // A size smaller than one id means an empty list, and the data read is skipped.
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, address, size) != 0 ||
      size < sizeof(AudioObjectID)) {
    return {};
  }
  // The second read overwrites size with the bytes it actually returned, which the resize below
  // uses.
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
  if (AudioObjectGetPropertyData(kAudioObjectSystemObject, address, size, ids.data()) != 0)
    return {};
  ids.resize(std::min(ids.size(), static_cast<std::size_t>(
                                      size / sizeof(AudioObjectID))));  // the list may have shrunk
  return ids;
}

// True when the device's input stream configuration has at least one channel.
bool hasInputChannels(AudioObjectID deviceID) {
  const AudioObjectPropertyAddress address{kAudioDevicePropertyStreamConfiguration,
                                           kAudioObjectPropertyScopeInput};
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(deviceID, address, size) != 0 || size == 0) return false;
  // The list and its buffers in one block, aligned for the list.
  const std::size_t words = (size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  const auto storage = std::make_unique<std::max_align_t[]>(words);
  if (AudioObjectGetPropertyData(deviceID, address, size, storage.get()) != 0) return false;
  // This is checked after the read, because size now holds the bytes returned; a block smaller
  // than one list header holds no valid list.
  if (size < sizeof(AudioBufferList)) return false;
  const auto* list = reinterpret_cast<const AudioBufferList*>(storage.get());
  return totalChannels(*list, size) > 0;
}

}  // namespace

std::optional<std::string> AudioInputDevices::defaultInputUID() {
  return hardware::defaultDeviceUID(kAudioHardwarePropertyDefaultInputDevice);
}

std::vector<AudioInputDevice> AudioInputDevices::all() {
  const std::optional<std::string> defaultUID = defaultInputUID();
  std::vector<AudioInputDevice> devices;
  for (const AudioObjectID deviceID : deviceIDs()) {
    if (!hasInputChannels(deviceID)) continue;
    std::optional<std::string> uid = hardware::string(deviceID, kAudioDevicePropertyDeviceUID);
    if (!uid) continue;
    // The UID stands in when the name cannot be read.
    std::string name = hardware::string(deviceID, kAudioObjectPropertyName).value_or(*uid);
    // With no default device, defaultUID is absent, so no device compares equal to it.
    const bool isDefault = defaultUID == uid;
    devices.push_back({std::move(*uid), std::move(name), isDefault});
  }
  // The sort is stable, so devices whose names compare equal keep the order the system gave.
  std::stable_sort(devices.begin(), devices.end(),
                   [](const AudioInputDevice& a, const AudioInputDevice& b) {
                     if (a.isDefault != b.isDefault) return a.isDefault;
                     return Text::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
                   });
  return devices;
}

std::optional<std::string> AudioInputDevices::resolve(
    const std::optional<std::string>& requestedUID) {
  // An empty string is treated the same as no request.
  if (!requestedUID || requestedUID->empty()) return defaultInputUID();
  for (const AudioInputDevice& device : all()) {
    if (device.uid == *requestedUID) return device.uid;
  }
  // An unknown UID gives absent, not the default; the caller chooses whether to fall back.
  return std::nullopt;
}

}  // namespace quorvane
