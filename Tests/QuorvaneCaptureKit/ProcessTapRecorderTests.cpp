/*
 * Tests ProcessTapRecorder against a simulated audio system: the TapError texts, the format check
 * in validate, the teardown report, and the tap, aggregate, probe and record steps built on them.
 * Each fixture owns a fresh SimulatedAudioSystem with one process playing a tone, and the tests
 * inspect what the simulated hardware was asked to create and whether anything is left alive. The
 * recording tests run record on a separate thread. They wait until the device has started and
 * record has installed its own SIGINT handler, drive IO cycles by hand, then send SIGINT to end
 * the capture.
 */
#include "QuorvaneCaptureKit/ProcessTapRecorder.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"
#include "Platform/CoreAudio/CFDictionary.hpp"
#include "SimulatedAudioSystem.hpp"
#include "Support/TestEnvironment.hpp"

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace coreaudio;
using test::SimulatedAudioSystem;
using Hardware = SimulatedAudioHardware;
using TapError = ProcessTapRecorder::TapError;

// The createTap text for status -4 carries an extra hint that another createTap status lacks.
// badDuration prints its seconds with one decimal place, in exponent form for very small or very
// large values, and as nan or -inf for those values.
TEST(ProcessTapRecorderTapError, DescribesEveryCase) {
  struct Case {
    TapError error;
    const char* description;
  };
  const Case cases[] = {
      {TapError::createTap(-4),
       "AudioHardwareCreateProcessTap failed (-4). unimplemented \u2014 is this macOS 14.2+? If "
       "this binary is not "
       "inside an .app bundle with NSAudioCaptureUsageDescription, that is the likely cause."},
      {TapError::createTap(560492391),
       "AudioHardwareCreateProcessTap failed (560492391). If this binary is not inside an .app "
       "bundle with "
       "NSAudioCaptureUsageDescription, that is the likely cause."},
      {TapError::createAggregate(-50), "AudioHardwareCreateAggregateDevice failed (-50)"},
      {TapError::noFormat(0), "could not read the tap's stream format (0)"},
      {TapError::ioProc(-1), "AudioDeviceCreateIOProcIDWithBlock failed (-1)"},
      {TapError::start(1852797029), "AudioDeviceStart failed (1852797029)"},
      {TapError::unsupportedFormat("no 16k mono format"),
       "tap format unusable: no 16k mono format"},
      {TapError::writeFailed("disk full"), "writing the capture failed: disk full"},
      {TapError::badDuration(0), "duration 0.0s is outside 0 < s <= 1800"},
      {TapError::badDuration(-1), "duration -1.0s is outside 0 < s <= 1800"},
      {TapError::badDuration(1800.5), "duration 1800.5s is outside 0 < s <= 1800"},
      {TapError::badDuration(100000), "duration 100000.0s is outside 0 < s <= 1800"},
      {TapError::badDuration(1e-05), "duration 1e-05s is outside 0 < s <= 1800"},
      {TapError::badDuration(1.5e20), "duration 1.5e+20s is outside 0 < s <= 1800"},
      {TapError::badDuration(std::nan("")), "duration nans is outside 0 < s <= 1800"},
      {TapError::badDuration(-std::numeric_limits<double>::infinity()),
       "duration -infs is outside 0 < s <= 1800"},
      {TapError::noProcesses(), "nothing is playing audio, so there is nothing to capture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // description() and what() are checked against the same text, so the exception message and the
    // description must agree.
    EXPECT_EQ(c.error.description(), c.description);
    EXPECT_STREQ(c.error.what(), c.description);
  }
}

// Starts from float32 interleaved stereo at 48 kHz, which validate accepts, and changes it per
// case. Each refusal must be a TapError of kind unsupportedFormat with exactly the given text.
TEST(ProcessTapRecorderValidate, RefusesWhatTheWritersCannotTake) {
  const AudioStreamBasicDescription good = float32InterleavedDescription(48000, 2);
  // Returns a changed copy of the accepted description, so each case departs from it only in the
  // fields its lambda touches.
  auto with = [&](auto change) {
    AudioStreamBasicDescription d = good;
    change(d);
    return d;
  };
  struct Case {
    const char* name;
    AudioStreamBasicDescription description;
    const char* refusal;
  };
  const Case cases[] = {
      {"usable", good, nullptr},
      {"not PCM, id printed as a number", with([](auto& d) {
         // The expected refusal shows this format id as a plain decimal number.
         d.mFormatID = fourCharCode("aac ");
         d.mBitsPerChannel = 0;
       }),
       "tap format unusable: not linear PCM (id 1633772320)"},
      {"32-bit integers", with([](auto& d) { d.mFormatFlags = kAudioFormatFlagIsSignedInteger; }),
       "tap format unusable: not float32 (32 bits)"},
      {"16-bit with the float flag", with([](auto& d) { d.mBitsPerChannel = 16; }),
       "tap format unusable: not float32 (16 bits)"},
      {"no channels", with([](auto& d) { d.mChannelsPerFrame = 0; }),
       "tap format unusable: degenerate rate/channels"},
      {"rate 0", with([](auto& d) { d.mSampleRate = 0; }),
       "tap format unusable: degenerate rate/channels"},
      {"rate not a number", with([](auto& d) { d.mSampleRate = std::nan(""); }),
       "tap format unusable: degenerate rate/channels"},
      {"non-interleaved", with([](auto& d) { d.mFormatFlags |= kAudioFormatFlagIsNonInterleaved; }),
       "tap format unusable: tap is deinterleaved; the writer only handles interleaved frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null refusal marks the one case validate must accept.
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(ProcessTapRecorder::validate(c.description));
      continue;
    }
    // Reaching ADD_FAILURE means validate returned instead of throwing; an exception other than
    // TapError escapes the catch and fails the test.
    try {
      ProcessTapRecorder::validate(c.description);
      ADD_FAILURE() << "accepted";
    } catch (const TapError& error) {
      EXPECT_EQ(error.kind(), TapError::Kind::unsupportedFormat);
      EXPECT_EQ(error.description(), c.refusal);
    }
  }
}

// clean() holds when each of the two statuses is absent or zero; one nonzero status, in either
// position, makes it false.
TEST(ProcessTapRecorderTeardownReport, CleanOnlyWhenEveryStatusIsAbsentOrZero) {
  EXPECT_TRUE((ProcessTapRecorder::TeardownReport{}).clean());
  EXPECT_TRUE((ProcessTapRecorder::TeardownReport{std::nullopt, 0}).clean());
  EXPECT_FALSE((ProcessTapRecorder::TeardownReport{0, -1}).clean());
  EXPECT_FALSE((ProcessTapRecorder::TeardownReport{-1, std::nullopt}).clean());
}

// Gives each test a fresh simulated system with one process, pid 4242, running output with a 1 kHz
// tone at 0.25, which the recording test measures back from the file; player is that process's
// object id.
class ProcessTapRecorderTest : public ::testing::Test {
 protected:
  SimulatedAudioSystem system;
  const AudioObjectID player = system.hw.addProcess({.pid = 4242,
                                                     .bundleID = "com.example.call",
                                                     .runningOutput = true,
                                                     .output = Hardware::tone(1000, 0.25f)});
};

// makeTap must create exactly one live tap whose description is a private stereo mixdown of only
// the given process, under this name, and unmuted, so the process itself is not muted by tapping
// it.
TEST_F(ProcessTapRecorderTest, MakesAPrivateUnmutedMixdownTapOfExactlyTheGivenProcesses) {
  const ProcessTapRecorder::Tap tap = ProcessTapRecorder::makeTap({player});
  EXPECT_TRUE(system.hw.isAlive(tap.tapID));
  ASSERT_EQ(system.hw.tapDescriptions().size(), 1u);
  const CATapDescription made = system.hw.tapDescriptions().front();
  EXPECT_EQ(made, tap.description);
  EXPECT_EQ(made.kind, CATapDescription::Kind::stereoMixdownOfProcesses);
  EXPECT_EQ(made.processes, std::vector<AudioObjectID>{player});
  EXPECT_EQ(made.name, "Quorvane spike tap");
  EXPECT_TRUE(made.isPrivate);
  EXPECT_EQ(made.muteBehavior, CATapMuteBehavior::unmuted);
  EXPECT_FALSE(system.hw.isProcessMuted(player));
  (void)AudioHardwareDestroyProcessTap(tap.tapID);
}

// A refused permission with status -4 must surface as a createTap error carrying -4. A creation
// that reports success but yields object id 0 must also be refused, with status 0. Neither attempt
// may leave an object alive.
TEST_F(ProcessTapRecorderTest, TapFailuresCarryTheStatus) {
  system.hw.setSystemAudioPermitted(false, -4);
  try {
    (void)ProcessTapRecorder::makeTap({player});
    ADD_FAILURE() << "made a tap without permission";
  } catch (const TapError& error) {
    EXPECT_EQ(error.kind(), TapError::Kind::createTap);
    EXPECT_EQ(error.status(), -4);
  }
  system.hw.setSystemAudioPermitted(true);
  // The next tap creation reports success yet hands back no object.
  system.hw.succeedWithoutObject(Hardware::Call::createProcessTap);
  try {
    (void)ProcessTapRecorder::makeTap({player});
    ADD_FAILURE() << "accepted tap id 0";
  } catch (const TapError& error) {
    EXPECT_EQ(error.status(), 0);
  }
  EXPECT_TRUE(system.nothingAlive());
}

// One tap is shared by three aggregate devices built in turn; each case checks the dictionary the
// simulated hardware last received.
TEST_F(ProcessTapRecorderTest, AggregateDescriptionCarriesTapMicrophoneAndClock) {
  struct Case {
    const char* name;
    std::optional<std::string> microphone;
    bool defaultOutput;
  };
  const Case cases[] = {{"with microphone and clock", "mic-uid", true},
                        {"without microphone", std::nullopt, true},
                        {"without default output", "mic-uid", false}};
  const ProcessTapRecorder::Tap tap = ProcessTapRecorder::makeTap({player});
  const std::string tapUID = tap.description.uuid.uuidString();
  std::optional<std::string> previousUID;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Device 0 means there is no default output device; otherwise the simulated speakers are the
    // default.
    system.hw.setDefaultOutputDevice(c.defaultOutput ? system.speakers : 0);
    const AudioObjectID device = ProcessTapRecorder::makeAggregate(tapUID, c.microphone);
    const CFDictionary made = system.hw.aggregateDescriptions().back();
    EXPECT_EQ(made.string(kAudioAggregateDeviceNameKey), "Quorvane Spike");
    EXPECT_EQ(made.boolean(kAudioAggregateDeviceIsPrivateKey), true);
    EXPECT_EQ(made.boolean(kAudioAggregateDeviceIsStackedKey), false);
    EXPECT_EQ(made.boolean(kAudioAggregateDeviceTapAutoStartKey), true);
    const std::optional<std::string> uid = made.string(kAudioAggregateDeviceUIDKey);
    // The UID must parse as a UUID, and reformatting it must give the same string, which pins it
    // to the upper-case form uuidString produces.
    ASSERT_TRUE(uid && UUID::fromString(*uid));
    EXPECT_EQ(*uid, UUID::fromString(*uid)->uuidString());  // upper case
    // Each aggregate gets a fresh UID, so consecutive cases never share one.
    EXPECT_NE(uid, previousUID);
    previousUID = uid;

    CFArray subdevices;
    // The microphone, when given, is the only subdevice, with drift 1; without it the list must
    // still be present, only empty.
    if (c.microphone) subdevices.emplace_back(CFDictionary{{"uid", *c.microphone}, {"drift", 1}});
    ASSERT_NE(made.array(kAudioAggregateDeviceSubDeviceListKey),
              nullptr);  // present even when empty
    EXPECT_EQ(*made.array(kAudioAggregateDeviceSubDeviceListKey), subdevices);
    CFArray taps;
    // In every case the tap list holds exactly the tap's UUID string with drift true.
    taps.emplace_back(CFDictionary{{"uid", tapUID}, {"drift", true}});
    EXPECT_EQ(*made.array(kAudioAggregateDeviceTapListKey), taps);
    // The main subdevice key, the clock, appears only when a default output exists, and then names
    // the speakers' UID.
    EXPECT_EQ(made.contains(kAudioAggregateDeviceMainSubDeviceKey), c.defaultOutput);
    if (c.defaultOutput) {
      EXPECT_EQ(made.string(kAudioAggregateDeviceMainSubDeviceKey), "speakers-uid");
    }
    (void)AudioHardwareDestroyAggregateDevice(device);
  }
  (void)AudioHardwareDestroyProcessTap(tap.tapID);
  // Every aggregate is destroyed inside the loop and the tap after it, so nothing may remain.
  EXPECT_TRUE(system.nothingAlive());
}

// probe builds a tap and an aggregate and reads the format, 48 kHz stereo here. Before returning
// it must destroy both, never destroying the aggregate with live IO procs or the tap while it is
// still aggregated. It still reports both ids it used.
TEST_F(ProcessTapRecorderTest, ProbeReadsTheFormatAndLeavesNothingBehind) {
  const ProcessTapRecorder::TapDescriptionResult result = ProcessTapRecorder::probe({player});
  EXPECT_NE(result.tapID, 0u);
  EXPECT_NE(result.aggregateID, 0u);
  EXPECT_EQ(result.sampleRate, 48000);
  EXPECT_EQ(result.channels, 2u);
  EXPECT_TRUE(system.nothingAlive());
  EXPECT_EQ(system.hw.aggregatesDestroyedWithLiveIOProcs(), 0);
  EXPECT_EQ(system.hw.tapsDestroyedWhileAggregated(), 0);
}

// Each case fails one hardware step of probe and expects the matching TapError kind, with
// everything built before that step destroyed.
TEST_F(ProcessTapRecorderTest, ProbeFailuresDestroyWhatWasBuilt) {
  struct Case {
    const char* name;
    Hardware::Call call;
    TapError::Kind kind;
  };
  const Case cases[] = {
      {"tap refused", Hardware::Call::createProcessTap, TapError::Kind::createTap},
      {"aggregate refused", Hardware::Call::createAggregateDevice, TapError::Kind::createAggregate},
      {"format unreadable", Hardware::Call::getPropertyData, TapError::Kind::noFormat}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Property reads: the default output device (refused: the device is built without a clock),
    // then the aggregate device's stream format.
    system.hw.failNext(c.call, kAudioHardwareUnspecifiedError,
                       c.call == Hardware::Call::getPropertyData ? 2 : 1);
    // For the format case a failure count of 2 fails both property reads, so the stream-format
    // read is refused; a count of 1 fails only the single tap or aggregate creation.
    try {
      (void)ProcessTapRecorder::probe({player});
      ADD_FAILURE() << "probe succeeded";
    } catch (const TapError& error) {
      EXPECT_EQ(error.kind(), c.kind);
    }
    EXPECT_TRUE(system.nothingAlive());
  }
}

// ---- The diagnostic recording, run on its own thread while the test drives the IO cycles.

extern "C" void testSigintHandler(int) {}

// Reads the process's current SIGINT handler without changing it, by passing a null new action to
// sigaction.
void (*currentSigintHandler())(int) {
  struct sigaction current {};
  ::sigaction(SIGINT, nullptr, &current);
  return current.sa_handler;
}

// Yields until the predicate holds and fails after 30 seconds of steady-clock time. ASSERT_LT only
// returns from waitUntil itself, so the caller carries on after a timeout.
template <class Predicate>
void waitUntil(Predicate predicate) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!predicate()) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "gave up waiting";
    std::this_thread::yield();
  }
}

// Installs a no-op SIGINT handler around each test, so a SIGINT arriving while record has no
// handler of its own does not end the test process. Tests can then check that record puts back
// exactly this handler; TearDown restores the handler that was there before.
class ProcessTapRecorderRecordTest : public ProcessTapRecorderTest {
 protected:
  void SetUp() override {
    struct sigaction custom {};
    custom.sa_handler = &testSigintHandler;
    sigemptyset(&custom.sa_mask);
    ::sigaction(SIGINT, &custom, &original_);
  }
  void TearDown() override { ::sigaction(SIGINT, &original_, nullptr); }

  // Runs record on its own thread through std::launch::async, leaving the test thread free to
  // drive IO cycles. The future yields the report or rethrows the TapError.
  std::future<ProcessTapRecorder::RecordReport> startRecording(double seconds) {
    return std::async(std::launch::async, [this, seconds] {
      return ProcessTapRecorder::record({player}, seconds, url);
    });
  }
  // The aggregate device once it runs and the recording waits for its interrupt.
  AudioObjectID waitForRunningRecording() {
    // The recording counts as waiting once the device has started and the SIGINT handler is no
    // longer the test's own, meaning record has installed its own.
    waitUntil([&] {
      return !system.callsOf(Hardware::Call::deviceStart).empty() &&
             currentSigintHandler() != &testSigintHandler;
    });
    return system.lastCreated(Hardware::Call::createAggregateDevice);
  }

  // Each test writes tap.wav in a fresh temporary directory. The thread count is taken when the
  // fixture is built, so tests can check that record leaves no thread behind.
  const std::filesystem::path url = test::makeTemporaryDirectory("record") / "tap.wav";
  const int threadsBefore = test::threadCount();

 private:
  struct sigaction original_ {};
};

TEST_F(ProcessTapRecorderRecordTest,
       AnInterruptEndsTheRecordingWithEverythingCapturedAndRestoresTheDisposition) {
  auto recording = startRecording(ProcessTapRecorder::maxSeconds);  // the longest accepted duration
  const AudioObjectID device = waitForRunningRecording();
  // Fifty cycles of 512 frames each, so the file must hold 50 × 512 = 25600 stereo frames, 51200
  // samples.
  ASSERT_EQ(system.hw.runCycles(device, 50), 50);
  ::kill(::getpid(), SIGINT);
  // get blocks until record returns after the interrupt. The report must show the interruption,
  // the tone's 0.25 peak, no dropped samples and both teardown statuses zero, with the test's
  // handler back and no extra thread.
  const ProcessTapRecorder::RecordReport report = recording.get();

  EXPECT_TRUE(report.interrupted);
  EXPECT_EQ(report.framesWritten,
            50 * 512);  // the last block pushed before the stop is in the file
  EXPECT_NEAR(report.peakAmplitude, 0.25, 0.001);
  EXPECT_EQ(report.droppedSamples, 0);
  EXPECT_EQ(report.teardown, (ProcessTapRecorder::TeardownReport{0, 0}));
  EXPECT_EQ(currentSigintHandler(), &testSigintHandler);
  EXPECT_TRUE(system.nothingAlive());
  EXPECT_EQ(test::threadCount(), threadsBefore);

  // Only the first channel is measured: the even-indexed samples, since each interleaved frame
  // holds two.
  const test::WavContents file = test::readWav(url);
  EXPECT_EQ(file.sampleRate, 48000);
  ASSERT_EQ(file.channels, 2);
  ASSERT_EQ(file.samples.size(), 50u * 512 * 2);
  std::vector<float> left;
  for (std::size_t i = 0; i < file.samples.size(); i += 2) left.push_back(file.samples[i]);
  EXPECT_NEAR(test::toneAmplitude(left, 48000, 1000), 0.25, 0.01);
  // The file must end up readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(url).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The injected fault fails writes after 1000 frames, which ten cycles of 512 frames pass. record
// must still tear everything down, restore the handler and join its threads, then rethrow the
// failure as writeFailed.
TEST_F(ProcessTapRecorderRecordTest, AWriterFailureIsReportedAfterEverythingIsTornDown) {
  avfaudio::ScopedAVFAudioFaults faults(
      {.failWriteAfterFrames = 1000, .writeErrorDescription = "disk full"});
  auto recording = startRecording(600);
  const AudioObjectID device = waitForRunningRecording();
  ASSERT_EQ(system.hw.runCycles(device, 10), 10);
  ::kill(::getpid(), SIGINT);
  try {
    (void)recording.get();
    ADD_FAILURE() << "the failed write was not reported";
  } catch (const TapError& error) {
    EXPECT_EQ(error.description(), "writing the capture failed: disk full");
  }
  EXPECT_EQ(currentSigintHandler(), &testSigintHandler);
  EXPECT_TRUE(system.nothingAlive());
  EXPECT_EQ(test::threadCount(), threadsBefore);
}

// A start failure must surface as a start error carrying the injected status. record is called on
// the test thread since it throws without any interrupt, and it must still join its writer and
// destroy the aggregate only once no IO proc lives on it.
TEST_F(ProcessTapRecorderRecordTest, AStartFailureJoinsTheWriterAndDestroysEverything) {
  system.hw.failNext(Hardware::Call::deviceStart, kAudioHardwareNotRunningError);
  try {
    (void)ProcessTapRecorder::record({player}, 600, url);
    ADD_FAILURE() << "recorded without a started device";
  } catch (const TapError& error) {
    EXPECT_EQ(error.kind(), TapError::Kind::start);
    EXPECT_EQ(error.status(), kAudioHardwareNotRunningError);
  }
  EXPECT_TRUE(system.nothingAlive());
  EXPECT_EQ(system.hw.aggregatesDestroyedWithLiveIOProcs(), 0);
  EXPECT_EQ(test::threadCount(), threadsBefore);
  EXPECT_EQ(currentSigintHandler(), &testSigintHandler);
}

// Durations must satisfy 0 < s <= 1800. Each value outside, NaN and infinity included, must throw
// badDuration before any hardware call and before the output file exists.
TEST_F(ProcessTapRecorderRecordTest, RefusesDurationsOutsideTheRangeBeforeTouchingTheHardware) {
  for (const double seconds :
       {0.0, -1.0, std::nan(""), 1800.0001, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(seconds);
    try {
      (void)ProcessTapRecorder::record({player}, seconds, url);
      ADD_FAILURE() << "accepted";
    } catch (const TapError& error) {
      EXPECT_EQ(error.kind(), TapError::Kind::badDuration);
    }
  }
  EXPECT_TRUE(system.hw.calls().empty());
  EXPECT_FALSE(std::filesystem::exists(url));
}

}  // namespace
}  // namespace quorvane
