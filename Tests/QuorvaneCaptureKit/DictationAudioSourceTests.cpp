#include "QuorvaneCaptureKit/DictationAudioSource.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/AVFAudio/AVFAudioError.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "RealtimeDiscipline.hpp"
#include "SimulatedAudioSystem.hpp"

// Designated initializers name only the fields a case sets; the rest keep their defaults on
// purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace coreaudio;
using Hardware = SimulatedAudioHardware;
using Failure = DedicatedEngineAudioSource::Failure;

constexpr int kCyclesPerTapBuffer = 4096 / 512;
// The resampler keeps the last few milliseconds until more input comes; nothing tells it the input
// ended.
constexpr std::size_t kHeldBackSamples = 400;
// The most a chunk may hold: the converter's output for one drain read of 2048 samples at 48 kHz,
// plus margin.
constexpr std::size_t kMaxChunkBytes = (16000 * 2048 / 48000 + 1024) * 2;

class DictationAudioSourceTest : public ::testing::Test {
 protected:
  // Collects every chunk the drain thread delivers.
  struct Chunks {
    std::mutex lock;
    std::vector<std::int16_t> samples;
    std::vector<std::size_t> sizes;

    std::size_t sampleCount() {
      const std::lock_guard guard(lock);
      return samples.size();
    }
  };

  void listen(DictationAudioSource& source) {
    source.setOnChunk([chunks = chunks_](std::vector<std::uint8_t> chunk) {
      const std::lock_guard guard(chunks->lock);
      const auto* samples = reinterpret_cast<const std::int16_t*>(chunk.data());
      chunks->samples.insert(chunks->samples.end(), samples, samples + chunk.size() / 2);
      chunks->sizes.push_back(chunk.size());
    });
  }
  // Waits for the drain thread to have delivered at least this many samples.
  void waitForSamples(std::size_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (chunks_->sampleCount() < count) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit)
          << "only " << chunks_->sampleCount() << " samples arrived";
      std::this_thread::yield();
    }
  }

  test::SimulatedAudioSystem system{Hardware::tone(1000, 0.5f)};
  const std::shared_ptr<Chunks> chunks_ = std::make_shared<Chunks>();
  const int threadsBefore = test::threadCount();
};

TEST_F(DictationAudioSourceTest, DeliversSixteenKilohertzChunksOfTheFirstChannelAndHoldsThePeak) {
  const auto source = DedicatedEngineAudioSource::create(48000);
  listen(*source);
  source->start();
  EXPECT_EQ(source->inputDescription(), "48000 Hz, 1 ch, interleaved: no");
  ASSERT_TRUE(source->drainThread());
  EXPECT_EQ(source->drainThread()->name(), "quorvane.dictation.drain");
  EXPECT_EQ(source->drainThread()->qualityOfService(), 25);

  {
    test::RealtimeDiscipline::Watch
        watch;  // the engine's tap block allocates nothing and takes no lock
    ASSERT_EQ(system.hw.runCycles(system.microphone, 6 * kCyclesPerTapBuffer),
              6 * kCyclesPerTapBuffer);
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.locks(), 0u);
  }
  waitForSamples(6 * 4096 / 3 - kHeldBackSamples);
  source->stop();
  EXPECT_NEAR(source->peak(), 0.5f, 0.01f);  // the last chunk's peak, kept while nothing arrives

  const std::lock_guard guard(chunks_->lock);
  for (const std::size_t size : chunks_->sizes) {
    EXPECT_EQ(size % 2, 0u);
    EXPECT_LE(size, kMaxChunkBytes);
  }
  std::vector<float> signal;
  for (std::size_t i = 1600; i < chunks_->samples.size(); ++i)
    signal.push_back(chunks_->samples[i] / 32768.0f);
  EXPECT_NEAR(test::toneAmplitude(signal, 16000, 1000), 0.5, 0.02);
}

TEST_F(DictationAudioSourceTest, WithoutACallbackItStillConvertsAndMeasures) {
  const auto source = DedicatedEngineAudioSource::create(48000);
  source->start();
  ASSERT_EQ(system.hw.runCycles(system.microphone, kCyclesPerTapBuffer), kCyclesPerTapBuffer);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (source->peak() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit);
    std::this_thread::yield();
  }
  EXPECT_NEAR(source->peak(), 0.5f, 0.01f);
}

TEST_F(DictationAudioSourceTest, StartingAndStoppingTwiceIsHarmless) {
  const auto source = DedicatedEngineAudioSource::create(48000);
  source->stop();
  source->start();
  source->start();  // a second tap on the bus would throw
  source->stop();
  source->stop();
  EXPECT_EQ(system.hw.runningIOThreads(), 0);
}

TEST_F(DictationAudioSourceTest, AQuickRestartLeavesTheRingOneReader) {
  const auto source = DedicatedEngineAudioSource::create(48000);
  listen(*source);
  source->start();
  const int threadsWhileRunning = test::threadCount();
  source->stop();
  source->start();  // the previous drain thread is joined before a new one reads the ring
  EXPECT_EQ(test::threadCount(), threadsWhileRunning);
  ASSERT_EQ(system.hw.runCycles(system.microphone, 2 * kCyclesPerTapBuffer),
            2 * kCyclesPerTapBuffer);
  waitForSamples(2 * 4096 / 3 - kHeldBackSamples);
  source->stop();
}

TEST_F(DictationAudioSourceTest, FailedStartsSayWhyAndLeaveTheSourceStopped) {
  {
    system.hw.setDefaultInputDevice(0);
    const auto source = DedicatedEngineAudioSource::create(48000);
    try {
      source->start();
      ADD_FAILURE() << "started without input";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure, Failure::noInputAvailable());
    }
    EXPECT_EQ(source->inputFormat(), std::nullopt);
    EXPECT_EQ(source->inputDescription(), std::nullopt);
    EXPECT_EQ(source->drainThread(), nullptr);
  }
  system.hw.setDefaultInputDevice(system.microphone);
  const auto source = DedicatedEngineAudioSource::create(48000);
  system.hw.failNext(Hardware::Call::deviceStart, kAudioHardwareNotRunningError);
  EXPECT_THROW(source->start(), avfaudio::AVFAudioError);  // the engine's own error
  EXPECT_EQ(source->drainThread(), nullptr);
  EXPECT_EQ(source->inputDescription(), "48000 Hz, 1 ch, interleaved: no");
  source->start();  // the tap was removed, so it can be installed again
  source->stop();
}

TEST_F(DictationAudioSourceTest, ReleasingARunningSourceJoinsItsThreads) {
  {
    const auto source = DedicatedEngineAudioSource::create(48000);
    listen(*source);
    source->start();
    ASSERT_EQ(system.hw.runCycles(system.microphone, kCyclesPerTapBuffer), kCyclesPerTapBuffer);
  }
  EXPECT_EQ(system.hw.runningIOThreads(), 0);
  EXPECT_EQ(test::threadCount(), threadsBefore);
}

// A hold ends while the drain thread is busy delivering, with tap buffers still unread in the ring;
// the next hold is taken on another microphone. The previous hold's audio must neither trail past
// stop nor open the next hold, and the next hold's level starts from silence.
TEST_F(DictationAudioSourceTest, AQuickStopAndStartCarriesNothingOverFromThePreviousHold) {
  const AudioObjectID quietMicrophone = system.hw.addDevice({.uid = "quiet-uid",
                                                             .name = "Quiet Microphone",
                                                             .inputStreamChannels = {1},
                                                             .sampleRate = 48000,
                                                             .input = Hardware::constant(0.1f)});
  system.hw.setDefaultInputDevice(system.microphone);
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> inCallback{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<int> lateChunks{0};
  };
  const auto gate = std::make_shared<Gate>();
  const auto source = DedicatedEngineAudioSource::create(48000);
  source->setOnChunk([gate](std::vector<std::uint8_t>) {
    if (gate->stopReturned) ++gate->lateChunks;
    gate->inCallback = true;
    std::unique_lock guard(gate->lock);
    gate->changed.wait(guard, [&] { return gate->open; });
    gate->inCallback = false;
  });
  source->start();
  ASSERT_EQ(system.hw.runCycles(system.microphone, 4 * kCyclesPerTapBuffer),
            4 * kCyclesPerTapBuffer);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!gate->inCallback) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit);
    std::this_thread::yield();
  }
  // The delivery in progress ends only once the engine has stopped, in the middle of stop.
  Thread releaser([&] {
    while (system.hw.runningIOThreads() != 0) std::this_thread::yield();
    const std::lock_guard guard(gate->lock);
    gate->open = true;
    gate->changed.notify_all();
  });
  releaser.start();
  source->stop();
  gate->stopReturned = true;
  EXPECT_FALSE(gate->inCallback) << "stop returned while a chunk was still being delivered";
  releaser.join();
  EXPECT_NEAR(source->peak(), 0.5f, 0.01f);

  system.hw.setDefaultInputDevice(quietMicrophone);
  listen(*source);
  source->start();
  EXPECT_EQ(source->peak(), 0.0f);
  ASSERT_EQ(system.hw.runCycles(quietMicrophone, 3 * kCyclesPerTapBuffer), 3 * kCyclesPerTapBuffer);
  waitForSamples(3 * 4096 / 3 - kHeldBackSamples);
  source->stop();
  EXPECT_EQ(gate->lateChunks, 0);
  EXPECT_NEAR(source->peak(), 0.1f, 0.001f);
  const std::lock_guard guard(chunks_->lock);
  for (std::size_t i = 0; i < chunks_->samples.size(); ++i) {
    ASSERT_LT(std::abs(chunks_->samples[i]), 0.2 * 32768)
        << "a loud sample of the previous hold at " << i;
  }
}

TEST(DictationAudioSourceTap, CopiesTheFirstChannelOfEitherBufferLayout) {
  constexpr avfaudio::AVAudioFrameCount kFrames = 600;  // more than one block of the copy
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "interleaved" : "one buffer per channel");
    const auto format = avfaudio::AVAudioFormat::make(
        avfaudio::AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, interleaved);
    ASSERT_TRUE(format);
    const auto buffer = avfaudio::AVAudioPCMBuffer::make(*format, kFrames);
    ASSERT_TRUE(buffer);
    buffer->setFrameLength(kFrames);
    float* const* channels = buffer->floatChannelData();
    for (std::size_t frame = 0; frame < kFrames; ++frame) {
      if (interleaved) {
        channels[0][2 * frame] = static_cast<float>(frame);
        channels[0][2 * frame + 1] = -1;
      } else {
        channels[0][frame] = static_cast<float>(frame);
        channels[1][frame] = -1;
      }
    }
    AudioRingBuffer ring(1000);
    DedicatedEngineAudioSource::writeFirstChannel(*buffer, ring);
    std::vector<float> copied(1000);
    ASSERT_EQ(ring.readSamples(copied.data(), 1000), kFrames);
    for (std::size_t frame = 0; frame < kFrames; ++frame)
      ASSERT_EQ(copied[frame], static_cast<float>(frame)) << "frame " << frame;
  }
}

}  // namespace
}  // namespace quorvane
