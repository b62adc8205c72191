/*
 * Builds string lookups on the generic property read: a device's string property, and a default
 * device's UID found through the system object.
 */
#include "QuorvaneCaptureKit/HardwareProperties.hpp"

namespace quorvane::hardware {

using namespace coreaudio;

std::optional<std::string> string(AudioObjectID objectID, AudioObjectPropertySelector selector) {
  CFStringRef reference = nullptr;
  if (read(objectID, selector, reference) != 0 || reference == nullptr) return std::nullopt;
  return *reference;
}

std::optional<std::string> defaultDeviceUID(AudioObjectPropertySelector selector) {
  AudioObjectID deviceID = 0;
  // A device id of 0 means there is no default device.
  if (read(kAudioObjectSystemObject, selector, deviceID) != 0 || deviceID == 0) return std::nullopt;
  return string(deviceID, kAudioDevicePropertyDeviceUID);
}

}  // namespace quorvane::hardware
