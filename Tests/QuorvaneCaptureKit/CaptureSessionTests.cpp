/*
 * Drives CaptureSession end to end on a simulated audio system. Two processes play tones, the
 * simulated microphone plays a third, and the aggregate device runs a set number of 512-frame IO
 * cycles at 48 kHz. Each test then stops the session and checks the Report, the 16 kHz mono 16-bit
 * WAV it wrote and the live chunk feed. It also checks that no audio objects or extra threads
 * remain. Fault hooks in the hardware and AVFAudio layers make each start step fail in turn.
 * mixInputStreams is tested directly on hand-built buffer lists.
 */
#include "QuorvaneCaptureKit/CaptureSession.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <future>
#include <mutex>

#include "Platform/AVFAudio/AVFAudioError.hpp"
#include "Platform/AVFAudio/AVFAudioFaults.hpp"
#include "Platform/CoreAudio/CFDictionary.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "RealtimeDiscipline.hpp"
#include "SimulatedAudioSystem.hpp"
#include "Support/TestEnvironment.hpp"

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace coreaudio;
using Hardware = SimulatedAudioHardware;
using Report = CaptureSession::Report;
using TapError = ProcessTapRecorder::TapError;

// Frames the simulated device delivers per IO cycle, at the 48 kHz source rate.
constexpr int kFramesPerCycle = 512;

// Every captured frame reaches the file: the running time at 16 kHz, to the nearest frame (the
// converter is flushed at the stop).
std::int64_t outputFramesOf(int cyclesRun) {
  // The product is formed in int before dividing by 3.0. For example, 300 cycles give 153600
  // source frames and 51200 output frames, while 1 cycle gives 512/3 = 170.67, which rounds to
  // 171.
  return std::llround(cyclesRun * kFramesPerCycle / 3.0);  // 48 kHz to 16 kHz
}

class CaptureSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<CaptureSession> makeSession() { return CaptureSession::create(url); }
  // The most recently created aggregate device, which is the one the started session runs.
  AudioObjectID device() const { return system.lastCreated(Hardware::Call::createAggregateDevice); }
  // Stops as the coordinator does: the input on this thread, the finish on another.
  static Report stopInTwoSteps(CaptureSession& session) {
    EXPECT_TRUE(session.stopInput());
    // stopInput must come first. get() blocks until finishStopping has returned on the other
    // thread.
    return std::async(std::launch::async, [&session] { return session.finishStopping(); }).get();
  }

  // The microphone plays 2500 Hz, and the two processes play 440 Hz and 1000 Hz, all at 0.4.
  test::SimulatedAudioSystem system{Hardware::tone(2500, 0.4f)};
  const AudioObjectID first = system.hw.addProcess({.pid = 1001,
                                                    .bundleID = "com.example.a",
                                                    .runningOutput = true,
                                                    .output = Hardware::tone(440, 0.4f)});
  const AudioObjectID second = system.hw.addProcess({.pid = 1002,
                                                     .bundleID = "com.example.b",
                                                     .runningOutput = true,
                                                     .output = Hardware::tone(1000, 0.4f)});
  const std::filesystem::path url =
      test::makeTemporaryDirectory("capture") / (UUID::random().uuidString() + ".wav");
  // Taken when the fixture is built, so tests can check that every thread the session started has
  // ended.
  const int threadsBefore = test::threadCount();
};

TEST_F(CaptureSessionTest, RecordsEveryStreamAsOneSixteenKilohertzMonoFileWithALiveFeed) {
  const auto session = makeSession();
  std::mutex chunksLock;
  std::vector<std::int16_t> chunkSamples;
  std::vector<float> levelsAtDelivery;
  // The sink receives raw bytes of int16 samples, so each chunk must have an even size. The mutex
  // guards the vectors because the final check reads them on the test thread.
  session->audioSink().set([&](std::vector<std::uint8_t> chunk) {
    const std::lock_guard guard(chunksLock);
    ASSERT_EQ(chunk.size() % 2, 0u);
    const auto* samples = reinterpret_cast<const std::int16_t*>(chunk.data());
    chunkSamples.insert(chunkSamples.end(), samples, samples + chunk.size() / 2);
    levelsAtDelivery.push_back(session->liveLevel());
  });
  session->start({first, second});
  EXPECT_TRUE(session->isRunning());
  EXPECT_TRUE(session->micIncluded());
  EXPECT_FALSE(session->microphoneFellBackToDefault());
  // Two input channels come from the tap, before any microphone stream.
  EXPECT_EQ(session->inputChannels(), 2);  // the tap's stereo stream comes first

  constexpr int kCycles = 300;
  ASSERT_EQ(system.hw.runCycles(device(), kCycles), kCycles);
  // Two buffers per cycle: the tap stream and the microphone stream.
  EXPECT_EQ(session->observedBuffers(), 2);
  EXPECT_EQ(session->observedChannels(), 2);
  const Report report = stopInTwoSteps(*session);

  EXPECT_EQ(report.url, url);
  EXPECT_EQ(report.writeFailure, std::nullopt);
  EXPECT_EQ(report.droppedSamples, 0);
  EXPECT_EQ(report.teardown, (ProcessTapRecorder::TeardownReport{0, 0}));
  EXPECT_EQ(report.outcome(), CaptureOutcome::clean());
  EXPECT_EQ(report.framesWritten, outputFramesOf(kCycles));
  // The report's peak is the same running peak the session exposes while recording.
  EXPECT_EQ(report.peakAmplitude, session->peakSoFar());
  EXPECT_GT(report.peakAmplitude, 0.3f);
  EXPECT_LE(report.peakAmplitude, 0.6f);
  EXPECT_TRUE(system.nothingAlive());
  EXPECT_EQ(test::threadCount(), threadsBefore);

  const test::WavContents file = test::readWav(url);
  EXPECT_EQ(file.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(file.sampleRate, 16000);
  ASSERT_EQ(file.channels, 1);
  ASSERT_EQ(static_cast<std::int64_t>(file.samples.size()), report.framesWritten);
  // The file is created readable and writable by its owner only.
  EXPECT_EQ(std::filesystem::status(url).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Each stream is half the mix: the stereo tap (both processes) and the microphone.
  const std::vector<float> settled(file.samples.begin() + 1600, file.samples.end());
  for (const double frequency : {440.0, 1000.0, 2500.0}) {
    SCOPED_TRACE(frequency);
    EXPECT_NEAR(test::toneAmplitude(settled, 16000, frequency), 0.2, 0.02);
  }
  // 700 Hz is played by nothing, so energy there would mean distortion or leakage.
  EXPECT_LT(test::toneAmplitude(settled, 16000, 700), 0.01);

  // The live feed carried exactly what the file holds, in order, with the level of each chunk.
  const std::lock_guard guard(chunksLock);
  ASSERT_EQ(chunkSamples.size(), file.samples.size());
  for (std::size_t i = 0; i < chunkSamples.size(); ++i) {
    // An int16 sample divided by 32768 must equal the file's float sample exactly, not just
    // closely.
    ASSERT_EQ(static_cast<float>(chunkSamples[i]) / 32768.0f, file.samples[i]) << "at " << i;
  }
  for (const float level : levelsAtDelivery) {
    EXPECT_GT(level, 0.1f);
    // Every level seen at delivery is above 0.1 and never exceeds the final peak.
    EXPECT_LE(level, report.peakAmplitude);
  }
}

TEST_F(CaptureSessionTest, APauseLeavesNoFramesFromThePausedSpan) {
  const auto session = makeSession();
  session->start({first});
  ASSERT_EQ(system.hw.runCycles(device(), 100), 100);
  session->setPaused(true);
  EXPECT_TRUE(session->isPaused());
  ASSERT_EQ(system.hw.runCycles(device(), 150), 150);
  const float peakBeforeResume = session->peakSoFar();
  session->setPaused(false);
  EXPECT_FALSE(session->isPaused());
  ASSERT_EQ(system.hw.runCycles(device(), 100), 100);
  const Report report = session->stop();

  // 100 + 100 running cycles give outputFramesOf(200), about 34133 frames.
  EXPECT_EQ(report.framesWritten, outputFramesOf(200));  // the 150 paused cycles left nothing
  EXPECT_EQ(report.peakAmplitude,
            peakBeforeResume);  // the paused blocks did not reach the peak either
  EXPECT_EQ(report.outcome(), CaptureOutcome::clean());
}

TEST_F(CaptureSessionTest, TheReportJudgesTheRecording) {
  struct Case {
    const char* name;
    bool silentSources;
    int cycles;
    avfaudio::AVFAudioFaults faults;
    CaptureOutcome outcome;
  };
  // Zero cycles report no frames, while one cycle of 171 frames already counts as clean. Each
  // AVFAudio fault turns into writerFailed with that fault's message.
  const Case cases[] = {
      {"clean", false, 60, {}, CaptureOutcome::clean()},
      {"silent", true, 60, {}, CaptureOutcome::silent()},
      {"empty", false, 0, {}, CaptureOutcome::noFrames()},
      {"one IO cycle", false, 1, {}, CaptureOutcome::clean()},
      {"failed sync",
       false,
       60,
       {.failSync = "sync failed"},
       CaptureOutcome::writerFailed("sync failed")},
      {"failed write",
       false,
       60,
       {.failWriteAfterFrames = 1000},
       CaptureOutcome::writerFailed("write failed")},
      {"failed conversion",
       false,
       60,
       {.failConvertOnCall = 2},
       CaptureOutcome::writerFailed("convert: conversion failed")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hardware::Signal signal =
        c.silentSources ? Hardware::silence() : Hardware::tone(440, 0.4f);
    // Each case gets its own audio system, so one case's objects and faults cannot leak into the
    // next.
    test::SimulatedAudioSystem audio{signal};
    const AudioObjectID process =
        audio.hw.addProcess({.pid = 9, .runningOutput = true, .output = signal});
    // The faults stay active until the end of this loop pass.
    avfaudio::ScopedAVFAudioFaults faults(c.faults);
    const auto session =
        CaptureSession::create(test::makeTemporaryDirectory("outcome") / "capture.wav");
    session->start({process});
    if (c.cycles > 0) {
      ASSERT_EQ(
          audio.hw.runCycles(audio.lastCreated(Hardware::Call::createAggregateDevice), c.cycles),
          c.cycles);
    }
    const Report report = stopInTwoSteps(*session);
    EXPECT_EQ(report.outcome(), c.outcome);
    EXPECT_EQ(report.isSilent(), c.outcome == CaptureOutcome::silent());
    // A write failure stops the count at exactly the fault's 1000 frames. The frame count after a
    // sync or conversion failure is not pinned.
    if (c.faults.failWriteAfterFrames) {
      EXPECT_EQ(report.framesWritten, 1000);
    } else if (!c.faults.failConvertOnCall && !c.faults.failSync) {
      EXPECT_EQ(report.framesWritten, outputFramesOf(c.cycles));
    }
    EXPECT_TRUE(audio.nothingAlive());
  }
}

TEST(CaptureSessionReport, OutcomeFollowsFramesPeakAndFailure) {
  // With no frames written the outcome is noFrames, whatever the peak.
  EXPECT_EQ((Report{}).outcome(), CaptureOutcome::noFrames());
  // 0.00009 is judged silent and 0.0001 clean, which puts the silence threshold between those two
  // values.
  EXPECT_EQ((Report{.framesWritten = 10, .peakAmplitude = 0.00009f}).outcome(),
            CaptureOutcome::silent());
  EXPECT_TRUE((Report{.framesWritten = 10, .peakAmplitude = 0.00009f}).isSilent());
  EXPECT_EQ((Report{.framesWritten = 10, .peakAmplitude = 0.0001f}).outcome(),
            CaptureOutcome::clean());
  // A write failure outranks the frame count and the peak, and a failed report is never called
  // silent, even with a zero peak.
  EXPECT_EQ((Report{.framesWritten = 10, .peakAmplitude = 0.5f, .writeFailure = "x"}).outcome(),
            CaptureOutcome::writerFailed("x"));
  EXPECT_FALSE((Report{.framesWritten = 10, .peakAmplitude = 0, .writeFailure = "x"}).isSilent());
}

TEST_F(CaptureSessionTest, EveryFailedStartSaysWhyAndLeavesNothingBehind) {
  const std::string fileName = url.filename().string();
  struct Case {
    const char* name;
    std::function<void(test::SimulatedAudioSystem&)> arrange;
    avfaudio::AVFAudioFaults faults;
    std::string description;
    std::vector<AudioObjectID> processes = {
        1};  // replaced by the fixture's first process unless empty
  };
  // Each case breaks one start step. The expected text comes from either a TapError or an
  // AVFAudioError.
  const Case cases[] = {
      {"no processes",
       [](auto&) {},
       {},
       "nothing is playing audio, so there is nothing to capture",
       {}},
      {"tap refused (unimplemented)",
       [](auto& s) { s.hw.setSystemAudioPermitted(false, -4); },
       {},
       "AudioHardwareCreateProcessTap failed (-4). unimplemented \u2014 is this macOS 14.2+? If "
       "this binary is not "
       "inside an .app bundle with NSAudioCaptureUsageDescription, that is the likely cause."},
      {"tap refused",
       [](auto& s) { s.hw.setSystemAudioPermitted(false, kAudioDevicePermissionsError); },
       {},
       "AudioHardwareCreateProcessTap failed (560492391). If this binary is not inside an .app "
       "bundle with "
       "NSAudioCaptureUsageDescription, that is the likely cause."},
      {"aggregate refused",
       [](auto& s) { s.hw.failNext(Hardware::Call::createAggregateDevice, -50); },
       {},
       "AudioHardwareCreateAggregateDevice failed (-50)"},
      {"aggregate without id",
       [](auto& s) { s.hw.succeedWithoutObject(Hardware::Call::createAggregateDevice); },
       {},
       "AudioHardwareCreateAggregateDevice failed (0)"},
      // Without a microphone the reads are: the default output device (refused, so the device runs
      // without a clock), then the aggregate device's stream format.
      {"no format",
       [](auto& s) { s.hw.failNext(Hardware::Call::getPropertyData, -1, 2); },
       {},
       "could not read the tap's stream format (-1)"},
      {"no format object for the tap",
       [](auto&) {},
       {.refuseFormat = [](avfaudio::AVAudioCommonFormat, double,
                           avfaudio::AVAudioChannelCount channels, bool) { return channels == 2; }},
       "tap format unusable: no AVAudioFormat for the tap"},
      {"no 16k format",
       [](auto&) {},
       {.refuseFormat =
            [](avfaudio::AVAudioCommonFormat format, double, avfaudio::AVAudioChannelCount, bool) {
              // Refusing only Int16 formats breaks the 16 kHz file format, while the Float32 tap
              // and mix formats are still built.
              return format == avfaudio::AVAudioCommonFormat::pcmFormatInt16;
            }},
       "tap format unusable: no 16k mono format"},
      {"no mix format",
       [](auto&) {},
       {.refuseFormat =
            [](avfaudio::AVAudioCommonFormat format, double, avfaudio::AVAudioChannelCount channels,
               bool) {
              // Refusing Float32 mono leaves the stereo tap format but no mono mix format.
              return format == avfaudio::AVAudioCommonFormat::pcmFormatFloat32 && channels == 1;
            }},
       "tap format unusable: no mono mix format"},
      {"no converter",
       [](auto&) {},
       {.refuseConverter = true},
       "tap format unusable: cannot convert 2 ch, 48000 Hz, Float32, interleaved to 16k mono"},
      {"file not created",
       [](auto&) {},
       {.failFileCreation = "the volume is read-only"},
       "cannot create the audio file " + fileName + ": the volume is read-only"},
      {"IO proc refused",
       [](auto& s) { s.hw.failNext(Hardware::Call::createIOProc, -50); },
       {},
       "AudioDeviceCreateIOProcIDWithBlock failed (-50)"},
      {"IO proc without id",
       [](auto& s) { s.hw.succeedWithoutObject(Hardware::Call::createIOProc); },
       {},
       "AudioDeviceCreateIOProcIDWithBlock failed (0)"},
      {"start refused",
       [](auto& s) { s.hw.failNext(Hardware::Call::deviceStart, kAudioHardwareBadDeviceError); },
       {},
       "AudioDeviceStart failed (560227702)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::SimulatedAudioSystem audio;
    const AudioObjectID process = audio.hw.addProcess({.pid = 9, .runningOutput = true});
    c.arrange(audio);
    avfaudio::ScopedAVFAudioFaults faults(c.faults);
    const auto session = CaptureSession::create(url);
    // Leaving out the microphone keeps the order of property reads that the "no format" case
    // counts on.
    session->setIncludeMicrophone(false);
    std::string description;
    try {
      // c.processes only marks whether the case starts with the process it just added or with
      // none.
      session->start(c.processes.empty() ? std::vector<AudioObjectID>{}
                                         : std::vector<AudioObjectID>{process});
      ADD_FAILURE() << "started";
    } catch (const TapError& error) {
      description = error.description();
    } catch (const avfaudio::AVFAudioError& error) {
      description = error.description();
    }
    EXPECT_EQ(description, c.description);
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(std::filesystem::exists(url));
    EXPECT_TRUE(audio.nothingAlive());
    // Teardown after a failed start destroys IO procs before their aggregate and removes taps from
    // it before destroying them.
    EXPECT_EQ(audio.hw.aggregatesDestroyedWithLiveIOProcs(), 0);
    EXPECT_EQ(audio.hw.tapsDestroyedWhileAggregated(), 0);
    EXPECT_EQ(test::threadCount(), threadsBefore);
    // A session whose start failed has nothing to finish, so it returns an empty report.
    EXPECT_EQ(session->finishStopping(), Report{});
    if (c.processes.empty()) {
      // With no processes, start fails before it calls the hardware at all.
      EXPECT_TRUE(audio.hw.calls().empty());
    }
  }
}

TEST_F(CaptureSessionTest, ChoosesTheMicrophoneAndSaysWhenItFellBack) {
  system.hw.addDevice({.uid = "usb-uid", .name = "USB Microphone", .inputStreamChannels = {1}});
  struct Case {
    const char* name;
    bool include;
    std::optional<std::string> requested;
    bool defaultInput;
    std::optional<std::string> used;
    bool fellBack;
  };
  // An unknown UID falls back to the default input and sets fellBack, even when no default exists
  // and no microphone ends up used. With the microphone switched off, the requested UID is
  // ignored.
  const Case cases[] = {
      {"the default", true, std::nullopt, true, "mic-uid", false},
      {"the requested one", true, "usb-uid", true, "usb-uid", false},
      {"an unknown one: the default instead", true, "gone-uid", true, "mic-uid", true},
      {"an unknown one and no default", true, "gone-uid", false, std::nullopt, true},
      {"none and no default", true, std::nullopt, false, std::nullopt, false},
      {"switched off", false, "usb-uid", true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0 clears the default input device.
    system.hw.setDefaultInputDevice(c.defaultInput ? system.microphone : 0);
    const auto session =
        CaptureSession::create(test::makeTemporaryDirectory("mic") / "capture.wav");
    session->setIncludeMicrophone(c.include);
    session->setMicrophoneUID(c.requested);
    session->start({first});
    CFArray subdevices;
    // A used microphone appears as the aggregate's only sub-device: a dictionary with its UID and
    // drift 1.
    if (c.used) subdevices.emplace_back(CFDictionary{{"uid", *c.used}, {"drift", 1}});
    EXPECT_EQ(
        *system.hw.aggregateDescriptions().back().array(kAudioAggregateDeviceSubDeviceListKey),
        subdevices);
    EXPECT_EQ(session->micIncluded(), c.used.has_value());
    EXPECT_EQ(session->microphoneFellBackToDefault(), c.fellBack);
    (void)session->stop();
  }
  EXPECT_TRUE(system.nothingAlive());
}

// The sink is set so the live-feed path also runs during the watched cycles.
TEST_F(CaptureSessionTest, AnIOCycleAllocatesNothingAndTakesNoLock) {
  const auto session = makeSession();
  session->audioSink().set([](std::vector<std::uint8_t>) {});
  session->start({first, second});
  {
    test::RealtimeDiscipline::Watch watch;
    ASSERT_EQ(system.hw.runCycles(device(), 200), 200);
    // The watch counts allocations and lock acquisitions made while its scope is open; both must
    // stay at zero across 200 cycles.
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.locks(), 0u);
  }
  const Report report = session->stop();
  EXPECT_GT(report.framesWritten, 0);
}

TEST_F(CaptureSessionTest, DestroyingASessionInAnyStateFinishesItSafely) {
  enum class State { created, running, inputStopped, finished, failedStart };
  for (const State state :
       {State::created, State::running, State::inputStopped, State::finished, State::failedStart}) {
    SCOPED_TRACE(static_cast<int>(state));
    const std::filesystem::path file = test::makeTemporaryDirectory("destroy") / "capture.wav";
    {
      const auto session = CaptureSession::create(file);
      // Failing the device start makes start throw TapError after the earlier steps have built
      // their objects.
      if (state == State::failedStart) system.hw.failNext(Hardware::Call::deviceStart, -1);
      if (state != State::created) {
        try {
          session->start({first});
        } catch (const TapError&) {
          ASSERT_EQ(state, State::failedStart);
        }
      }
      if (session->isRunning()) {
        ASSERT_EQ(system.hw.runCycles(device(), 30), 30);
      }
      if (state == State::inputStopped) session->stopInput();
      if (state == State::finished) (void)session->stop();
    }
    EXPECT_TRUE(system.nothingAlive());
    EXPECT_EQ(test::threadCount(), threadsBefore);
    const bool recorded =
        state == State::running || state == State::inputStopped || state == State::finished;
    // Only sessions that ran IO cycles leave a file, and that file holds samples; a session that
    // never started or failed to start leaves none.
    EXPECT_EQ(std::filesystem::exists(file), recorded);
    if (recorded) {
      EXPECT_GT(test::readWav(file).samples.size(), 0u);
    }
  }
}

TEST_F(CaptureSessionTest, StartsOnceAndStopsOnce) {
  const auto session = makeSession();
  // Stopping before any start gives an empty report, and stopInput reports false.
  EXPECT_EQ(session->stop(), Report{});
  EXPECT_FALSE(session->stopInput());
  session->start({first});
  session->start({second});  // running: nothing changes
  EXPECT_EQ(system.hw.tapDescriptions().size(), 1u);
  ASSERT_EQ(system.hw.runCycles(device(), 10), 10);
  EXPECT_TRUE(session->stopInput());
  // After stopInput, the report belongs to finishStopping, so stop returns an empty one.
  EXPECT_EQ(session->stop(), Report{});  // the earlier stopInput still waits for its finish
  const Report report = session->finishStopping();
  EXPECT_GT(report.framesWritten, 0);
  EXPECT_EQ(session->finishStopping(), Report{});
  // A finished session cannot record again: start makes no new tap and leaves the file as it was.
  session->start({first});  // records once: the file it made is not truncated by a second start
  EXPECT_FALSE(session->isRunning());
  EXPECT_EQ(system.hw.tapDescriptions().size(), 1u);
  EXPECT_EQ(static_cast<std::int64_t>(test::readWav(url).samples.size()), report.framesWritten);
  EXPECT_TRUE(system.nothingAlive());
}

TEST_F(CaptureSessionTest, DefaultTargetsAreOtherProcessesPlayingAudio) {
  const AudioObjectID self = system.hw.addProcess({.pid = ::getpid(), .runningOutput = true});
  const AudioObjectID quiet = system.hw.addProcess({.pid = 1003, .runningOutput = false});
  const AudioObjectID unknownPID = system.hw.addProcess({.pid = 1004, .runningOutput = true});
  system.hw.failProperty(unknownPID, kAudioProcessPropertyPID, kAudioHardwareUnknownPropertyError);
  const AudioObjectID unknownOutput = system.hw.addProcess({.pid = 1005, .runningOutput = true});
  system.hw.failProperty(unknownOutput, kAudioProcessPropertyIsRunningOutput,
                         kAudioHardwareUnknownPropertyError);
  std::vector<AudioObjectID> targets;
  for (const AudioProcessInfo& info : CaptureSession::defaultTargets())
    targets.push_back(info.objectID);
  // Excluded are the test's own pid, the process not playing output and the one whose output state
  // is unreadable. The process with an unreadable pid is kept.
  EXPECT_EQ(targets, (std::vector<AudioObjectID>{first, second, unknownPID}));
  (void)self;
  (void)quiet;
}

TEST(CaptureSessionMixer, MixesTheMeanOfEachStreamsChannels) {
  float stereo[] = {0.2f, 0.4f, -0.2f, -0.6f, 1.0f, 1.0f};  // 3 frames
  float mono[] = {0.5f, 0.5f, 0.5f, 0.5f};                  // 4 frames
  float zeroChannels[] = {0.1f, 0.1f, 0.1f};                // counted as one channel
  std::vector<float> hugeStream((1 << 20) / sizeof(float), 0.25f);
  struct Case {
    const char* name;
    std::vector<AudioBuffer> buffers;
    std::uint32_t scratchFrames;
    std::vector<float> mix;
    std::uint32_t streams;
  };
  // Each stream's channels are averaged per frame, and the mix is the mean over the streams.
  // Stereo gives 0.3, -0.4 and 1.0; averaged with the mono 0.5, that yields 0.4, 0.05 and 0.75.
  // The shortest stream sets the frame count.
  const Case cases[] = {
      {"stereo and mono: shorter stream decides",
       {{2, sizeof stereo, stereo}, {1, sizeof mono, mono}},
       8,
       {0.4f, 0.05f, 0.75f},
       2},
      {"a buffer without data takes no part",
       {{2, sizeof stereo, stereo}, {1, 4096, nullptr}},
       8,
       {0.3f, -0.4f, 1.0f},
       1},
      {"zero channels count as one",
       {{0, sizeof zeroChannels, zeroChannels}, {1, sizeof mono, mono}},
       8,
       {0.3f, 0.3f, 0.3f},
       2},
      {"frames beyond the scratch are left out", {{1, sizeof mono, mono}}, 2, {0.5f, 0.5f}, 1},
      {"three channels",
       {{3, sizeof stereo, stereo}},
       8,
       {(0.2f + 0.4f - 0.2f) / 3, (-0.6f + 1.0f + 1.0f) / 3},
       1},
      {"nothing with data", {{1, 4096, nullptr}}, 8, {}, 0},
      {"2^30 channels hold no frame", {{1u << 30, sizeof stereo, stereo}}, 8, {}, 0},
      {"more channels than any device leave the block out",
       {{1025, 1 << 20, hugeStream.data()}, {1, sizeof mono, mono}},
       8,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AudioBuffer> buffers = c.buffers;
    const AudioBufferList list{static_cast<UInt32>(buffers.size()), buffers.data()};
    // Filling the scratch with 9.0 makes any frame the mixer did not write stand out.
    std::vector<float> scratch(c.scratchFrames, 9.0f);
    const MixedBlock block = mixInputStreams(list, scratch.data(), c.scratchFrames);
    ASSERT_EQ(block.frames, c.mix.size());
    EXPECT_EQ(block.streams, c.streams);
    float peak = 0;
    for (std::size_t i = 0; i < c.mix.size(); ++i) {
      EXPECT_FLOAT_EQ(scratch[i], c.mix[i]) << "frame " << i;
      peak = std::max(peak, std::fabs(c.mix[i]));
    }
    EXPECT_FLOAT_EQ(block.peak, peak);
    // buffers counts every buffer in the list, including one without data, while streams counts
    // only the buffers that were mixed.
    if (block.frames > 0) {
      EXPECT_EQ(block.buffers, buffers.size());
    }
  }
}

}  // namespace
}  // namespace quorvane
