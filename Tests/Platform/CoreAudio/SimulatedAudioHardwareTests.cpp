/*
 * Exercises the simulated audio hardware behind the Core Audio free functions. It covers property
 * reads on devices and processes, process taps inside private aggregate devices, IO blocks driven
 * by a stepped or real-time clock, injected failures, and the counters that catch teardown out of
 * order. The fixture builds speakers, a microphone and two processes with constant signals, and
 * installs the hardware so the free functions reach it. IO tests call runCycles and read what the
 * block saw from a CycleLog. Only the IO thread writes the log, and it publishes each entry with a
 * release store that the test pairs with an acquire load.
 */
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/CoreAudio/AudioHardware.hpp"

namespace quorvane::coreaudio {
namespace {

using Hardware = SimulatedAudioHardware;

// Only the selector is set; scope and element keep the struct's defaults.
AudioObjectPropertyAddress global(AudioObjectPropertySelector selector) { return {selector}; }
// Stream configuration and stream format are read in this input scope.
AudioObjectPropertyAddress input(AudioObjectPropertySelector selector) {
  return {selector, kAudioObjectPropertyScopeInput};
}

// Returns nullopt both for a failing status and for a successful read of a null string. statusOut
// tells the two apart, as the null-name and no-name cases need.
std::optional<std::string> readString(AudioObjectID object, AudioObjectPropertySelector selector,
                                      OSStatus* statusOut = nullptr) {
  CFStringRef text = nullptr;
  UInt32 size = sizeof text;
  const OSStatus status = AudioObjectGetPropertyData(object, global(selector), size, &text);
  if (statusOut != nullptr) *statusOut = status;
  if (status != 0 || text == nullptr) return std::nullopt;
  return *text;
}

// Reads in two steps: first the size in bytes, then that many bytes. An 8-byte answer, for
// example, gives a two-id vector.
std::vector<AudioObjectID> readList(AudioObjectPropertySelector selector) {
  UInt32 size = 0;
  if (AudioObjectGetPropertyDataSize(kAudioObjectSystemObject, global(selector), size) != 0)
    return {};
  std::vector<AudioObjectID> ids(size / sizeof(AudioObjectID), 0);
  if (AudioObjectGetPropertyData(kAudioObjectSystemObject, global(selector), size, ids.data()) != 0)
    return {};
  // The data call writes back the byte count it filled. If the list shrank between the calls, only
  // the ids actually written are kept, and the vector never grows.
  ids.resize(std::min<std::size_t>(ids.size(), size / sizeof(AudioObjectID)));
  return ids;
}

// The sub-device list is set even when empty, so an aggregate without a microphone still names its
// tap. The main sub-device is added only when given.
CFDictionary aggregateOver(const std::string& tapUID, std::optional<std::string> microphoneUID,
                           std::optional<std::string> mainUID) {
  CFDictionary description{{kAudioAggregateDeviceNameKey, "Test Aggregate"},
                           {kAudioAggregateDeviceUIDKey, UUID::random().uuidString()},
                           {kAudioAggregateDeviceIsPrivateKey, true}};
  CFArray subDevices;
  if (microphoneUID)
    subDevices.push_back(CFDictionary{{kAudioSubDeviceUIDKey, *microphoneUID}, {"drift", 1}});
  description.set(kAudioAggregateDeviceSubDeviceListKey, subDevices);
  description.set(kAudioAggregateDeviceTapListKey,
                  CFArray{CFDictionary{{kAudioSubTapUIDKey, tapUID}, {"drift", true}}});
  if (mainUID) description.set(kAudioAggregateDeviceMainSubDeviceKey, *mainUID);
  return description;
}

// What the IO block saw, written only from the IO thread into storage sized in advance.
struct CycleLog {
  // Cycles past sixteen are dropped rather than logged, so the block never indexes past entries.
  static constexpr std::size_t kMaxCycles = 16;
  static constexpr std::size_t kMaxBuffers = 4;
  // The per-buffer arrays stop at four. A cycle's extra buffers still show in the buffers count,
  // but their details are not kept.
  struct Entry {
    UInt32 buffers = 0;
    std::array<UInt32, kMaxBuffers> channels{};
    std::array<UInt32, kMaxBuffers> bytes{};
    std::array<bool, kMaxBuffers> hasData{};
    std::array<float, kMaxBuffers> first{};  // first sample of each buffer
    std::array<float, kMaxBuffers> last{};   // last sample of each buffer
  };
  std::array<Entry, kMaxCycles> entries{};
  std::atomic<std::size_t> count{0};

  AudioDeviceIOBlock block() {
    return [this](const AudioBufferList& list) {
      // A relaxed load is enough because only the IO thread writes count. The release store below
      // makes the entry visible to the test's acquire load.
      const std::size_t index = count.load(std::memory_order_relaxed);
      if (index >= kMaxCycles) return;
      Entry& entry = entries[index];
      entry.buffers = list.mNumberBuffers;
      for (UInt32 b = 0; b < list.mNumberBuffers && b < kMaxBuffers; ++b) {
        const AudioBuffer& buffer = list.mBuffers[b];
        entry.channels[b] = buffer.mNumberChannels;
        entry.bytes[b] = buffer.mDataByteSize;
        entry.hasData[b] = buffer.mData != nullptr;
        // A buffer with no data, or with less than one float, leaves first and last at zero.
        if (buffer.mData == nullptr || buffer.mDataByteSize < sizeof(float)) continue;
        const auto* samples = static_cast<const float*>(buffer.mData);
        entry.first[b] = samples[0];
        // The last sample's index is bytes/4 - 1: a 2048-byte buffer gives sample 511.
        entry.last[b] = samples[buffer.mDataByteSize / sizeof(float) - 1];
      }
      count.store(index + 1, std::memory_order_release);
    };
  }
};

class SimulatedAudioHardwareTest : public ::testing::Test {
 protected:
  SimulatedAudioHardwareTest() {
    // On the stepped clock, cycles run only when the test calls runCycles, so each cycle's
    // contents are deterministic.
    hw.setClock(Hardware::Clock::stepped);
    // Speakers have no input stream and one two-channel output at 44100. The microphone has one
    // one-channel input at 48000 producing a constant 0.5, which the configuration test reads back
    // as 1 and 0 input channels.
    speakers = hw.addDevice({"speakers-uid", "Speakers", {}, {2}, 44100, Hardware::silence()});
    microphone = hw.addDevice({"mic-uid", "Mic", {1}, {}, 48000, Hardware::constant(0.5f)});
    // Process fields, as the property test reads them back: pid, bundle id, running input, running
    // output, then the signal it plays.
    callApp = hw.addProcess({4242, "com.example.call", false, true, Hardware::constant(0.25f)});
    musicApp = hw.addProcess({4343, std::nullopt, true, true, Hardware::constant(0.125f)});
    hw.setDefaultOutputDevice(speakers);
    hw.setDefaultInputDevice(microphone);
  }

  // A tap over the given processes inside a private aggregate device with the microphone.
  AudioObjectID makeAggregate(std::vector<AudioObjectID> processes, bool withMicrophone = true) {
    CATapDescription description = CATapDescription::stereoMixdownOfProcesses(std::move(processes));
    // Private, so the aggregate built over this tap stays out of the device list.
    description.isPrivate = true;
    AudioObjectID tap = 0;
    // These checks use EXPECT because gtest's ASSERT only works in functions that return void.
    EXPECT_EQ(AudioHardwareCreateProcessTap(description, tap), 0);
    AudioObjectID aggregate = 0;
    EXPECT_EQ(
        AudioHardwareCreateAggregateDevice(
            aggregateOver(description.uuid.uuidString(),
                          withMicrophone ? std::optional<std::string>("mic-uid") : std::nullopt,
                          "speakers-uid"),
            aggregate),
        0);
    return aggregate;
  }

  Hardware hw;
  // Declared after hw, so it is built after the hardware and destroyed before it.
  Hardware::Installation installation{hw};
  AudioObjectID speakers = 0;
  AudioObjectID microphone = 0;
  AudioObjectID callApp = 0;
  AudioObjectID musicApp = 0;
};

TEST_F(SimulatedAudioHardwareTest, ListsAreReadInTwoStepsAndMayShrinkBetweenThem) {
  EXPECT_EQ(readList(kAudioHardwarePropertyDevices),
            (std::vector<AudioObjectID>{speakers, microphone}));
  EXPECT_EQ(readList(kAudioHardwarePropertyProcessObjectList),
            (std::vector<AudioObjectID>{callApp, musicApp}));

  // Arranges for the process list to drop to one entry between the next size query and the data
  // read that follows it.
  hw.shrinkListAfterSizeQuery(kAudioHardwarePropertyProcessObjectList, 1);
  UInt32 size = 0;
  ASSERT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject,
                                           global(kAudioHardwarePropertyProcessObjectList), size),
            0);
  // Eight bytes are two 4-byte ids, measured before the shrink.
  EXPECT_EQ(size, 8u);
  std::vector<AudioObjectID> ids(2, 0);
  ASSERT_EQ(
      AudioObjectGetPropertyData(kAudioObjectSystemObject,
                                 global(kAudioHardwarePropertyProcessObjectList), size, ids.data()),
      0);
  EXPECT_EQ(size, 4u);
  // Only four bytes come back, so the second slot keeps its zero fill.
  EXPECT_EQ(ids, (std::vector<AudioObjectID>{callApp, 0}));

  // A private aggregate device is not listed to anyone.
  makeAggregate({callApp});
  EXPECT_EQ(readList(kAudioHardwarePropertyDevices).size(), 2u);
}

TEST_F(SimulatedAudioHardwareTest, FixedSizePropertiesAnswerWithValueOrStatus) {
  // The microphone's name read now succeeds with a null string: status 0 but no text.
  hw.returnNullString(microphone, kAudioObjectPropertyName);
  const AudioObjectID unnamed =
      hw.addDevice({"unnamed-uid", std::nullopt, {2}, {}, 48000, Hardware::silence()});
  struct Case {
    const char* name;
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    OSStatus status;
    std::optional<std::string> text;
  };
  const Case strings[] = {
      {"device UID", speakers, kAudioDevicePropertyDeviceUID, 0, "speakers-uid"},
      {"device name", speakers, kAudioObjectPropertyName, 0, "Speakers"},
      {"null name", microphone, kAudioObjectPropertyName, 0, std::nullopt},
      {"no name at all", unnamed, kAudioObjectPropertyName, kAudioHardwareUnknownPropertyError,
       std::nullopt},
      {"bundle id", callApp, kAudioProcessPropertyBundleID, 0, "com.example.call"},
      {"no bundle id", musicApp, kAudioProcessPropertyBundleID, 0, std::nullopt},
      {"unknown object", 999, kAudioDevicePropertyDeviceUID, kAudioHardwareBadObjectError,
       std::nullopt},
  };
  for (const Case& c : strings) {
    SCOPED_TRACE(c.name);
    OSStatus status = 0;
    EXPECT_EQ(readString(c.object, c.selector, &status), c.text);
    EXPECT_EQ(status, c.status);
  }

  struct Number {
    const char* name;
    AudioObjectID object;
    AudioObjectPropertySelector selector;
    std::uint32_t value;
  };
  const Number numbers[] = {
      {"default input", kAudioObjectSystemObject, kAudioHardwarePropertyDefaultInputDevice,
       microphone},
      {"default output", kAudioObjectSystemObject, kAudioHardwarePropertyDefaultOutputDevice,
       speakers},
      {"pid", callApp, kAudioProcessPropertyPID, 4242},
      {"running input", musicApp, kAudioProcessPropertyIsRunningInput, 1},
      {"not running input", callApp, kAudioProcessPropertyIsRunningInput, 0},
      {"running output", callApp, kAudioProcessPropertyIsRunningOutput, 1},
  };
  for (const Number& c : numbers) {
    SCOPED_TRACE(c.name);
    // The all-ones fill shows that a read really wrote its value, including the zero expected for
    // callApp's running input.
    std::uint32_t value = 0xFFFFFFFF;
    UInt32 size = sizeof value;
    EXPECT_EQ(AudioObjectGetPropertyData(c.object, global(c.selector), size, &value), 0);
    EXPECT_EQ(value, c.value);
  }

  // A 2-byte buffer for a 4-byte pid is refused with a size error rather than filled with a
  // truncated value.
  std::uint16_t tooSmall = 0;
  UInt32 size = sizeof tooSmall;
  EXPECT_EQ(AudioObjectGetPropertyData(callApp, global(kAudioProcessPropertyPID), size, &tooSmall),
            kAudioHardwareBadPropertySizeError);
}

TEST_F(SimulatedAudioHardwareTest, StreamConfigurationAndFormatDescribeTheInputStreams) {
  const auto inputChannels = [](AudioObjectID device) -> std::optional<UInt32> {
    UInt32 size = 0;
    if (AudioObjectGetPropertyDataSize(device, input(kAudioDevicePropertyStreamConfiguration),
                                       size) != 0)
      return {};
    // Storage is rounded up to whole 8-byte words so the AudioBufferList cast below is aligned. A
    // 20-byte answer, for example, takes 3 words.
    std::vector<std::uint64_t> storage((size + 7) / 8, 0);
    if (AudioObjectGetPropertyData(device, input(kAudioDevicePropertyStreamConfiguration), size,
                                   storage.data()) != 0) {
      return {};
    }
    const auto* list = reinterpret_cast<const AudioBufferList*>(storage.data());
    UInt32 total = 0;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) total += list->mBuffers[i].mNumberChannels;
    return total;
  };
  EXPECT_EQ(inputChannels(microphone), 1u);
  EXPECT_EQ(inputChannels(speakers), 0u);

  const AudioObjectID aggregate = makeAggregate({callApp});
  // Three channels: two from the stereo tap plus the microphone's one.
  EXPECT_EQ(inputChannels(aggregate), 3u);
  AudioStreamBasicDescription format;
  UInt32 size = sizeof format;
  ASSERT_EQ(
      AudioObjectGetPropertyData(aggregate, input(kAudioDevicePropertyStreamFormat), size, &format),
      0);
  EXPECT_EQ(format,
            float32InterleavedDescription(44100, 2));  // the tap first, at the main device's rate

  // With sub-devices first, the first input stream is the one-channel microphone, so the format
  // read now reports 1 channel.
  hw.setAggregateStreamOrder(Hardware::AggregateStreamOrder::subDevicesFirst);
  ASSERT_EQ(
      AudioObjectGetPropertyData(aggregate, input(kAudioDevicePropertyStreamFormat), size, &format),
      0);
  EXPECT_EQ(format.mChannelsPerFrame, 1u);
}

TEST_F(SimulatedAudioHardwareTest, AggregateDescriptionMustNameLiveObjects) {
  CATapDescription description = CATapDescription::stereoMixdownOfProcesses({callApp});
  AudioObjectID tap = 0;
  ASSERT_EQ(AudioHardwareCreateProcessTap(description, tap), 0);
  const std::string tapUID = description.uuid.uuidString();
  struct Case {
    const char* name;
    CFDictionary description;
    OSStatus status;
  };
  // Any UID that names no live tap or device gives a bad-object error. A description without a UID
  // is an illegal operation. Microphone and main device may both be left out.
  const Case cases[] = {
      {"unknown tap", aggregateOver(UUID::random().uuidString(), "mic-uid", "speakers-uid"),
       kAudioHardwareBadObjectError},
      {"unknown microphone", aggregateOver(tapUID, "no-such-mic", "speakers-uid"),
       kAudioHardwareBadObjectError},
      {"unknown main device", aggregateOver(tapUID, "mic-uid", "no-such-output"),
       kAudioHardwareBadObjectError},
      {"no uid", CFDictionary{{kAudioAggregateDeviceNameKey, "x"}},
       kAudioHardwareIllegalOperationError},
      {"complete", aggregateOver(tapUID, "mic-uid", "speakers-uid"), 0},
      {"no microphone and no main device", aggregateOver(tapUID, std::nullopt, std::nullopt), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioObjectID aggregate = 0;
    EXPECT_EQ(AudioHardwareCreateAggregateDevice(c.description, aggregate), c.status);
    // The aggregate id is written only on success and stays 0 on failure.
    EXPECT_EQ(aggregate != 0, c.status == 0);
  }
  // Two aggregates are live, one from each successful case, and the last description stored is the
  // last success, cases[5].
  EXPECT_EQ(hw.liveAggregateDevices(), 2);
  EXPECT_EQ(hw.aggregateDescriptions().back(), cases[5].description);
}

TEST_F(SimulatedAudioHardwareTest, InjectedStatusesFailTheNextCallsOnly) {
  // Injected statuses are consumed in order: tap creation fails once, and the size query fails
  // twice before answering normally.
  hw.failNext(Hardware::Call::createProcessTap, kAudio_UnimplementedError);
  hw.failNext(Hardware::Call::getPropertyDataSize, kAudio_ParamError, 2);
  AudioObjectID tap = 0;
  EXPECT_EQ(
      AudioHardwareCreateProcessTap(CATapDescription::stereoMixdownOfProcesses({callApp}), tap),
      kAudio_UnimplementedError);
  // A failed creation leaves the output id untouched at 0.
  EXPECT_EQ(tap, 0u);
  UInt32 size = 0;
  EXPECT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject,
                                           global(kAudioHardwarePropertyDevices), size),
            kAudio_ParamError);
  EXPECT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject,
                                           global(kAudioHardwarePropertyDevices), size),
            kAudio_ParamError);
  EXPECT_EQ(AudioObjectGetPropertyDataSize(kAudioObjectSystemObject,
                                           global(kAudioHardwarePropertyDevices), size),
            0);
  EXPECT_EQ(
      AudioHardwareCreateProcessTap(CATapDescription::stereoMixdownOfProcesses({callApp}), tap), 0);
  EXPECT_NE(tap, 0u);

  // The next IO proc creation reports success but hands back id 0 and registers no proc. The id is
  // preset to 99 to show it was overwritten.
  hw.succeedWithoutObject(Hardware::Call::createIOProc);
  AudioDeviceIOProcID proc = 99;
  EXPECT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, microphone, [](const AudioBufferList&) {}), 0);
  EXPECT_EQ(proc, 0u);
  EXPECT_EQ(hw.liveIOProcs(), 0);

  // From here on, the microphone's stream configuration fails with the given status, and the size
  // query below shows it.
  hw.failProperty(microphone, kAudioDevicePropertyStreamConfiguration,
                  kAudioHardwareUnspecifiedError, true);
  EXPECT_EQ(AudioObjectGetPropertyDataSize(microphone,
                                           input(kAudioDevicePropertyStreamConfiguration), size),
            kAudioHardwareUnspecifiedError);

  // Every call is recorded with its object and status. The first is the tap creation that failed,
  // so its object is 0.
  const std::vector<Hardware::CallRecord> calls = hw.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(),
            (Hardware::CallRecord{Hardware::Call::createProcessTap, 0, kAudio_UnimplementedError}));
}

TEST_F(SimulatedAudioHardwareTest, DeniedSystemAudioRefusesEveryTap) {
  // While system audio is denied, even a global tap excluding nothing fails with the chosen
  // status. Permitting it again lets the same request succeed.
  hw.setSystemAudioPermitted(false, kAudioHardwareIllegalOperationError);
  AudioObjectID tap = 0;
  EXPECT_EQ(
      AudioHardwareCreateProcessTap(CATapDescription::stereoGlobalTapButExcludeProcesses({}), tap),
      kAudioHardwareIllegalOperationError);
  EXPECT_EQ(tap, 0u);
  hw.setSystemAudioPermitted(true);
  EXPECT_EQ(
      AudioHardwareCreateProcessTap(CATapDescription::stereoGlobalTapButExcludeProcesses({}), tap),
      0);
}

TEST_F(SimulatedAudioHardwareTest, SteppedCyclesDeliverTheTappedProcessesAndTheMicrophone) {
  // At 256 frames, the stereo tap buffer is 256*2*4 = 2048 bytes and the mono microphone buffer
  // 256*4 = 1024.
  hw.setFramesPerCycle(256);
  // With musicApp's 0.125 left out, the mixdown carries only callApp's 0.25, which is exactly what
  // every cycle checks.
  hw.setProcessRunningOutput(musicApp, false);  // a silent application contributes nothing
  const AudioObjectID aggregate = makeAggregate({callApp, musicApp});
  CycleLog log;
  AudioDeviceIOProcID proc = 0;
  ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, aggregate, log.block()), 0);
  ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
  // runCycles returns how many cycles actually ran: three while started, none after stop.
  EXPECT_EQ(hw.runCycles(aggregate, 3), 3);
  EXPECT_EQ(AudioDeviceStop(aggregate, proc), 0);
  EXPECT_EQ(hw.runCycles(aggregate, 1), 0);

  ASSERT_EQ(log.count.load(std::memory_order_acquire), 3u);
  EXPECT_EQ(hw.cyclesRun(aggregate), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const CycleLog::Entry& entry = log.entries[i];
    // The tap's stream comes first and the microphone's second, the default aggregate order.
    ASSERT_EQ(entry.buffers, 2u);
    EXPECT_EQ(entry.channels[0], 2u);
    EXPECT_EQ(entry.bytes[0], 256u * 2 * 4);
    EXPECT_EQ(entry.first[0], 0.25f);
    EXPECT_EQ(entry.last[0], 0.25f);
    EXPECT_EQ(entry.channels[1], 1u);
    EXPECT_EQ(entry.bytes[1], 256u * 4);
    EXPECT_EQ(entry.first[1], 0.5f);
  }
  EXPECT_EQ(AudioDeviceDestroyIOProcID(aggregate, proc), 0);
  EXPECT_EQ(hw.runningIOThreads(), 0);
}

TEST_F(SimulatedAudioHardwareTest, BufferShapesOverrideWhatTheCycleDelivers) {
  hw.setFramesPerCycle(128);
  const AudioObjectID aggregate = makeAggregate({callApp});
  // Replaces the cycle's three buffers. The first has no data. The second has zero channels and 64
  // frames instead of the cycle's 128. The third has one channel.
  hw.overrideBufferShapes(aggregate,
                          {{2, false, std::nullopt}, {0, true, 64}, {1, true, std::nullopt}});
  CycleLog log;
  AudioDeviceIOProcID proc = 0;
  ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, aggregate, log.block()), 0);
  ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
  hw.runCycles(aggregate, 1);
  ASSERT_EQ(AudioDeviceStop(aggregate, proc), 0);

  const CycleLog::Entry& entry = log.entries[0];
  ASSERT_EQ(entry.buffers, 3u);
  EXPECT_FALSE(entry.hasData[0]);
  EXPECT_EQ(entry.channels[1], 0u);
  EXPECT_EQ(entry.bytes[1], 64u * 4);  // a channel count of 0 still carries one sample per frame
  EXPECT_EQ(entry.first[1], 0.5f);     // stream 1 is the microphone
  EXPECT_EQ(entry.first[2], 0.0f);     // past the last stream: silence
  EXPECT_EQ(AudioDeviceDestroyIOProcID(aggregate, proc), 0);
}

TEST_F(SimulatedAudioHardwareTest, ToneStaysContinuousAcrossCycles) {
  const AudioObjectID tone =
      hw.addDevice({"tone-uid", "Tone", {1}, {}, 48000, Hardware::tone(1000, 0.5f)});
  hw.setFramesPerCycle(100);
  CycleLog log;
  AudioDeviceIOProcID proc = 0;
  ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, tone, log.block()), 0);
  ASSERT_EQ(AudioDeviceStart(tone, proc), 0);
  hw.runCycles(tone, 3);
  ASSERT_EQ(AudioDeviceDestroyIOProcID(tone, proc), 0);  // stops it first

  const auto expected = [](double frame) {
    // Frame n is 0.5·sin(2π·1000·n/48000). Cycle 1 starts at frame 100 rather than 0, so matching
    // here shows the phase carries on across cycles.
    return 0.5 * std::sin(2 * std::numbers::pi * 1000 * frame / 48000);
  };
  for (std::size_t cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    EXPECT_NEAR(log.entries[cycle].first[0], expected(cycle * 100.0), 1e-5);
    EXPECT_NEAR(log.entries[cycle].last[0], expected(cycle * 100.0 + 99), 1e-5);
  }
}

TEST_F(SimulatedAudioHardwareTest, RecordedSamplesPlayOnceOrLoop) {
  std::vector<float> played(7);
  const std::vector<float> recording{0.1f, 0.2f, 0.3f};
  // Playback starts at frame 1 of the recording, giving 0.2 and 0.3, and then silence once the
  // recording ends. Only five frames are written, so the last two keep their initial zeros.
  Hardware::samples(recording, false)(played.data(), 5, 1, 48000, 1);
  EXPECT_EQ(played, (std::vector<float>{0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
  // With looping, playback starts at frame 2 and wraps: 0.3, then 0.1, 0.2, 0.3 again.
  Hardware::samples(recording, true)(played.data(), 7, 1, 48000, 2);
  EXPECT_EQ(played, (std::vector<float>{0.3f, 0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f}));
}

TEST_F(SimulatedAudioHardwareTest, StopReturnsOnlyOnceTheBlockHasBeenLeft) {
  // inBlock counts threads currently inside the block. It would read 1 if stop returned while a
  // cycle was still running.
  std::atomic<int> inBlock{0};
  std::atomic<int> entries{0};
  AudioDeviceIOProcID proc = 0;
  ASSERT_EQ(
      AudioDeviceCreateIOProcIDWithBlock(proc, microphone,
                                         [&](const AudioBufferList&) {
                                           inBlock.fetch_add(1);
                                           entries.fetch_add(1);
                                           // The spin keeps each call in the block long enough for
                                           // stop to be likely to arrive mid-block.
                                           for (int spin = 0; spin < 20000; ++spin)
                                             std::atomic_signal_fence(std::memory_order_seq_cst);
                                           inBlock.fetch_sub(1);
                                         }),
      0);
  ASSERT_EQ(AudioDeviceStart(microphone, proc), 0);
  std::thread stepper([&] {
    // The stepper runs cycles until runCycles reports none, which happens once the device is
    // stopped.
    while (hw.runCycles(microphone, 1) == 1) {
    }
  });
  while (entries.load() < 5) std::this_thread::yield();
  ASSERT_EQ(AudioDeviceStop(microphone, proc), 0);
  EXPECT_EQ(inBlock.load(), 0);
  const int seen = entries.load();
  stepper.join();
  // No entry may begin after stop has returned.
  EXPECT_EQ(entries.load(), seen);
  EXPECT_EQ(hw.runningIOThreads(), 0);
  EXPECT_EQ(AudioDeviceDestroyIOProcID(microphone, proc), 0);
}

TEST_F(SimulatedAudioHardwareTest, BlockCannotStopItsOwnDevice) {
  std::atomic<OSStatus> stopStatus{0};
  std::atomic<OSStatus> destroyStatus{0};
  AudioDeviceIOProcID proc = 0;
  ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, microphone,
                                               [&](const AudioBufferList&) {
                                                 // Stop and destroy from inside the block return an
                                                 // illegal-operation status instead of waiting on the
                                                 // cycle that called them. The proc is destroyed
                                                 // afterwards from the test thread.
                                                 stopStatus = AudioDeviceStop(microphone, proc);
                                                 destroyStatus =
                                                     AudioDeviceDestroyIOProcID(microphone, proc);
                                               }),
            0);
  ASSERT_EQ(AudioDeviceStart(microphone, proc), 0);
  EXPECT_EQ(hw.runCycles(microphone, 1), 1);
  EXPECT_EQ(stopStatus.load(), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(destroyStatus.load(), kAudioHardwareIllegalOperationError);
  EXPECT_EQ(AudioDeviceDestroyIOProcID(microphone, proc), 0);
}

TEST_F(SimulatedAudioHardwareTest, PacedDeviceStopsAtOnce) {
  // On the real-time clock, start launches a paced IO thread, and stop must end it before
  // returning.
  hw.setClock(Hardware::Clock::realTime);
  AudioDeviceIOProcID proc = 0;
  ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, microphone, [](const AudioBufferList&) {}), 0);
  ASSERT_EQ(AudioDeviceStart(microphone, proc), 0);
  EXPECT_EQ(hw.runningIOThreads(), 1);
  EXPECT_EQ(AudioDeviceStop(microphone, proc), 0);
  EXPECT_EQ(hw.runningIOThreads(), 0);
  EXPECT_EQ(AudioDeviceDestroyIOProcID(microphone, proc), 0);
}

TEST_F(SimulatedAudioHardwareTest, IntrospectionCatchesTeardownOutOfOrder) {
  const AudioObjectID aggregate = makeAggregate({callApp});
  // makeAggregate's first recorded call is the tap creation, so its object is the tap id.
  const AudioObjectID tap = hw.calls()[0].object;
  AudioDeviceIOProcID proc = 0;
  ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, aggregate, [](const AudioBufferList&) {}), 0);
  ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
  EXPECT_EQ(hw.liveTaps(), 1);
  EXPECT_EQ(hw.liveIOProcs(), 1);
  EXPECT_EQ(hw.runningIOThreads(), 1);

  // Destroying a tap still inside an aggregate, or an aggregate with a live IO proc, succeeds but
  // is counted, so tests can detect teardown in the wrong order.
  EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
  EXPECT_EQ(hw.tapsDestroyedWhileAggregated(), 1);
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
  EXPECT_EQ(hw.aggregatesDestroyedWithLiveIOProcs(), 1);
  EXPECT_EQ(hw.liveTaps(), 0);
  EXPECT_EQ(hw.liveAggregateDevices(), 0);
  EXPECT_EQ(hw.liveIOProcs(), 0);
  EXPECT_EQ(hw.runningIOThreads(), 0);
  EXPECT_FALSE(hw.isAlive(aggregate));
  // Once destroyed, the id is unknown, so a second destroy fails with bad object.
  EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), kAudioHardwareBadObjectError);
}

TEST_F(SimulatedAudioHardwareTest, MuteBehaviourDecidesWhetherTappedProcessesStayAudible) {
  struct Case {
    const char* name;
    CATapMuteBehavior behaviour;
    bool mutedWhileCreated;
    bool mutedWhileRunning;
  };
  // mutedWhenTapped keeps the process audible until IO starts on the aggregate. In every case the
  // process is audible again after teardown, and musicApp, outside the tap, is never muted.
  const Case cases[] = {{"unmuted", CATapMuteBehavior::unmuted, false, false},
                        {"muted", CATapMuteBehavior::muted, true, true},
                        {"muted when tapped", CATapMuteBehavior::mutedWhenTapped, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CATapDescription description = CATapDescription::stereoMixdownOfProcesses({callApp});
    description.muteBehavior = c.behaviour;
    AudioObjectID tap = 0;
    ASSERT_EQ(AudioHardwareCreateProcessTap(description, tap), 0);
    AudioObjectID aggregate = 0;
    ASSERT_EQ(
        AudioHardwareCreateAggregateDevice(
            aggregateOver(description.uuid.uuidString(), std::nullopt, std::nullopt), aggregate),
        0);
    EXPECT_EQ(hw.isProcessMuted(callApp), c.mutedWhileCreated);
    EXPECT_FALSE(hw.isProcessMuted(musicApp));
    AudioDeviceIOProcID proc = 0;
    ASSERT_EQ(AudioDeviceCreateIOProcIDWithBlock(proc, aggregate, [](const AudioBufferList&) {}),
              0);
    ASSERT_EQ(AudioDeviceStart(aggregate, proc), 0);
    EXPECT_EQ(hw.isProcessMuted(callApp), c.mutedWhileRunning);
    EXPECT_EQ(AudioDeviceDestroyIOProcID(aggregate, proc), 0);
    EXPECT_EQ(AudioHardwareDestroyAggregateDevice(aggregate), 0);
    EXPECT_EQ(AudioHardwareDestroyProcessTap(tap), 0);
    EXPECT_FALSE(hw.isProcessMuted(callApp));
  }
}

// Without a fixture, the free functions reach a default simulated system whose default input is
// the simulated-microphone device. An empty Hardware installed inside the block answers 0, and
// once installed goes out of scope the default answers again.
TEST(SimulatedAudioHardwareInstallation, FreeFunctionsReachTheInstalledSystemThenTheDefault) {
  AudioObjectID defaultInput = 0;
  UInt32 size = sizeof defaultInput;
  ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject,
                                       global(kAudioHardwarePropertyDefaultInputDevice), size,
                                       &defaultInput),
            0);
  EXPECT_NE(defaultInput, 0u);
  {
    Hardware empty;
    auto installed = empty.install();
    EXPECT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject,
                                         global(kAudioHardwarePropertyDefaultInputDevice), size,
                                         &defaultInput),
              0);
    EXPECT_EQ(defaultInput, 0u);
  }
  ASSERT_EQ(AudioObjectGetPropertyData(kAudioObjectSystemObject,
                                       global(kAudioHardwarePropertyDefaultInputDevice), size,
                                       &defaultInput),
            0);
  EXPECT_EQ(readString(defaultInput, kAudioDevicePropertyDeviceUID), "simulated-microphone");
}

}  // namespace
}  // namespace quorvane::coreaudio
