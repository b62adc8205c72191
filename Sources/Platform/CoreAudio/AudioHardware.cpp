/*
 * Forwards each hardware call to whichever SimulatedAudioHardware is current at the moment of the
 * call, after the checks that need no hardware state. current() is looked up again on every call,
 * so an Installation made between two calls sends the second one to another system. Object and
 * proc ids are issued by each hardware object separately, so an id from one system has no meaning
 * in another.
 */
#include "Platform/CoreAudio/AudioHardware.hpp"

#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"

// The front door: argument checks shared by every call happen here, so the simulator sees only
// well-formed requests.
namespace quorvane::coreaudio {

OSStatus AudioObjectGetPropertyDataSize(AudioObjectID objectID,
                                        const AudioObjectPropertyAddress& address,
                                        UInt32& outDataSize) {
  return SimulatedAudioHardware::current().getPropertyDataSize(objectID, address, outDataSize);
}

OSStatus AudioObjectGetPropertyData(AudioObjectID objectID,
                                    const AudioObjectPropertyAddress& address, UInt32& ioDataSize,
                                    void* outData) {
  // A null buffer is refused only when a size is claimed; null with ioDataSize 0 reaches the
  // simulator, which writes nothing and either reports 0 bytes for a list or answers
  // kAudioHardwareBadPropertySizeError for a fixed-size value.
  if (outData == nullptr && ioDataSize != 0) return kAudioHardwareIllegalOperationError;
  return SimulatedAudioHardware::current().getPropertyData(objectID, address, ioDataSize, outData);
}

OSStatus AudioHardwareCreateProcessTap(const CATapDescription& description,
                                       AudioObjectID& outTapID) {
  return SimulatedAudioHardware::current().createProcessTap(description, outTapID);
}

OSStatus AudioHardwareDestroyProcessTap(AudioObjectID tapID) {
  return SimulatedAudioHardware::current().destroyProcessTap(tapID);
}

OSStatus AudioHardwareCreateAggregateDevice(const CFDictionary& description,
                                            AudioObjectID& outDeviceID) {
  return SimulatedAudioHardware::current().createAggregateDevice(description, outDeviceID);
}

OSStatus AudioHardwareDestroyAggregateDevice(AudioObjectID deviceID) {
  return SimulatedAudioHardware::current().destroyAggregateDevice(deviceID);
}

OSStatus AudioDeviceCreateIOProcIDWithBlock(AudioDeviceIOProcID& outIOProcID,
                                            AudioObjectID deviceID, AudioDeviceIOBlock block) {
  // An empty block is refused here because the IO thread calls it inside a noexcept cycle, where
  // the std::bad_function_call an empty std::function throws would end the process.
  if (!block) return kAudioHardwareIllegalOperationError;
  return SimulatedAudioHardware::current().createIOProc(outIOProcID, deviceID, std::move(block));
}

OSStatus AudioDeviceDestroyIOProcID(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  return SimulatedAudioHardware::current().destroyIOProc(deviceID, procID);
}

OSStatus AudioDeviceStart(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  return SimulatedAudioHardware::current().deviceStart(deviceID, procID);
}

OSStatus AudioDeviceStop(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  return SimulatedAudioHardware::current().deviceStop(deviceID, procID);
}

}  // namespace quorvane::coreaudio
