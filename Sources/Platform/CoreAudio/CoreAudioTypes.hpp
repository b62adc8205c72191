// The value types of the audio hardware layer, in its own shape: object ids, statuses,
// four-character selectors with scope and element, stream descriptions and buffer lists. Plain
// values: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace quorvane::coreaudio {

using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using Float64 = double;
using OSStatus = std::int32_t;        // 0 = success; shown in signed decimal
using AudioObjectID = std::uint32_t;  // 0 = none
using AudioObjectPropertySelector = std::uint32_t;
using AudioObjectPropertyScope = std::uint32_t;
using AudioObjectPropertyElement = std::uint32_t;
using AudioFormatID = std::uint32_t;
using AudioFormatFlags = std::uint32_t;

// 'abcd' as the big-endian value of its four bytes: fourCharCode("lpcm") == 1819304813.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) |
         (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeInput = fourCharCode("inpt");
constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeOutput = fourCharCode("outp");
constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMain = 0;

// System object.
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = fourCharCode("dev#");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultInputDevice =
    fourCharCode("dIn ");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice =
    fourCharCode("dOut");
constexpr AudioObjectPropertySelector kAudioHardwarePropertyProcessObjectList =
    fourCharCode("prs#");
// Devices.
constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
constexpr AudioObjectPropertySelector kAudioObjectPropertyName = fourCharCode("lnam");
constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamFormat = fourCharCode("sfmt");
constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamConfiguration =
    fourCharCode("slay");
// Process objects.
constexpr AudioObjectPropertySelector kAudioProcessPropertyPID = fourCharCode("ppid");
constexpr AudioObjectPropertySelector kAudioProcessPropertyBundleID = fourCharCode("pbid");
constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningInput = fourCharCode("piri");
constexpr AudioObjectPropertySelector kAudioProcessPropertyIsRunningOutput = fourCharCode("piro");

struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector = 0;
  AudioObjectPropertyScope mScope = kAudioObjectPropertyScopeGlobal;
  AudioObjectPropertyElement mElement = kAudioObjectPropertyElementMain;
};

// Statuses the simulated hardware answers with.
constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(fourCharCode("stop"));
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCharCode("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCharCode("who?"));
constexpr OSStatus kAudioHardwareBadPropertySizeError = OSStatus(fourCharCode("!siz"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCharCode("nope"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCharCode("!obj"));
constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCharCode("!dev"));
constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(fourCharCode("unop"));
constexpr OSStatus kAudioDevicePermissionsError = OSStatus(fourCharCode("!hog"));
constexpr OSStatus kAudio_UnimplementedError = -4;
constexpr OSStatus kAudio_ParamError = -50;

constexpr AudioFormatID kAudioFormatLinearPCM = fourCharCode("lpcm");
constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 1u << 0;
constexpr AudioFormatFlags kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 1u << 3;
constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 1u << 5;

// A stream format; 40 bytes, as the 'sfmt' property carries it.
struct AudioStreamBasicDescription {
  Float64 mSampleRate = 0;
  AudioFormatID mFormatID = 0;
  AudioFormatFlags mFormatFlags = 0;
  UInt32 mBytesPerPacket = 0;
  UInt32 mFramesPerPacket = 0;
  UInt32 mBytesPerFrame = 0;
  UInt32 mChannelsPerFrame = 0;
  UInt32 mBitsPerChannel = 0;
  UInt32 mReserved = 0;

  bool operator==(const AudioStreamBasicDescription&) const = default;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// Packed interleaved 32-bit float at the given rate, the format of every simulated stream.
AudioStreamBasicDescription float32InterleavedDescription(Float64 sampleRate, UInt32 channels);

// One stream of samples; mData may be null (a stream that delivered nothing this cycle).
struct AudioBuffer {
  UInt32 mNumberChannels = 0;
  UInt32 mDataByteSize = 0;
  void* mData = nullptr;
};

// A view over mNumberBuffers buffers owned by whoever filled it (the IO thread's storage during an
// IO cycle). In a 'slay' property value the buffers follow the list in the caller's own bytes and
// mBuffers points at them: the value takes sizeof(AudioBufferList) + n * sizeof(AudioBuffer) bytes.
struct AudioBufferList {
  UInt32 mNumberBuffers = 0;
  AudioBuffer* mBuffers = nullptr;
};

// No device has more channels than this; a larger count comes from a malformed list.
constexpr UInt32 kAudioChannelLimit = 1024;

// The channels of every buffer of a 'slay' value that a property read returned in byteSize bytes.
// Only buffers lying inside those bytes count, whatever mNumberBuffers claims; a list whose
// mBuffers does not point just past it counts none. Summed in 64 bits, so no list makes it wrap.
std::uint64_t totalChannels(const AudioBufferList& list, UInt32 byteSize) noexcept;

// An 8-byte string reference as string properties carry it; null = no string. It points into
// storage the hardware keeps for its own lifetime, so it needs no release; copy it before the
// hardware goes away.
using CFStringRef = const std::string*;

}  // namespace quorvane::coreaudio
