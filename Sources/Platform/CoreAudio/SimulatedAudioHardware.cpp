/*
 * Simulates an audio system in memory: devices, processes, taps, aggregate devices and IO procs
 * live in maps inside Impl behind one mutex, and each hardware call first consumes scripted
 * failures and faults, then acts on those maps and appends a CallRecord. Starting an IO proc
 * freezes the device's current streams into a RenderPlan owned by a new IOThread, which renders
 * voices into preallocated buffers and calls the block, either on steady-clock deadlines or when
 * runCycles asks. Stopping and destroying hand threads out of the maps and join them after the
 * mutex is released, so a block that calls back into the hardware does not deadlock the join. Test
 * hooks shape the system and its faults, and introspection reads counters and history.
 */
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>
#include <utility>

#include "Platform/CoreAudio/RealtimeScope.hpp"

namespace quorvane::coreaudio {

namespace {

using Signal = SimulatedAudioHardware::Signal;
using Call = SimulatedAudioHardware::Call;
using Clock = SimulatedAudioHardware::Clock;
using BufferShape = SimulatedAudioHardware::BufferShape;

// The rate of an aggregate without a main sub-device, and the default for every Device and
// RenderPlan.
constexpr Float64 kRateWithoutMainDevice = 48000;
// Each tap stream has two channels, so its process voices render in stereo whatever the processes'
// own layout.
constexpr UInt32 kTapChannels = 2;

// Set by Installation; while it is null, current() falls back to a built-in system. It is atomic
// so current() can be read on any thread, IO threads included, while a test installs or removes
// its hardware.
std::atomic<SimulatedAudioHardware*> installedHardware{nullptr};

// ---- What an IO thread renders: fixed when the device starts, shared by nothing that changes
// later.

struct Voice {
  // Copied into the plan; the plan holds its own copy of the signal and shares only the playing
  // flag.
  Signal signal;
  // Shared with Process::runningOutput, so switching a process's output on or off reaches a
  // running IO thread without a new plan; a voice whose flag is false is skipped and adds silence.
  std::shared_ptr<const std::atomic<bool>> playing;  // null: always plays
};

// One buffer of a cycle: its shape as handed to the block and the voices summed into it. With
// hasData false the buffer's mData is null, but the samples are still rendered into storage.
struct StreamPlan {
  UInt32 channels = 1;  // as the buffer reports it (0 is passed on as is)
  UInt32 frames = 0;    // per cycle
  bool hasData = true;
  std::vector<Voice> voices;  // summed into the stream
};

// A copy of all a cycle needs, taken under the hardware mutex when the proc starts; later changes
// to streams, taps, shapes, clock or processes never reach a running thread, apart from the shared
// playing flags.
struct RenderPlan {
  Float64 sampleRate = kRateWithoutMainDevice;
  std::vector<StreamPlan> streams;
};

// One IO thread: renders every stream of its device into buffers allocated here, before the thread
// starts, and hands them to the block. Between cycles it waits on a condition variable (stepped
// clock) or a deadline (real-time clock); inside a cycle it neither locks nor allocates.
class IOThread {
 public:
  // Sizes every stream's storage to frames times channels, a zero channel count taken as one, and
  // scratch to the largest stream, so render never allocates. Example: streams of 512 × 2 and 512
  // × 1 give storages of 1024 and 512 floats and a 1024-float scratch.
  IOThread(RenderPlan plan, AudioDeviceIOBlock block, Clock clock, UInt32 framesPerCycle,
           std::shared_ptr<std::atomic<std::uint64_t>> cycleCounter)
      : plan_(std::move(plan)),
        block_(std::move(block)),
        clock_(clock),
        framesPerCycle_(framesPerCycle),
        cycleCounter_(std::move(cycleCounter)) {
    std::size_t largest = 0;
    for (const StreamPlan& stream : plan_.streams) {
      const std::size_t samples = std::size_t{stream.frames} * std::max<UInt32>(stream.channels, 1);
      largest = std::max(largest, samples);
      storage_.emplace_back(samples, 0.0f);
    }
    scratch_.assign(largest, 0.0f);
    buffers_.resize(plan_.streams.size());
    list_.mNumberBuffers = static_cast<UInt32>(buffers_.size());
    // mBuffers points into buffers_, which is never resized after this, so the list handed to the
    // block stays valid for the thread's lifetime.
    list_.mBuffers = buffers_.empty() ? nullptr : buffers_.data();
    // The thread uses this; the mutex member already makes IOThread neither copyable nor movable,
    // so the pointer holds until stop() joins.
    thread_ = std::thread([this] { run(); });
  }

  // Destruction joins, so whoever drops the last shared_ptr waits for a cycle in progress to
  // finish.
  ~IOThread() { stop(); }

  // Can be called again: a joined thread is no longer joinable, so a second call only notifies.
  // stopping_ is set under the mutex so the IO thread cannot miss it between checking its
  // predicate and going back to wait.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Asks for that many more cycles and blocks until they are done or the thread stops, returning
  // how many completed meanwhile. Example: completed_ 7 and cycles 3 give target 10 and return 3,
  // unless a stop cuts the wait short. With the real-time clock requested_ is never read, so this
  // just waits for deadline-driven cycles.
  int runCycles(int cycles) {
    std::unique_lock lock(mutex_);
    // A stopping or exited thread will run no more cycles, so the call answers 0 at once rather
    // than waiting forever.
    if (stopping_ || exited_) return 0;
    const std::uint64_t before = completed_;
    const std::uint64_t target = completed_ + static_cast<std::uint64_t>(cycles);
    requested_ += cycles;
    wake_.notify_all();
    done_.wait(lock, [&] { return completed_ >= target || stopping_ || exited_; });
    return static_cast<int>(completed_ - before);
  }

  // Lets the hardware refuse a stop or destroy issued from inside the block, which would join this
  // thread from itself.
  [[nodiscard]] bool isCurrentThread() const {
    return thread_.get_id() == std::this_thread::get_id();
  }

  // Becomes false only once run() returns, which happens only after stop() has set stopping_.
  [[nodiscard]] bool running() const {
    std::lock_guard lock(mutex_);
    return !exited_;
  }

 private:
  // The period is one cycle's length: 512 frames at 48000 Hz is about 10.7 ms. Deadlines advance
  // by whole periods from the start, so the first cycle runs at once and a late cycle is followed
  // by catch-up cycles rather than drift.
  void run() {
    auto deadline = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(double(framesPerCycle_) / plan_.sampleRate));
    for (;;) {
      if (!waitForCycle(deadline)) break;
      runCycle();
      deadline += period;
      // completed_ grows only after the block has returned, so runCycles never returns while a
      // requested cycle is still inside the block.
      std::lock_guard lock(mutex_);
      ++completed_;
      done_.notify_all();
    }
    // Wakes any runCycles waiter, which would otherwise wait for cycles that will never come.
    std::lock_guard lock(mutex_);
    exited_ = true;
    done_.notify_all();
  }

  // False once the thread is to end.
  bool waitForCycle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // wait_until returns the predicate's value at wake-up, so true means stop and is inverted; a
    // passed deadline gives false, which lets one cycle run.
    if (clock_ == Clock::realTime)
      return !wake_.wait_until(lock, deadline, [&] { return stopping_; });
    // Stepped clock: requests are taken one at a time, so runCycles(3) lets exactly three cycles
    // through.
    wake_.wait(lock, [&] { return stopping_ || requested_ > 0; });
    if (stopping_) return false;
    --requested_;
    return true;
  }

  // noexcept, so anything a signal or the block throws ends the process instead of unwinding the
  // thread. The RealtimeScope covers both rendering and the block, which is where a test's
  // allocator hook looks.
  void runCycle() noexcept {
    const RealtimeScope realtime;
    for (std::size_t s = 0; s < plan_.streams.size(); ++s) render(s);
    block_(list_);
    // Advances by the device's frames per cycle even where a BufferShape gives a stream another
    // frame count, so every signal's time follows the cycle count.
    framePosition_ += framesPerCycle_;
    // The counter is shared with its Device through shared_ptr, so it stays valid if the device is
    // erased while this thread runs.
    cycleCounter_->fetch_add(1, std::memory_order_relaxed);
  }

  // Zeroes the stream and adds each playing voice, rendered one at a time into scratch, so two
  // equal tones of amplitude 0.5 sum to 1.0. A zero-channel buffer renders one channel of samples
  // but reports 0 channels to the block, and mDataByteSize stays the storage size even when mData
  // is null.
  void render(std::size_t index) noexcept {
    const StreamPlan& stream = plan_.streams[index];
    std::vector<float>& samples = storage_[index];
    AudioBuffer& buffer = buffers_[index];
    buffer.mNumberChannels = stream.channels;
    buffer.mDataByteSize = static_cast<UInt32>(samples.size() * sizeof(float));
    buffer.mData = stream.hasData ? samples.data() : nullptr;
    std::fill(samples.begin(), samples.end(), 0.0f);
    const UInt32 channels = std::max<UInt32>(stream.channels, 1);
    for (const Voice& voice : stream.voices) {
      if (voice.playing && !voice.playing->load(std::memory_order_relaxed)) continue;
      // firstFrame is framePosition_, so a signal continues without a jump from one cycle to the
      // next.
      voice.signal(scratch_.data(), stream.frames, channels, plan_.sampleRate, framePosition_);
      for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += scratch_[i];
    }
  }

  const RenderPlan plan_;
  const AudioDeviceIOBlock block_;
  const Clock clock_;
  const UInt32 framesPerCycle_;
  const std::shared_ptr<std::atomic<std::uint64_t>> cycleCounter_;

  // IO thread only, sized before the thread starts.
  std::vector<std::vector<float>> storage_;
  // One voice at a time is rendered here before being summed into its stream.
  std::vector<float> scratch_;
  std::vector<AudioBuffer> buffers_;
  AudioBufferList list_;
  // Index of the first frame of the next cycle.
  std::uint64_t framePosition_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the IO thread waits here
  std::condition_variable done_;  // runCycles waits here
  bool stopping_ = false;         // guarded by mutex_
  bool exited_ = false;           // guarded by mutex_
  // Cycles asked for by runCycles and not yet begun; read only by the stepped clock.
  int requested_ = 0;             // guarded by mutex_
  // Cycles finished since the thread started; runCycles waits for it to reach its target.
  std::uint64_t completed_ = 0;   // guarded by mutex_

  std::thread thread_;  // last: starts once everything above exists
};

// ---- The object graph.

struct DeviceStream {
  UInt32 channels = 0;
  std::vector<Voice> voices;
};

// A device added by a test, or an aggregate built by createAggregateDevice, whose input streams
// come from its taps and sub-devices rather than from inputStreamChannels.
struct Device {
  std::string uid;
  std::optional<std::string> name;
  std::vector<UInt32> inputStreamChannels;
  std::vector<UInt32> outputStreamChannels;
  Float64 sampleRate = kRateWithoutMainDevice;
  Signal input;
  bool isPrivate = false;
  // Aggregate devices only.
  bool isAggregate = false;
  std::vector<AudioObjectID> taps;
  std::vector<AudioObjectID> subDevices;
  // Test overrides.
  std::optional<AudioStreamBasicDescription> inputFormatOverride;
  std::optional<std::vector<BufferShape>> bufferShapes;
  // Shared with every IO thread started on the device, so two started procs on one device both
  // count into it.
  std::shared_ptr<std::atomic<std::uint64_t>> cycles =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

// runningOutput is shared with the voices of tap streams, so setProcessRunningOutput silences or
// restores a process in running IO threads; runningInput is only reported through its property.
struct Process {
  SInt32 pid = 0;
  std::optional<std::string> bundleID;
  bool runningInput = false;
  std::shared_ptr<std::atomic<bool>> runningOutput = std::make_shared<std::atomic<bool>>(false);
  Signal output;
};

// uid is the description's uuid as text, the value an aggregate description names to include the
// tap.
struct Tap {
  CATapDescription description;
  std::string uid;
};

// A registered block; starting builds an IOThread around a copy of it, so this copy is never
// called.
struct IOProc {
  AudioObjectID device = 0;
  AudioDeviceIOBlock block;
  std::shared_ptr<IOThread> thread;  // while started
};

// Fails reads of one property of one object with status; with sizeQueryOnly only the size query
// fails and the data read goes ahead.
struct PropertyFault {
  OSStatus status = 0;
  bool sizeQueryOnly = false;
};

// Armed by a successful size query of the selector; the next data read of that list on the system
// object keeps at most keep ids and consumes the shrink.
struct ListShrink {
  std::size_t keep = 0;
  bool armed = false;
};

// Copies the value's full size and reports it; nothing here bounds the copy, so callers check
// ioDataSize against the needed size first.
template <class Value>
void writeValue(const Value& value, UInt32& ioDataSize, void* outData) {
  std::memcpy(outData, &value, sizeof value);
  ioDataSize = sizeof value;
}

}  // namespace

// All state of one simulated system; every public method takes mutex before touching it, while IO
// thread code reads only its RenderPlan and the shared atomics.
struct SimulatedAudioHardware::Impl {
  mutable std::mutex mutex;
  // Everything below is guarded by mutex.
  AudioObjectID nextObjectID = kAudioObjectSystemObject + 1;
  // Starts at 1 because a proc id of 0 means none.
  AudioDeviceIOProcID nextProcID = 1;
  std::map<AudioObjectID, Device> devices;
  std::map<AudioObjectID, Process> processes;
  std::map<AudioObjectID, Tap> taps;
  std::map<AudioDeviceIOProcID, IOProc> procs;
  AudioObjectID defaultInput = 0;
  AudioObjectID defaultOutput = 0;
  bool systemAudioPermitted = true;
  OSStatus deniedStatus = kAudioDevicePermissionsError;
  std::map<Call, std::vector<OSStatus>> scriptedFailures;  // front = next
  // Calls whose next success reports id 0 and creates nothing; each entry is used up by one such
  // call.
  std::set<Call> withoutObject;
  std::map<std::pair<AudioObjectID, AudioObjectPropertySelector>, PropertyFault> propertyFaults;
  // Stays set once added: that string property of that object reads as a null reference on every
  // later read.
  std::set<std::pair<AudioObjectID, AudioObjectPropertySelector>> nullStrings;
  std::map<AudioObjectPropertySelector, ListShrink> shrinks;
  AggregateStreamOrder streamOrder = AggregateStreamOrder::tapsFirst;
  Clock clock = Clock::realTime;
  UInt32 framesPerCycle = 512;
  std::set<std::string> strings;  // node-based: references handed out stay valid
  // Every description a successful create accepted, kept after its object is destroyed; a success
  // without object adds nothing.
  std::vector<CATapDescription> tapHistory;
  std::vector<CFDictionary> aggregateHistory;
  std::vector<CallRecord> calls;
  int aggregatesDestroyedWithLiveIOProcs = 0;
  int tapsDestroyedWhileAggregated = 0;

  // Every answer, failures included, is recorded once, and the status is passed through so callers
  // can return the result directly.
  OSStatus record(Call call, AudioObjectID object, OSStatus status) {
    calls.push_back(CallRecord{call, object, status});
    return status;
  }

  // Takes the oldest queued status for the call. Each hardware call asks this before any other
  // check, so a scripted failure wins even over an unknown object.
  std::optional<OSStatus> scriptedFailure(Call call) {
    auto found = scriptedFailures.find(call);
    if (found == scriptedFailures.end() || found->second.empty()) return std::nullopt;
    const OSStatus status = found->second.front();
    found->second.erase(found->second.begin());
    return status;
  }

  // Used up by the first call of that kind that passes its argument checks.
  bool takeWithoutObject(Call call) { return withoutObject.erase(call) > 0; }

  // The set keeps one copy of each text and its nodes never move, so equal text gives the same
  // reference, valid for the life of the hardware.
  CFStringRef intern(const std::string& text) { return &*strings.insert(text).first; }

  AudioObjectID newObjectID() { return nextObjectID++; }

  Device* device(AudioObjectID id) {
    auto found = devices.find(id);
    return found == devices.end() ? nullptr : &found->second;
  }

  // With physicalOnly aggregates are skipped, so sub-devices and the main sub-device must name
  // devices that were added; with false, a new aggregate's uid must differ from every device's.
  std::optional<AudioObjectID> deviceWithUID(const std::string& uid, bool physicalOnly) const {
    for (const auto& [id, device] : devices) {
      if (device.uid == uid && !(physicalOnly && device.isAggregate)) return id;
    }
    return std::nullopt;
  }

  std::optional<AudioObjectID> tapWithUID(const std::string& uid) const {
    for (const auto& [id, tap] : taps) {
      if (tap.uid == uid) return id;
    }
    return std::nullopt;
  }

  // Private aggregates are left out of the device list but their properties can still be read by
  // id.
  std::vector<AudioObjectID> listedDevices() const {
    std::vector<AudioObjectID> ids;
    for (const auto& [id, device] : devices) {
      if (!device.isPrivate) ids.push_back(id);
    }
    return ids;
  }

  std::vector<AudioObjectID> processIDs() const {
    std::vector<AudioObjectID> ids;
    for (const auto& [id, process] : processes) ids.push_back(id);
    return ids;
  }

  // True while any device still names the tap, which only aggregates do.
  bool tapIsAggregated(AudioObjectID tapID) const {
    return std::any_of(devices.begin(), devices.end(), [&](const auto& entry) {
      const auto& used = entry.second.taps;
      return std::find(used.begin(), used.end(), tapID) != used.end();
    });
  }

  // A block that stops or destroys its own device would wait for itself.
  bool calledFromIOThreadOf(AudioObjectID deviceID) const {
    // Any proc of the device counts, so a block may not stop or destroy even a sibling proc on its
    // own device.
    return std::any_of(procs.begin(), procs.end(), [&](const auto& entry) {
      return entry.second.device == deviceID && entry.second.thread &&
             entry.second.thread->isCurrentThread();
    });
  }

  // Running means some proc of the device has been started and not yet stopped.
  bool deviceIsRunning(AudioObjectID deviceID) const {
    return std::any_of(procs.begin(), procs.end(), [&](const auto& entry) {
      return entry.second.device == deviceID && entry.second.thread;
    });
  }

  // The input streams of a device, in the order its IO cycles deliver them.
  std::vector<DeviceStream> inputStreams(const Device& device) const {
    std::vector<DeviceStream> streams;
    // A device's own streams carry its input signal, which always plays.
    auto addOwnStreams = [&](const Device& source) {
      for (UInt32 channels : source.inputStreamChannels)
        streams.push_back({channels, {Voice{source.input, nullptr}}});
    };
    // A tap stream mixes every process present now that the description covers; a tap destroyed
    // after the aggregate was made still yields a silent stereo stream, so later streams keep
    // their positions.
    auto addTaps = [&] {
      for (AudioObjectID tapID : device.taps) {
        DeviceStream stream{kTapChannels, {}};
        if (auto tap = taps.find(tapID); tap != taps.end()) {
          for (const auto& [processID, process] : processes) {
            if (tap->second.description.taps(processID))
              stream.voices.push_back({process.output, process.runningOutput});
          }
        }
        streams.push_back(std::move(stream));
      }
    };
    auto addSubDevices = [&] {
      for (AudioObjectID subDeviceID : device.subDevices) {
        // A sub-device that has been removed gives no streams, which moves the streams after it
        // forward.
        if (auto sub = devices.find(subDeviceID); sub != devices.end()) addOwnStreams(sub->second);
      }
    };
    // Example: taps A and B and one sub-device with streams of 1 and 2 channels give channels 2,
    // 2, 1, 2 with taps first, and 1, 2, 2, 2 with sub-devices first.
    if (!device.isAggregate) {
      addOwnStreams(device);
    } else if (streamOrder == AggregateStreamOrder::tapsFirst) {
      addTaps();
      addSubDevices();
    } else {
      addSubDevices();
      addTaps();
    }
    return streams;
  }

  // Without buffer shapes each derived stream gets framesPerCycle frames with data. With them the
  // shapes set count and shape, and the i-th shape takes the i-th stream's voices: two shapes over
  // three streams render only the first two, and a third shape over two streams is silent.
  RenderPlan renderPlan(const Device& device) const {
    RenderPlan plan;
    plan.sampleRate = device.sampleRate;
    std::vector<DeviceStream> streams = inputStreams(device);
    if (!device.bufferShapes) {
      for (DeviceStream& stream : streams) {
        plan.streams.push_back({stream.channels, framesPerCycle, true, std::move(stream.voices)});
      }
      return plan;
    }
    for (std::size_t i = 0; i < device.bufferShapes->size(); ++i) {
      const BufferShape& shape = (*device.bufferShapes)[i];
      StreamPlan stream{shape.channels, shape.frames.value_or(framesPerCycle), shape.hasData, {}};
      if (i < streams.size()) stream.voices = std::move(streams[i].voices);
      plan.streams.push_back(std::move(stream));
    }
    return plan;
  }

  OSStatus propertySize(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                        UInt32& size) const;
  OSStatus propertyData(AudioObjectID objectID, const AudioObjectPropertyAddress& address,
                        UInt32& ioDataSize, void* outData);
};

// ---- Property plumbing.

namespace {

constexpr UInt32 kObjectIDBytes = sizeof(AudioObjectID);

// Bytes of a 'slay' value with that many buffers after the list; on a 64-bit build 2 buffers take
// 16 + 2 × 16 = 48 bytes.
UInt32 bufferListBytes(std::size_t buffers) {
  return static_cast<UInt32>(sizeof(AudioBufferList) + buffers * sizeof(AudioBuffer));
}

// Only these selectors can be made to read null through returnNullString.
bool isStringProperty(AudioObjectPropertySelector selector) {
  return selector == kAudioDevicePropertyDeviceUID || selector == kAudioObjectPropertyName ||
         selector == kAudioProcessPropertyBundleID;
}

}  // namespace

// Decides which properties each kind of object has and how large each is now; the data read calls
// it first, so the two agree on what exists and the minimum size.
OSStatus SimulatedAudioHardware::Impl::propertySize(AudioObjectID objectID,
                                                    const AudioObjectPropertyAddress& address,
                                                    UInt32& size) const {
  const AudioObjectPropertySelector selector = address.mSelector;
  if (objectID == kAudioObjectSystemObject) {
    if (selector == kAudioHardwarePropertyDevices)
      size = UInt32(listedDevices().size()) * kObjectIDBytes;
    else if (selector == kAudioHardwarePropertyProcessObjectList)
      size = UInt32(processes.size()) * kObjectIDBytes;
    else if (selector == kAudioHardwarePropertyDefaultInputDevice ||
             selector == kAudioHardwarePropertyDefaultOutputDevice)
      size = kObjectIDBytes;
    else
      return kAudioHardwareUnknownPropertyError;
    return kAudioHardwareNoError;
  }
  if (auto found = devices.find(objectID); found != devices.end()) {
    const Device& device = found->second;
    // A name exists only when one was given or for an aggregate; a stream format is answered in
    // any scope, but a stream configuration only in input or output scope.
    if (selector == kAudioDevicePropertyDeviceUID)
      size = sizeof(CFStringRef);
    else if (selector == kAudioObjectPropertyName && (device.name || device.isAggregate))
      size = sizeof(CFStringRef);
    else if (selector == kAudioDevicePropertyStreamFormat)
      size = sizeof(AudioStreamBasicDescription);
    else if (selector == kAudioDevicePropertyStreamConfiguration &&
             address.mScope == kAudioObjectPropertyScopeInput)
      size = bufferListBytes(inputStreams(device).size());
    else if (selector == kAudioDevicePropertyStreamConfiguration &&
             address.mScope == kAudioObjectPropertyScopeOutput)
      size = bufferListBytes(device.outputStreamChannels.size());
    else
      return kAudioHardwareUnknownPropertyError;
    return kAudioHardwareNoError;
  }
  if (processes.count(objectID) > 0) {
    if (selector == kAudioProcessPropertyBundleID)
      size = sizeof(CFStringRef);
    else if (selector == kAudioProcessPropertyPID)
      size = sizeof(SInt32);
    else if (selector == kAudioProcessPropertyIsRunningInput ||
             selector == kAudioProcessPropertyIsRunningOutput)
      size = sizeof(UInt32);
    else
      return kAudioHardwareUnknownPropertyError;
    return kAudioHardwareNoError;
  }
  // A tap is a known object with no readable properties, so it answers an unknown property rather
  // than a bad object.
  if (taps.count(objectID) > 0) return kAudioHardwareUnknownPropertyError;
  // Also the answer for an id that was removed or destroyed.
  return kAudioHardwareBadObjectError;
}

OSStatus SimulatedAudioHardware::Impl::propertyData(AudioObjectID objectID,
                                                    const AudioObjectPropertyAddress& address,
                                                    UInt32& ioDataSize, void* outData) {
  // Asking for the size first makes an unknown object or property fail exactly as in the size
  // query, and gives the minimum buffer for fixed-size values.
  UInt32 needed = 0;
  if (const OSStatus status = propertySize(objectID, address, needed);
      status != kAudioHardwareNoError)
    return status;
  const AudioObjectPropertySelector selector = address.mSelector;
  const bool isList =
      objectID == kAudioObjectSystemObject && (selector == kAudioHardwarePropertyDevices ||
                                               selector == kAudioHardwarePropertyProcessObjectList);
  // Lists alone accept a short buffer: they copy as many whole ids as fit and report the bytes
  // written, so a list that grew since the size query is cut rather than refused. Example: 5
  // devices with ioDataSize 12 copy 3 ids and leave 12; ioDataSize 10 copies 2 and sets 8.
  if (isList) {
    std::vector<AudioObjectID> ids =
        selector == kAudioHardwarePropertyDevices ? listedDevices() : processIDs();
    // An armed shrink cuts the list as if objects vanished between the two calls, and is erased so
    // only this one read is affected.
    if (auto shrink = shrinks.find(selector); shrink != shrinks.end() && shrink->second.armed) {
      ids.resize(std::min(ids.size(), shrink->second.keep));
      shrinks.erase(shrink);
    }
    const std::size_t count = std::min<std::size_t>(ids.size(), ioDataSize / kObjectIDBytes);
    if (count > 0) std::memcpy(outData, ids.data(), count * kObjectIDBytes);
    ioDataSize = static_cast<UInt32>(count * kObjectIDBytes);
    return kAudioHardwareNoError;
  }
  // Every other value needs at least its full size; a larger buffer is accepted and ioDataSize is
  // set to the bytes written.
  if (ioDataSize < needed) return kAudioHardwareBadPropertySizeError;

  // Only the two default-device selectors reach here for the system object, since lists returned
  // above; a default that was never set or was removed reads as 0.
  if (objectID == kAudioObjectSystemObject) {
    writeValue(selector == kAudioHardwarePropertyDefaultInputDevice ? defaultInput : defaultOutput,
               ioDataSize, outData);
    return kAudioHardwareNoError;
  }
  // Checked before the object's own value, for devices and processes alike.
  if (isStringProperty(selector) && nullStrings.count({objectID, selector}) > 0) {
    writeValue(CFStringRef{nullptr}, ioDataSize, outData);
    return kAudioHardwareNoError;
  }
  if (auto found = devices.find(objectID); found != devices.end()) {
    const Device& device = found->second;
    if (selector == kAudioDevicePropertyDeviceUID) {
      // The reference points into the interned strings, so it stays valid after the device is
      // removed.
      writeValue(intern(device.uid), ioDataSize, outData);
    } else if (selector == kAudioObjectPropertyName) {
      writeValue(intern(device.name.value_or("")), ioDataSize, outData);
    } else if (selector == kAudioDevicePropertyStreamFormat) {
      // Every scope but output, global included, describes the first input stream.
      const bool input = address.mScope != kAudioObjectPropertyScopeOutput;
      // The override replaces the format whatever the streams are, even on a device with no input
      // streams.
      if (input && device.inputFormatOverride) {
        writeValue(*device.inputFormatOverride, ioDataSize, outData);
        return kAudioHardwareNoError;
      }
      const std::vector<DeviceStream> streams =
          input ? inputStreams(device) : std::vector<DeviceStream>{};
      // The format takes the first stream's channel count at the device's rate; a device with no
      // stream in that direction has no format, answered as an unknown property.
      const std::optional<UInt32> channels =
          input ? (streams.empty() ? std::nullopt : std::optional(streams.front().channels))
                : (device.outputStreamChannels.empty()
                       ? std::nullopt
                       : std::optional(device.outputStreamChannels.front()));
      if (!channels) return kAudioHardwareUnknownPropertyError;
      writeValue(float32InterleavedDescription(device.sampleRate, *channels), ioDataSize, outData);
    } else {
      // Only 'slay' in input or output scope gets here. The list is written into the caller's
      // bytes with mBuffers pointing just past the header, the layout totalChannels expects;
      // buffers carry channel counts only, with no data.
      std::vector<UInt32> channels;
      if (address.mScope == kAudioObjectPropertyScopeInput) {
        for (const DeviceStream& stream : inputStreams(device)) channels.push_back(stream.channels);
      } else {
        channels = device.outputStreamChannels;
      }
      auto* list = static_cast<AudioBufferList*>(outData);
      auto* buffers = reinterpret_cast<AudioBuffer*>(static_cast<std::byte*>(outData) +
                                                     sizeof(AudioBufferList));
      list->mNumberBuffers = static_cast<UInt32>(channels.size());
      list->mBuffers = buffers;
      for (std::size_t i = 0; i < channels.size(); ++i)
        buffers[i] = AudioBuffer{channels[i], 0, nullptr};
      // needed came from the same streams under the same lock, so it is exactly the bytes just
      // written.
      ioDataSize = needed;
    }
    return kAudioHardwareNoError;
  }
  // Everything else propertySize accepted is a process, so at() finds it.
  const Process& process = processes.at(objectID);
  if (selector == kAudioProcessPropertyPID) {
    writeValue(process.pid, ioDataSize, outData);
  } else if (selector == kAudioProcessPropertyBundleID) {
    writeValue(process.bundleID ? intern(*process.bundleID) : CFStringRef{nullptr}, ioDataSize,
               outData);
  } else if (selector == kAudioProcessPropertyIsRunningInput) {
    // Booleans read as a 32-bit 0 or 1.
    writeValue(UInt32{process.runningInput}, ioDataSize, outData);
  } else {
    // Read from the atomic the running voices share, so it reflects setProcessRunningOutput at
    // once.
    writeValue(UInt32{process.runningOutput->load()}, ioDataSize, outData);
  }
  return kAudioHardwareNoError;
}

// ---- Signals.

SimulatedAudioHardware::Signal SimulatedAudioHardware::tone(double frequencyHz, float amplitude) {
  // Every channel of a frame gets the same value. Example: 1000 Hz at 48000 Hz, frame 12: 12000
  // mod 48000 is 12000, a quarter cycle, so the value is amplitude × sin(π/2) = amplitude.
  return [frequencyHz, amplitude](float* out, UInt32 frames, UInt32 channels, Float64 sampleRate,
                                  std::uint64_t firstFrame) {
    for (UInt32 i = 0; i < frames; ++i) {
      // Whole periods are taken off before the sine, so a long run keeps its precision.
      const double cycles =
          std::fmod(double(firstFrame + i) * frequencyHz, sampleRate) / sampleRate;
      const float value = amplitude * float(std::sin(2.0 * std::numbers::pi * cycles));
      for (UInt32 c = 0; c < channels; ++c) out[std::size_t{i} * channels + c] = value;
    }
  };
}

SimulatedAudioHardware::Signal SimulatedAudioHardware::silence() { return constant(0.0f); }

// Fills every channel of every frame; position and rate are ignored.
SimulatedAudioHardware::Signal SimulatedAudioHardware::constant(float value) {
  return [value](float* out, UInt32 frames, UInt32 channels, Float64, std::uint64_t) {
    std::fill(out, out + std::size_t{frames} * channels, value);
  };
}

// The recording sits behind a shared_ptr, so copying the signal into a plan does not copy its
// samples. Without loop it plays once and then gives silence; with loop the index wraps, so a
// 4-sample recording at frame 6 plays sample 2. An empty recording is always silent.
SimulatedAudioHardware::Signal SimulatedAudioHardware::samples(std::vector<float> mono, bool loop) {
  auto recording = std::make_shared<const std::vector<float>>(std::move(mono));
  return [recording, loop](float* out, UInt32 frames, UInt32 channels, Float64,
                           std::uint64_t firstFrame) {
    const std::size_t length = recording->size();
    for (UInt32 i = 0; i < frames; ++i) {
      std::uint64_t index = firstFrame + i;
      if (loop && length > 0) index %= length;
      const float value = index < length ? (*recording)[index] : 0.0f;
      for (UInt32 c = 0; c < channels; ++c) out[std::size_t{i} * channels + c] = value;
    }
  };
}

// ---- Installation.

SimulatedAudioHardware::Installation::Installation(SimulatedAudioHardware& hardware)
    : previous_(installedHardware.exchange(&hardware)) {}

// Puts back whatever was installed before this one, so installations nest when destroyed in
// reverse order.
SimulatedAudioHardware::Installation::~Installation() { installedHardware.store(previous_); }

// An installed hardware wins; otherwise a fallback with two silent devices, set as the default
// output and input, is built once on first use.
SimulatedAudioHardware& SimulatedAudioHardware::current() {
  if (SimulatedAudioHardware* installed = installedHardware.load()) return *installed;
  // Initialisation of a function-local static runs once even when several threads call current()
  // at the same time.
  static SimulatedAudioHardware* const fallback = [] {
    // Never destroyed: IO threads of a default device may outlive static destruction order.
    auto* hardware = new SimulatedAudioHardware;  // NOLINT: a process-lifetime singleton
    const AudioObjectID speakers =
        hardware->addDevice({"simulated-speakers", "Speakers", {}, {2}, 48000, silence()});
    const AudioObjectID microphone =
        hardware->addDevice({"simulated-microphone", "Microphone", {1}, {}, 48000, silence()});
    hardware->setDefaultOutputDevice(speakers);
    hardware->setDefaultInputDevice(microphone);
    return hardware;
  }();
  return *fallback;
}

// ---- Building the system.

SimulatedAudioHardware::SimulatedAudioHardware() : impl_(std::make_unique<Impl>()) {}

// Takes every started thread out under the mutex and joins them after releasing it, so a block in
// the middle of a hardware call can finish it first.
SimulatedAudioHardware::~SimulatedAudioHardware() {
  std::vector<std::shared_ptr<IOThread>> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& [id, proc] : impl_->procs) {
      if (proc.thread) threads.push_back(std::move(proc.thread));
    }
  }
  for (const auto& thread : threads) thread->stop();
}

AudioObjectID SimulatedAudioHardware::addDevice(DeviceSpec spec) {
  std::lock_guard lock(impl_->mutex);
  const AudioObjectID id = impl_->newObjectID();
  Device device;
  device.uid = std::move(spec.uid);
  device.name = std::move(spec.name);
  device.inputStreamChannels = std::move(spec.inputStreamChannels);
  device.outputStreamChannels = std::move(spec.outputStreamChannels);
  device.sampleRate = spec.sampleRate;
  // A missing signal becomes silence, so render never calls an empty function.
  device.input = spec.input ? std::move(spec.input) : silence();
  impl_->devices.emplace(id, std::move(device));
  return id;
}

AudioObjectID SimulatedAudioHardware::addProcess(ProcessSpec spec) {
  std::lock_guard lock(impl_->mutex);
  const AudioObjectID id = impl_->newObjectID();
  Process process;
  process.pid = spec.pid;
  process.bundleID = std::move(spec.bundleID);
  process.runningInput = spec.runningInput;
  process.runningOutput->store(spec.runningOutput);
  // As for devices, a process without an output signal renders silence.
  process.output = spec.output ? std::move(spec.output) : silence();
  impl_->processes.emplace(id, std::move(process));
  return id;
}

// Drops a device or process and clears it as a default; taps, aggregates naming it and IO procs on
// it stay, so a later start on a removed device answers kAudioHardwareBadDeviceError while a
// running thread goes on with its plan.
void SimulatedAudioHardware::removeObject(AudioObjectID objectID) {
  std::lock_guard lock(impl_->mutex);
  impl_->devices.erase(objectID);
  impl_->processes.erase(objectID);
  if (impl_->defaultInput == objectID) impl_->defaultInput = 0;
  if (impl_->defaultOutput == objectID) impl_->defaultOutput = 0;
}

void SimulatedAudioHardware::setDefaultInputDevice(AudioObjectID deviceID) {
  std::lock_guard lock(impl_->mutex);
  // Not checked against existing devices; the id is reported as given.
  impl_->defaultInput = deviceID;
}

void SimulatedAudioHardware::setDefaultOutputDevice(AudioObjectID deviceID) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultOutput = deviceID;
}

void SimulatedAudioHardware::setProcessRunningInput(AudioObjectID processID, bool running) {
  std::lock_guard lock(impl_->mutex);
  if (auto found = impl_->processes.find(processID); found != impl_->processes.end())
    found->second.runningInput = running;
}

void SimulatedAudioHardware::setProcessRunningOutput(AudioObjectID processID, bool running) {
  std::lock_guard lock(impl_->mutex);
  if (auto found = impl_->processes.find(processID); found != impl_->processes.end()) {
    // Stored in the atomic, so running IO threads pick it up on a later cycle.
    found->second.runningOutput->store(running);
  }
}

// ---- Permission and faults.

void SimulatedAudioHardware::setSystemAudioPermitted(bool permitted, OSStatus deniedStatus) {
  std::lock_guard lock(impl_->mutex);
  impl_->systemAudioPermitted = permitted;
  // The status createProcessTap answers while permission is off.
  impl_->deniedStatus = deniedStatus;
}

void SimulatedAudioHardware::failNext(Call call, OSStatus status, int times) {
  std::lock_guard lock(impl_->mutex);
  auto& queue = impl_->scriptedFailures[call];
  // Appends behind statuses already queued; a count of zero or less adds none.
  queue.insert(queue.end(), static_cast<std::size_t>(std::max(times, 0)), status);
}

void SimulatedAudioHardware::succeedWithoutObject(Call call) {
  std::lock_guard lock(impl_->mutex);
  // A set, so repeated calls before it is used up still give one success without object.
  impl_->withoutObject.insert(call);
}

void SimulatedAudioHardware::failProperty(AudioObjectID objectID,
                                          AudioObjectPropertySelector selector, OSStatus status,
                                          bool sizeQueryOnly) {
  std::lock_guard lock(impl_->mutex);
  // Replaces any fault already set for that pair; calls never consume it.
  impl_->propertyFaults[{objectID, selector}] = PropertyFault{status, sizeQueryOnly};
}

void SimulatedAudioHardware::returnNullString(AudioObjectID objectID,
                                              AudioObjectPropertySelector selector) {
  std::lock_guard lock(impl_->mutex);
  impl_->nullStrings.insert({objectID, selector});
}

void SimulatedAudioHardware::shrinkListAfterSizeQuery(AudioObjectPropertySelector selector,
                                                      std::size_t keep) {
  std::lock_guard lock(impl_->mutex);
  // Starts unarmed: only a size query of the selector arms it, modelling a list that shrinks
  // between the size query and the read.
  impl_->shrinks[selector] = ListShrink{keep, false};
}

void SimulatedAudioHardware::overrideInputStreamFormat(
    AudioObjectID deviceID, const AudioStreamBasicDescription& description) {
  std::lock_guard lock(impl_->mutex);
  // Ignored for an unknown id; the IO format is unchanged, only the 'sfmt' input read is replaced.
  if (Device* device = impl_->device(deviceID)) device->inputFormatOverride = description;
}

void SimulatedAudioHardware::overrideBufferShapes(AudioObjectID deviceID,
                                                  std::vector<BufferShape> shapes) {
  std::lock_guard lock(impl_->mutex);
  // Read when a proc starts, so threads already running keep their old shapes.
  if (Device* device = impl_->device(deviceID)) device->bufferShapes = std::move(shapes);
}

void SimulatedAudioHardware::setAggregateStreamOrder(AggregateStreamOrder order) {
  std::lock_guard lock(impl_->mutex);
  // Changes the order for reads and later starts; running threads keep theirs.
  impl_->streamOrder = order;
}

// ---- IO scheduling.

void SimulatedAudioHardware::setClock(Clock clock) {
  std::lock_guard lock(impl_->mutex);
  // Read when a proc starts, so a running thread keeps the clock it began with.
  impl_->clock = clock;
}

void SimulatedAudioHardware::setFramesPerCycle(UInt32 frames) {
  std::lock_guard lock(impl_->mutex);
  // At least one frame per cycle, as the real-time period and per-stream storage both scale with
  // it.
  impl_->framesPerCycle = std::max<UInt32>(frames, 1);
}

// Copies the device's started threads under the mutex and drives them outside it, since their
// blocks may call back into the hardware. Each thread runs the cycles itself, one after another;
// the result is the most any one completed, 0 when none is started.
int SimulatedAudioHardware::runCycles(AudioObjectID deviceID, int cycles) {
  std::vector<std::shared_ptr<IOThread>> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (const auto& [id, proc] : impl_->procs) {
      if (proc.device == deviceID && proc.thread) threads.push_back(proc.thread);
    }
  }
  int ran = 0;
  for (const auto& thread : threads) ran = std::max(ran, thread->runCycles(cycles));
  return ran;
}

// ---- Introspection.

bool SimulatedAudioHardware::isAlive(AudioObjectID objectID) const {
  std::lock_guard lock(impl_->mutex);
  // The system object always counts as alive.
  return objectID == kAudioObjectSystemObject || impl_->devices.count(objectID) > 0 ||
         impl_->processes.count(objectID) > 0 || impl_->taps.count(objectID) > 0;
}

int SimulatedAudioHardware::liveTaps() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->taps.size());
}

int SimulatedAudioHardware::liveAggregateDevices() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(
      std::count_if(impl_->devices.begin(), impl_->devices.end(),
                    [](const auto& entry) { return entry.second.isAggregate; }));
}

int SimulatedAudioHardware::liveIOProcs() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->procs.size());
}

// A thread counts only while its run loop has not exited.
int SimulatedAudioHardware::runningIOThreads() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(std::count_if(
      impl_->procs.begin(), impl_->procs.end(),
      [](const auto& entry) { return entry.second.thread && entry.second.thread->running(); }));
}

std::vector<CATapDescription> SimulatedAudioHardware::tapDescriptions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tapHistory;
}

std::vector<CFDictionary> SimulatedAudioHardware::aggregateDescriptions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->aggregateHistory;
}

std::vector<SimulatedAudioHardware::CallRecord> SimulatedAudioHardware::calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->calls;
}

int SimulatedAudioHardware::aggregatesDestroyedWithLiveIOProcs() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->aggregatesDestroyedWithLiveIOProcs;
}

int SimulatedAudioHardware::tapsDestroyedWhileAggregated() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->tapsDestroyedWhileAggregated;
}

// Muted when any tap covering the process mutes outright, or mutes when tapped and some device
// with a started proc lists that tap. Example: a mutedWhenTapped tap in an aggregate whose procs
// are all stopped leaves the process audible.
bool SimulatedAudioHardware::isProcessMuted(AudioObjectID processID) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& [tapID, tap] : impl_->taps) {
    if (!tap.description.taps(processID)) continue;
    if (tap.description.muteBehavior == CATapMuteBehavior::muted) return true;
    if (tap.description.muteBehavior != CATapMuteBehavior::mutedWhenTapped) continue;
    for (const auto& [deviceID, device] : impl_->devices) {
      const bool usesTap =
          std::find(device.taps.begin(), device.taps.end(), tapID) != device.taps.end();
      if (usesTap && impl_->deviceIsRunning(deviceID)) return true;
    }
  }
  return false;
}

std::uint64_t SimulatedAudioHardware::cyclesRun(AudioObjectID deviceID) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->devices.find(deviceID);
  // 0 for an unknown or removed device, even though threads started on a removed device may still
  // be counting.
  return found == impl_->devices.end() ? 0 : found->second.cycles->load();
}

// ---- The hardware calls.

OSStatus SimulatedAudioHardware::getPropertyDataSize(AudioObjectID objectID,
                                                     const AudioObjectPropertyAddress& address,
                                                     UInt32& outDataSize) {
  // Order: scripted failure, then a fault on the property (size-query-only faults included), then
  // the real answer. outDataSize is written only on success, and success arms any shrink for the
  // selector whatever the object.
  std::lock_guard lock(impl_->mutex);
  if (auto failure = impl_->scriptedFailure(Call::getPropertyDataSize)) {
    return impl_->record(Call::getPropertyDataSize, objectID, *failure);
  }
  if (auto fault = impl_->propertyFaults.find({objectID, address.mSelector});
      fault != impl_->propertyFaults.end()) {
    return impl_->record(Call::getPropertyDataSize, objectID, fault->second.status);
  }
  UInt32 size = 0;
  const OSStatus status = impl_->propertySize(objectID, address, size);
  if (status == kAudioHardwareNoError) {
    outDataSize = size;
    if (auto shrink = impl_->shrinks.find(address.mSelector); shrink != impl_->shrinks.end())
      shrink->second.armed = true;
  }
  return impl_->record(Call::getPropertyDataSize, objectID, status);
}

OSStatus SimulatedAudioHardware::getPropertyData(AudioObjectID objectID,
                                                 const AudioObjectPropertyAddress& address,
                                                 UInt32& ioDataSize, void* outData) {
  std::lock_guard lock(impl_->mutex);
  if (auto failure = impl_->scriptedFailure(Call::getPropertyData)) {
    return impl_->record(Call::getPropertyData, objectID, *failure);
  }
  if (auto fault = impl_->propertyFaults.find({objectID, address.mSelector});
      fault != impl_->propertyFaults.end() && !fault->second.sizeQueryOnly) {
    return impl_->record(Call::getPropertyData, objectID, fault->second.status);
  }
  return impl_->record(Call::getPropertyData, objectID,
                       impl_->propertyData(objectID, address, ioDataSize, outData));
}

OSStatus SimulatedAudioHardware::createProcessTap(const CATapDescription& description,
                                                  AudioObjectID& outTapID) {
  std::lock_guard lock(impl_->mutex);
  if (auto failure = impl_->scriptedFailure(Call::createProcessTap)) {
    return impl_->record(Call::createProcessTap, 0, *failure);
  }
  // Permission is checked before the process list.
  if (!impl_->systemAudioPermitted)
    return impl_->record(Call::createProcessTap, 0, impl_->deniedStatus);
  // Every listed process must exist, even for a global tap whose list excludes; outTapID is
  // written only on success.
  for (AudioObjectID process : description.processes) {
    if (impl_->processes.count(process) == 0)
      return impl_->record(Call::createProcessTap, 0, kAudioHardwareBadObjectError);
  }
  // Reports success with id 0 and creates nothing, so no tap or history entry is made.
  if (impl_->takeWithoutObject(Call::createProcessTap)) {
    outTapID = 0;
    return impl_->record(Call::createProcessTap, 0, kAudioHardwareNoError);
  }
  const AudioObjectID id = impl_->newObjectID();
  // Two descriptions with the same uuid give taps with the same uid, and tapWithUID then finds the
  // lower id.
  impl_->taps.emplace(id, Tap{description, description.uuid.uuidString()});
  impl_->tapHistory.push_back(description);
  outTapID = id;
  return impl_->record(Call::createProcessTap, id, kAudioHardwareNoError);
}

// Erases first, then counts the destroy if an aggregate still names the id; that aggregate keeps
// the id and renders a silent stereo stream for it.
OSStatus SimulatedAudioHardware::destroyProcessTap(AudioObjectID tapID) {
  std::lock_guard lock(impl_->mutex);
  if (auto failure = impl_->scriptedFailure(Call::destroyProcessTap)) {
    return impl_->record(Call::destroyProcessTap, tapID, *failure);
  }
  if (impl_->taps.erase(tapID) == 0)
    return impl_->record(Call::destroyProcessTap, tapID, kAudioHardwareBadObjectError);
  if (impl_->tapIsAggregated(tapID)) ++impl_->tapsDestroyedWhileAggregated;
  return impl_->record(Call::destroyProcessTap, tapID, kAudioHardwareNoError);
}

// Checks everything before creating anything, so a failure leaves no device: the uid must be
// present, non-empty and unused by any device, and every tap or sub-device entry must name a live
// tap or a non-aggregate device.
OSStatus SimulatedAudioHardware::createAggregateDevice(const CFDictionary& description,
                                                       AudioObjectID& outDeviceID) {
  std::lock_guard lock(impl_->mutex);
  const auto fail = [&](OSStatus status) {
    return impl_->record(Call::createAggregateDevice, 0, status);
  };
  if (auto failure = impl_->scriptedFailure(Call::createAggregateDevice)) return fail(*failure);
  const std::optional<std::string> uid = description.string(kAudioAggregateDeviceUIDKey);
  if (!uid || uid->empty() || impl_->deviceWithUID(*uid, false))
    return fail(kAudioHardwareIllegalOperationError);

  Device device;
  device.isAggregate = true;
  device.uid = *uid;
  device.name = description.string(kAudioAggregateDeviceNameKey).value_or("");
  device.isPrivate = description.boolean(kAudioAggregateDeviceIsPrivateKey).value_or(false);
  // A missing list counts as empty; an entry that is not a dictionary or has no text uid fails the
  // whole description.
  const auto entryUIDs = [](const CFArray* list) -> std::optional<std::vector<std::string>> {
    std::vector<std::string> uids;
    if (list == nullptr) return uids;
    for (const CFValue& entry : *list) {
      const auto* dictionary = std::get_if<CFDictionary>(&entry.value);
      const std::optional<std::string> entryUID =
          dictionary ? dictionary->string("uid") : std::nullopt;
      if (!entryUID) return std::nullopt;
      uids.push_back(*entryUID);
    }
    return uids;
  };
  const auto tapUIDs = entryUIDs(description.array(kAudioAggregateDeviceTapListKey));
  const auto subDeviceUIDs = entryUIDs(description.array(kAudioAggregateDeviceSubDeviceListKey));
  if (!tapUIDs || !subDeviceUIDs) return fail(kAudioHardwareIllegalOperationError);
  for (const std::string& tapUID : *tapUIDs) {
    const std::optional<AudioObjectID> tap = impl_->tapWithUID(tapUID);
    if (!tap) return fail(kAudioHardwareBadObjectError);
    device.taps.push_back(*tap);
  }
  for (const std::string& subDeviceUID : *subDeviceUIDs) {
    const std::optional<AudioObjectID> sub = impl_->deviceWithUID(subDeviceUID, true);
    if (!sub) return fail(kAudioHardwareBadObjectError);
    device.subDevices.push_back(*sub);
  }
  // Without a main sub-device the rate is 48000 Hz; with one the aggregate takes its rate, and the
  // main device need not be among the listed sub-devices.
  device.sampleRate = kRateWithoutMainDevice;
  if (const std::optional<std::string> mainUID =
          description.string(kAudioAggregateDeviceMainSubDeviceKey)) {
    const std::optional<AudioObjectID> main = impl_->deviceWithUID(*mainUID, true);
    if (!main) return fail(kAudioHardwareBadObjectError);
    // at() finds it, since deviceWithUID just returned its id.
    device.sampleRate = impl_->devices.at(*main).sampleRate;
  }
  if (impl_->takeWithoutObject(Call::createAggregateDevice)) {
    outDeviceID = 0;
    return impl_->record(Call::createAggregateDevice, 0, kAudioHardwareNoError);
  }
  const AudioObjectID id = impl_->newObjectID();
  impl_->devices.emplace(id, std::move(device));
  // History keeps the description as given, including keys this simulator does not read.
  impl_->aggregateHistory.push_back(description);
  outDeviceID = id;
  return impl_->record(Call::createAggregateDevice, id, kAudioHardwareNoError);
}

OSStatus SimulatedAudioHardware::destroyAggregateDevice(AudioObjectID deviceID) {
  std::vector<std::shared_ptr<IOThread>> stopped;
  OSStatus status = kAudioHardwareNoError;
  {
    std::lock_guard lock(impl_->mutex);
    if (auto failure = impl_->scriptedFailure(Call::destroyAggregateDevice)) {
      return impl_->record(Call::destroyAggregateDevice, deviceID, *failure);
    }
    const Device* device = impl_->device(deviceID);
    // Only aggregates can be destroyed here; a physical device id answers
    // kAudioHardwareBadObjectError.
    if (device == nullptr || !device->isAggregate) {
      return impl_->record(Call::destroyAggregateDevice, deviceID, kAudioHardwareBadObjectError);
    }
    if (impl_->calledFromIOThreadOf(deviceID)) {
      return impl_->record(Call::destroyAggregateDevice, deviceID,
                           kAudioHardwareIllegalOperationError);
    }
    // The hardware takes the device's IO procs with it; a caller that left any registered destroyed
    // out of order.
    bool hadProcs = false;
    // Erases every proc of the device, started or not, and collects their threads to be joined
    // after the mutex is released.
    for (auto proc = impl_->procs.begin(); proc != impl_->procs.end();) {
      if (proc->second.device != deviceID) {
        ++proc;
        continue;
      }
      hadProcs = true;
      if (proc->second.thread) stopped.push_back(std::move(proc->second.thread));
      proc = impl_->procs.erase(proc);
    }
    if (hadProcs) ++impl_->aggregatesDestroyedWithLiveIOProcs;
    impl_->devices.erase(deviceID);
    status = impl_->record(Call::destroyAggregateDevice, deviceID, kAudioHardwareNoError);
  }
  // Joined outside the lock, for the same reason as in deviceStop.
  for (const auto& thread : stopped) thread->stop();
  return status;
}

OSStatus SimulatedAudioHardware::createIOProc(AudioDeviceIOProcID& outIOProcID,
                                              AudioObjectID deviceID, AudioDeviceIOBlock block) {
  std::lock_guard lock(impl_->mutex);
  if (auto failure = impl_->scriptedFailure(Call::createIOProc))
    return impl_->record(Call::createIOProc, deviceID, *failure);
  if (impl_->device(deviceID) == nullptr)
    return impl_->record(Call::createIOProc, deviceID, kAudioHardwareBadDeviceError);
  if (impl_->takeWithoutObject(Call::createIOProc)) {
    outIOProcID = 0;
    return impl_->record(Call::createIOProc, deviceID, kAudioHardwareNoError);
  }
  // Proc ids have their own sequence, separate from object ids.
  const AudioDeviceIOProcID id = impl_->nextProcID++;
  impl_->procs.emplace(id, IOProc{deviceID, std::move(block), nullptr});
  outIOProcID = id;
  return impl_->record(Call::createIOProc, deviceID, kAudioHardwareNoError);
}

OSStatus SimulatedAudioHardware::destroyIOProc(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::shared_ptr<IOThread> stopped;
  OSStatus status = kAudioHardwareNoError;
  {
    std::lock_guard lock(impl_->mutex);
    if (auto failure = impl_->scriptedFailure(Call::destroyIOProc))
      return impl_->record(Call::destroyIOProc, deviceID, *failure);
    auto proc = impl_->procs.find(procID);
    // A proc registered on another device answers kAudioHardwareBadObjectError here, where
    // deviceStart and deviceStop answer kAudioHardwareIllegalOperationError.
    if (proc == impl_->procs.end() || proc->second.device != deviceID) {
      return impl_->record(Call::destroyIOProc, deviceID, kAudioHardwareBadObjectError);
    }
    if (impl_->calledFromIOThreadOf(deviceID)) {
      return impl_->record(Call::destroyIOProc, deviceID, kAudioHardwareIllegalOperationError);
    }
    stopped = std::move(proc->second.thread);
    impl_->procs.erase(proc);
    status = impl_->record(Call::destroyIOProc, deviceID, kAudioHardwareNoError);
  }
  // Joined after the mutex is released, so a block that is still calling into the hardware can
  // finish.
  if (stopped) stopped->stop();
  return status;
}

OSStatus SimulatedAudioHardware::deviceStart(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::lock_guard lock(impl_->mutex);
  if (auto failure = impl_->scriptedFailure(Call::deviceStart))
    return impl_->record(Call::deviceStart, deviceID, *failure);
  // The device is checked before the proc, so an unknown device answers
  // kAudioHardwareBadDeviceError whatever the proc id.
  const Device* device = impl_->device(deviceID);
  if (device == nullptr)
    return impl_->record(Call::deviceStart, deviceID, kAudioHardwareBadDeviceError);
  auto proc = impl_->procs.find(procID);
  if (proc == impl_->procs.end() || proc->second.device != deviceID) {
    return impl_->record(Call::deviceStart, deviceID, kAudioHardwareIllegalOperationError);
  }
  // A started proc keeps its running thread and plan, so starting it again changes nothing;
  // streams, voices, clock and frames per cycle are fixed here until a stop and a new start.
  if (!proc->second.thread) {
    // Everything the IO thread touches is allocated here, on the caller's thread.
    proc->second.thread =
        std::make_shared<IOThread>(impl_->renderPlan(*device), proc->second.block, impl_->clock,
                                   impl_->framesPerCycle, device->cycles);
  }
  return impl_->record(Call::deviceStart, deviceID, kAudioHardwareNoError);
}

OSStatus SimulatedAudioHardware::deviceStop(AudioObjectID deviceID, AudioDeviceIOProcID procID) {
  std::shared_ptr<IOThread> stopped;
  OSStatus status = kAudioHardwareNoError;
  {
    std::lock_guard lock(impl_->mutex);
    if (auto failure = impl_->scriptedFailure(Call::deviceStop))
      return impl_->record(Call::deviceStop, deviceID, *failure);
    if (impl_->device(deviceID) == nullptr)
      return impl_->record(Call::deviceStop, deviceID, kAudioHardwareBadDeviceError);
    auto proc = impl_->procs.find(procID);
    // Refused from inside any block of the device, as the join below would then wait for the
    // calling thread itself.
    if (proc == impl_->procs.end() || proc->second.device != deviceID ||
        impl_->calledFromIOThreadOf(deviceID)) {
      return impl_->record(Call::deviceStop, deviceID, kAudioHardwareIllegalOperationError);
    }
    // A proc that was never started has no thread: the stop succeeds, does nothing, and the proc
    // stays registered for a later start.
    stopped = std::move(proc->second.thread);
    status = impl_->record(Call::deviceStop, deviceID, kAudioHardwareNoError);
  }
  // Joined outside the lock: the block may still be reading the system through the hardware calls.
  if (stopped) stopped->stop();
  return status;
}

}  // namespace quorvane::coreaudio
