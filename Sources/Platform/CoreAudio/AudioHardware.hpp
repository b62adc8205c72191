// The calls of the audio hardware layer, in its own shape: synchronous, answered with an OSStatus,
// results through out-parameters that the caller presets. They talk to the simulated hardware
// currently installed (SimulatedAudioHardware::current()), so code written against them runs
// unchanged against a test's system.
//
// Threads: any thread. An IO block that stops or destroys its own device (or an IO proc of it) gets
// kAudioHardwareIllegalOperationError: the hardware would wait for the IO thread to leave the
// block.
#pragma once

#include <cstdint>
#include <functional>

#include "Platform/CoreAudio/CATapDescription.hpp"
#include "Platform/CoreAudio/CFDictionary.hpp"
#include "Platform/CoreAudio/CoreAudioTypes.hpp"

namespace quorvane::coreaudio {

using AudioDeviceIOProcID = std::uint64_t;  // 0 = none

// Called once per IO cycle on the device's own IO thread with the device's input streams
// (interleaved 32-bit float; a buffer's mData may be null). Real-time: it must not allocate, lock,
// log or throw.
using AudioDeviceIOBlock = std::function<void(const AudioBufferList& inputData)>;

// Two-step reads. The size query gives the bytes the value takes now; the read writes at most
// ioDataSize bytes into outData and sets ioDataSize to the bytes written (a list may have shrunk in
// between). Fixed-size values (ids, flags, string references, stream descriptions) need ioDataSize
// of at least their size, else kAudioHardwareBadPropertySizeError. Unknown object:
// kAudioHardwareBadObjectError; a property the object does not have:
// kAudioHardwareUnknownPropertyError.
[[nodiscard]] OSStatus AudioObjectGetPropertyDataSize(AudioObjectID objectID,
                                                      const AudioObjectPropertyAddress& address,
                                                      UInt32& outDataSize);
[[nodiscard]] OSStatus AudioObjectGetPropertyData(AudioObjectID objectID,
                                                  const AudioObjectPropertyAddress& address,
                                                  UInt32& ioDataSize, void* outData);

// A new tap over the description's processes; outTapID stays as preset on failure. When
// system-audio capture is not permitted the call fails with a non-zero status.
[[nodiscard]] OSStatus AudioHardwareCreateProcessTap(const CATapDescription& description,
                                                     AudioObjectID& outTapID);
[[nodiscard]] OSStatus AudioHardwareDestroyProcessTap(AudioObjectID tapID);

// A new aggregate device from its description (keys in CFDictionary.hpp). Its input streams are its
// taps' stereo streams and its sub-devices' input streams, all interleaved 32-bit float at the main
// sub-device's rate (48000 Hz without one). A tap or sub-device UID that names nothing fails with
// kAudioHardwareBadObjectError.
[[nodiscard]] OSStatus AudioHardwareCreateAggregateDevice(const CFDictionary& description,
                                                          AudioObjectID& outDeviceID);
// Stops and destroys IO procs still registered on it.
[[nodiscard]] OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID deviceID);

// Registers a block with no dispatch queue: it runs on the device's IO thread once the device is
// started for it. The block is copied here, never on the IO thread.
[[nodiscard]] OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID& outIOProcID,
                                                          AudioObjectID deviceID,
                                                          AudioDeviceIOBlock block);
// Stops the proc first when it is still started.
[[nodiscard]] OSStatus AudioDeviceDestroyIOProcID(AudioObjectID deviceID,
                                                  AudioDeviceIOProcID procID);
// Starts the IO thread for the proc; starting a started proc is no error.
[[nodiscard]] OSStatus AudioDeviceStart(AudioObjectID deviceID, AudioDeviceIOProcID procID);
// Returns only after the IO thread has left the block for good: no block call runs after it.
[[nodiscard]] OSStatus AudioDeviceStop(AudioObjectID deviceID, AudioDeviceIOProcID procID);

}  // namespace quorvane::coreaudio
