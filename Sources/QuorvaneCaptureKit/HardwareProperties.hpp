// Reads of single hardware properties in the two shapes the capture library uses: a fixed-size
// value into a zero-preset buffer, and a string reference copied out. Both answer the hardware's
// status; element main.
#pragma once

#include <optional>
#include <string>

#include "Platform/CoreAudio/AudioHardware.hpp"

namespace quorvane::hardware {

// Reads the property into value (preset by the caller), with a buffer of exactly sizeof(T) bytes.
template <class T>
[[nodiscard]] coreaudio::OSStatus read(
    coreaudio::AudioObjectID objectID, coreaudio::AudioObjectPropertySelector selector, T& value,
    coreaudio::AudioObjectPropertyScope scope = coreaudio::kAudioObjectPropertyScopeGlobal) {
  coreaudio::UInt32 size = sizeof(T);
  return coreaudio::AudioObjectGetPropertyData(
      objectID, {selector, scope, coreaudio::kAudioObjectPropertyElementMain}, size, &value);
}

// A string property (global scope, 8-byte reference); absent on a non-zero status or a null
// reference.
std::optional<std::string> string(coreaudio::AudioObjectID objectID,
                                  coreaudio::AudioObjectPropertySelector selector);

// The UID of a default device of the system object ('dIn ', 'dOut'); absent when the device id
// cannot be read or is 0, or when the device's UID cannot be read.
std::optional<std::string> defaultDeviceUID(coreaudio::AudioObjectPropertySelector selector);

}  // namespace quorvane::hardware
