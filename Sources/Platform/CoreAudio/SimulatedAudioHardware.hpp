// An in-process audio system behind the hardware calls of AudioHardware.hpp: the system object,
// input and output devices, process objects that play signals, process taps, private aggregate
// devices and IO procs whose blocks run on real IO threads. Tests build the system, step its IO
// cycle by cycle, inject any status on any call and ask what is still alive afterwards.
//
// Threads: the building, fault and introspection calls may come from any thread (one mutex guards
// the object graph). Each started IO proc has its own IO thread; an IO cycle renders into buffers
// allocated when the device started and calls the block without taking a lock or allocating.
// Signals are fixed when a device starts: processes and devices added or changed later are heard by
// the next start.
//
// Destroying the simulator stops every IO thread. Install it (install()) for the free functions to
// reach it; without an installed one they reach a process-wide default system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreAudio/AudioHardware.hpp"

namespace quorvane::coreaudio {

class SimulatedAudioHardware {
 public:
  // Fills frames x channels interleaved samples, frame index firstFrame of the stream first (so
  // tones stay continuous from cycle to cycle). Called on an IO thread: must not allocate or lock.
  using Signal = std::function<void(float* out, UInt32 frames, UInt32 channels, Float64 sampleRate,
                                    std::uint64_t firstFrame)>;
  // The same value on every channel.
  static Signal tone(double frequencyHz, float amplitude);
  static Signal silence();
  static Signal constant(float value);
  // A recording played once (then silence), or over and over.
  static Signal samples(std::vector<float> mono, bool loop = false);

  struct DeviceSpec {
    std::string uid;
    std::optional<std::string> name;           // absent: reading 'lnam' fails
    std::vector<UInt32> inputStreamChannels;   // one entry per input stream
    std::vector<UInt32> outputStreamChannels;  // one entry per output stream
    Float64 sampleRate = 48000;
    Signal input = silence();  // what the microphone hears, on every input channel
  };
  struct ProcessSpec {
    SInt32 pid = 0;
    std::optional<std::string> bundleID;  // absent: 'pbid' reads as a null string
    bool runningInput = false;
    bool runningOutput = false;
    Signal output = silence();  // what taps hear while runningOutput is set
  };

  enum class Clock {
    realTime,  // IO cycles paced by the wall clock
    stepped,   // an IO thread runs a cycle only when runCycles asks
  };
  enum class Call {
    getPropertyDataSize,
    getPropertyData,
    createProcessTap,
    destroyProcessTap,
    createAggregateDevice,
    destroyAggregateDevice,
    createIOProc,
    destroyIOProc,
    deviceStart,
    deviceStop,
  };
  struct CallRecord {
    Call call;
    AudioObjectID object = 0;  // the object the call addressed, or created
    OSStatus status = 0;
    bool operator==(const CallRecord&) const = default;
  };
  // The shape of one input buffer of a device's IO cycle, overriding its streams: a channel count,
  // whether mData is present, and a frame count other than the cycle's.
  struct BufferShape {
    UInt32 channels = 1;
    bool hasData = true;
    std::optional<UInt32> frames;
  };
  enum class AggregateStreamOrder { tapsFirst, subDevicesFirst };

  // An empty system: no devices, no processes, real-time clock, 512 frames per cycle, system audio
  // permitted.
  SimulatedAudioHardware();
  ~SimulatedAudioHardware();
  SimulatedAudioHardware(const SimulatedAudioHardware&) = delete;
  SimulatedAudioHardware& operator=(const SimulatedAudioHardware&) = delete;

  // While it lives, the free functions talk to this system. Installations nest.
  class Installation {
   public:
    explicit Installation(SimulatedAudioHardware& hardware);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

   private:
    SimulatedAudioHardware* previous_;
  };
  [[nodiscard]] Installation install() { return Installation(*this); }
  // The installed system, else the process-wide default one (a speaker and a silent microphone,
  // both default).
  static SimulatedAudioHardware& current();

  // ---- Building the system.
  AudioObjectID addDevice(DeviceSpec spec);
  AudioObjectID addProcess(ProcessSpec spec);
  // Removes a device or process object (as when a microphone is unplugged or an application quits).
  void removeObject(AudioObjectID objectID);
  void setDefaultInputDevice(AudioObjectID deviceID);   // 0 = none
  void setDefaultOutputDevice(AudioObjectID deviceID);  // 0 = none
  void setProcessRunningInput(AudioObjectID processID, bool running);
  void setProcessRunningOutput(AudioObjectID processID, bool running);

  // ---- Permission and faults.
  // Without permission, creating a tap fails with deniedStatus.
  void setSystemAudioPermitted(bool permitted,
                               OSStatus deniedStatus = kAudioDevicePermissionsError);
  // The next `times` calls of that kind fail with status, before any other check.
  void failNext(Call call, OSStatus status, int times = 1);
  // The next create call of that kind (tap, aggregate device, IO proc) answers 0 without an object.
  void succeedWithoutObject(Call call);
  // Every read of that property of that object fails with status (only the size query when
  // sizeQueryOnly).
  void failProperty(AudioObjectID objectID, AudioObjectPropertySelector selector, OSStatus status,
                    bool sizeQueryOnly = false);
  // Every read of that string property of that object answers 0 with a null string reference.
  void returnNullString(AudioObjectID objectID, AudioObjectPropertySelector selector);
  // The read following the next size query of that list ('dev#', 'prs#') returns only its first
  // keep entries.
  void shrinkListAfterSizeQuery(AudioObjectPropertySelector selector, std::size_t keep);
  // 'sfmt' in input scope of that device answers this description (its IO cycles keep their real
  // streams).
  void overrideInputStreamFormat(AudioObjectID deviceID,
                                 const AudioStreamBasicDescription& description);
  // The device's IO cycles deliver buffers of these shapes instead of its streams; stream i's
  // signal fills buffer i (silence past the last stream).
  void overrideBufferShapes(AudioObjectID deviceID, std::vector<BufferShape> shapes);
  // The order of an aggregate device's input streams; taps first unless changed.
  void setAggregateStreamOrder(AggregateStreamOrder order);

  // ---- IO scheduling; both take effect at the next device start.
  void setClock(Clock clock);
  void setFramesPerCycle(UInt32 frames);
  // Stepped clock: runs that many cycles on each IO thread of the device and returns when they are
  // done (or the device stopped meanwhile). Real-time clock: waits until that many more cycles have
  // run. Returns the cycles each thread ran; 0 when the device is not started.
  int runCycles(AudioObjectID deviceID, int cycles);

  // ---- Introspection.
  [[nodiscard]] bool isAlive(AudioObjectID objectID) const;
  [[nodiscard]] int liveTaps() const;
  [[nodiscard]] int liveAggregateDevices() const;
  [[nodiscard]] int liveIOProcs() const;
  [[nodiscard]] int runningIOThreads() const;
  // Every description ever passed to a successful create call, in order.
  [[nodiscard]] std::vector<CATapDescription> tapDescriptions() const;
  [[nodiscard]] std::vector<CFDictionary> aggregateDescriptions() const;
  // Every hardware call made, in order.
  [[nodiscard]] std::vector<CallRecord> calls() const;
  // Destroy calls made out of order: an aggregate device with IO procs still registered; a tap
  // still used by a live aggregate device.
  [[nodiscard]] int aggregatesDestroyedWithLiveIOProcs() const;
  [[nodiscard]] int tapsDestroyedWhileAggregated() const;
  // Whether a live tap silences the process's own output (its mute behaviour).
  [[nodiscard]] bool isProcessMuted(AudioObjectID processID) const;
  // IO cycles run on the device since it was created, over all its IO threads.
  [[nodiscard]] std::uint64_t cyclesRun(AudioObjectID deviceID) const;

  // ---- The backend of the free functions of AudioHardware.hpp.
  OSStatus getPropertyDataSize(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                               UInt32& outDataSize);
  OSStatus getPropertyData(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                           UInt32& ioDataSize, void* outData);
  OSStatus createProcessTap(const CATapDescription& description, AudioObjectID& outTapID);
  OSStatus destroyProcessTap(AudioObjectID tapID);
  OSStatus createAggregateDevice(const CFDictionary& description, AudioObjectID& outDeviceID);
  OSStatus destroyAggregateDevice(AudioObjectID deviceID);
  OSStatus createIOProc(AudioDeviceIOProcID& outIOProcID, AudioObjectID deviceID,
                        AudioDeviceIOBlock block);
  OSStatus destroyIOProc(AudioObjectID deviceID, AudioDeviceIOProcID procID);
  OSStatus deviceStart(AudioObjectID deviceID, AudioDeviceIOProcID procID);
  OSStatus deviceStop(AudioObjectID deviceID, AudioDeviceIOProcID procID);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::coreaudio
