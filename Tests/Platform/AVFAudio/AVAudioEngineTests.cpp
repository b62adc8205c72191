/*
 * Tests the engine's input node against simulated audio hardware that runs on a stepped clock, so
 * each test drives device cycles itself with runCycles. The fixture installs the simulation and
 * makes a 44100 Hz microphone that produces a constant 0.5 the default input. A tap fills a TapLog
 * on the engine's thread, and the log's atomic count hands the filled slots to the test thread.
 * The tests cover the reported input format, how cycles add up to tap buffers, start failures
 * raised as AVFAudioError carrying the hardware status, tap misuse raised as std::logic_error, and
 * teardown that leaves no IO proc or IO thread behind.
 */
#include "Platform/AVFAudio/AVAudioEngine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <stdexcept>

#include "Platform/CoreAudio/RealtimeScope.hpp"
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"

namespace quorvane::avfaudio {
namespace {

using coreaudio::SimulatedAudioHardware;

// What the tap saw, written only on the engine's thread.
struct TapLog {
  // Calls after the eighth return early, so a long run never writes past the arrays.
  static constexpr std::size_t kMax = 8;
  std::array<AVAudioFrameCount, kMax> frames{};
  std::array<float, kMax> first{};
  std::array<float, kMax> lastOfSecondChannel{};
  std::array<bool, kMax> realtime{};
  // The tap writes a slot and then stores the new count with release; tests load it with acquire,
  // so every slot below count is fully visible to them.
  std::atomic<std::size_t> count{0};

  AVAudioNodeTapBlock block() {
    return [this](const AVAudioPCMBuffer& buffer) {
      // A relaxed load is enough here because only the tap's thread ever writes count.
      const std::size_t index = count.load(std::memory_order_relaxed);
      if (index >= kMax) return;
      frames[index] = buffer.frameLength();
      first[index] = buffer.floatChannelData()[0][0];
      // A mono buffer falls back to channel 0, so the index never goes beyond the buffer's
      // channels.
      const std::size_t second = buffer.format().channelCount() > 1 ? 1 : 0;
      lastOfSecondChannel[index] = buffer.floatChannelData()[second][buffer.frameLength() - 1];
      // Records whether the call ran inside a realtime scope, which is how the test tells it came
      // from the device's IO thread.
      realtime[index] = coreaudio::RealtimeScope::active();
      count.store(index + 1, std::memory_order_release);
    };
  }
};

class AVAudioEngineTest : public ::testing::Test {
 protected:
  AVAudioEngineTest() {
    // With a stepped clock the device only produces audio when runCycles is called, which keeps
    // the buffer counts below deterministic.
    hw.setClock(SimulatedAudioHardware::Clock::stepped);
    microphone =
        hw.addDevice({"mic", "Mic", {1, 1}, {}, 44100, SimulatedAudioHardware::constant(0.5f)});
    hw.setDefaultInputDevice(microphone);
  }

  SimulatedAudioHardware hw;
  // Declared after hw, so it is built after the hardware and torn down before it, since members
  // are destroyed in reverse order.
  SimulatedAudioHardware::Installation installation{hw};
  coreaudio::AudioObjectID microphone = 0;
};

TEST_F(AVAudioEngineTest, InputFormatIsTheDefaultInputsOrNothing) {
  AVAudioEngine engine;
  // The device's rate carries through, and the format is two-channel non-interleaved Float32.
  EXPECT_EQ(engine.inputNode().inputFormat(0),
            AVAudioFormat(AVAudioCommonFormat::pcmFormatFloat32, 44100, 2, false));
  // With no default input the format is empty (0 channels, 0 Hz), and start must fail with the
  // bad-device status.
  hw.setDefaultInputDevice(0);
  const AVAudioFormat none = engine.inputNode().inputFormat(0);
  EXPECT_EQ(none.channelCount(), 0u);
  EXPECT_EQ(none.sampleRate(), 0.0);
  try {
    engine.start();
    ADD_FAILURE() << "started without an input";
  } catch (const AVFAudioError& error) {
    EXPECT_EQ(error.code(), coreaudio::kAudioHardwareBadDeviceError);
  }
  EXPECT_FALSE(engine.isRunning());
}

TEST_F(AVAudioEngineTest, TapGetsFullNonInterleavedBuffersOnTheRealtimeThread) {
  AVAudioEngine engine;
  TapLog log;
  engine.inputNode().installTap(0, 4096, engine.inputNode().inputFormat(0), log.block());
  engine.prepare();
  engine.start();
  ASSERT_TRUE(engine.isRunning());

  // 7 × 512 = 3584 frames, short of one 4096-frame buffer.
  hw.runCycles(microphone, 7);  // 7 x 512 frames: not yet a whole buffer
  EXPECT_EQ(log.count.load(std::memory_order_acquire), 0u);
  // 7 + 9 = 16 cycles, giving 8192 frames, which is exactly two full buffers.
  hw.runCycles(microphone, 9);  // 16 x 512 = 2 x 4096
  ASSERT_EQ(log.count.load(std::memory_order_acquire), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.frames[i], 4096u);
    EXPECT_EQ(log.first[i], 0.5f);
    EXPECT_EQ(log.lastOfSecondChannel[i], 0.5f);
    EXPECT_TRUE(log.realtime[i]);
  }

  engine.inputNode().removeTap(0);
  // Removing the only tap unregisters the IO proc, so later cycles deliver nothing and runCycles
  // reports 0.
  EXPECT_EQ(hw.liveIOProcs(), 0);
  EXPECT_EQ(hw.runCycles(microphone, 8), 0);
  engine.stop();
  EXPECT_FALSE(engine.isRunning());
}

TEST_F(AVAudioEngineTest, RefusedStartThrowsTheHardwaresStatusAndLeavesNothing) {
  // Only the next device start fails, with this status.
  hw.failNext(SimulatedAudioHardware::Call::deviceStart,
              coreaudio::kAudioHardwareIllegalOperationError);
  AVAudioEngine engine;
  TapLog log;
  // With std::nullopt the tap takes the input node's own format.
  engine.inputNode().installTap(0, 4096, std::nullopt, log.block());
  try {
    engine.start();
    ADD_FAILURE() << "the engine started";
  } catch (const AVFAudioError& error) {
    EXPECT_EQ(error.code(), coreaudio::kAudioHardwareIllegalOperationError);
  }
  EXPECT_FALSE(engine.isRunning());
  EXPECT_EQ(hw.liveIOProcs(), 0);
}

TEST_F(AVAudioEngineTest, MisusedTapsAreProgrammingErrors) {
  AVAudioEngine engine;
  TapLog log;
  engine.inputNode().installTap(0, 4096, std::nullopt, log.block());
  // A second tap on bus 0 is a programming error, so it throws std::logic_error and not
  // AVFAudioError.
  EXPECT_THROW(engine.inputNode().installTap(0, 4096, std::nullopt, log.block()), std::logic_error);
  const AVAudioFormat mono =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 44100, 1, false);
  engine.inputNode().removeTap(0);
  // A one-channel format that does not match the two-channel input is also rejected as a
  // programming error.
  EXPECT_THROW(engine.inputNode().installTap(0, 4096, mono, log.block()), std::logic_error);
  engine.inputNode().removeTap(0);  // nothing installed: harmless
}

TEST_F(AVAudioEngineTest, DestroyingARunningEngineStopsTheDevice) {
  TapLog log;
  {
    AVAudioEngine engine;
    // A 512-frame tap matches one 512-frame cycle, so a single cycle yields exactly one tap call.
    engine.inputNode().installTap(0, 512, std::nullopt, log.block());
    engine.start();
    hw.runCycles(microphone, 1);
  }
  EXPECT_EQ(log.count.load(), 1u);
  // Leaving the scope while running must stop the device and release its IO proc and thread, with
  // no explicit stop.
  EXPECT_EQ(hw.liveIOProcs(), 0);
  EXPECT_EQ(hw.runningIOThreads(), 0);
}

}  // namespace
}  // namespace quorvane::avfaudio
