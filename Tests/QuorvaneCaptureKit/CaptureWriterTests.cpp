#include "QuorvaneCaptureKit/CaptureWriter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "Platform/AVFAudio/AVAudioFile.hpp"
#include "Platform/AVFAudio/AVFAudioFaults.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"
#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"
#include "QuorvaneCaptureKit/ErrorBox.hpp"
#include "QuorvaneCaptureKit/LiveLevel.hpp"
#include "Support/TestEnvironment.hpp"

// Designated initializers name only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quorvane {
namespace {

using namespace avfaudio;

constexpr double kMixRate = 48000;
constexpr std::int64_t kChunk = 8192;  // the writer's read size

CaptureWriter makeWriter(const std::filesystem::path& url) {
  const AVAudioFormat mix =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, kMixRate, 1, true);
  const AVAudioFormat output =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true);
  return CaptureWriter{
      std::make_shared<AudioRingBuffer>(kChunk * 8),
      std::make_shared<AtomicFlag>(false),  // stopped: run() drains, then ends
      std::make_shared<LiveLevel>(),
      mix,
      output,
      AVAudioConverter::make(mix, output),
      std::make_shared<ErrorBox>(),
      AVAudioFile::forWriting(url, output.settings(), AVAudioCommonFormat::pcmFormatInt16, true),
      std::make_shared<CaptureAudioSink>()};
}

TEST(CaptureWriter, SyncsTheFileAsItGoesAndEndsWhenASyncFails) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing sync" : "sync");
    CaptureWriter writer = makeWriter(test::makeTemporaryDirectory("writer") / "capture.wav");
    writer.syncInterval = {};  // after every chunk
    const std::vector<float> samples(kChunk * 3, 0.25f);
    writer.ring->writeSamples(samples.data(), kChunk * 3);
    AVAudioFile& file = *writer.file;
    ScopedAVFAudioFaults faults(failing ? AVFAudioFaults{.failSync = "disk gone"}
                                        : AVFAudioFaults{});
    writer.run();
    EXPECT_EQ(writer.writeError->message(),
              failing ? std::optional<std::string>("disk gone") : std::nullopt);
    // A failing sync stops the writer after the first chunk; otherwise all of it is in the file.
    if (failing) {
      EXPECT_LT(file.length(), kChunk / 3);
    } else {
      EXPECT_EQ(file.length(), kChunk);  // 3 x 8192 at 48 kHz is 8192 at 16 kHz
    }
  }
}

std::string bytesOf(const std::filesystem::path& url) {
  std::ifstream file(url, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The level is the peak of the latest chunk alone, a NaN never wins it, and it is measured across
// the ring's wrap-around: the last chunk here starts near the end of the storage. The chunk taken
// across the wrap-around reaches the file whole and in order, as it does from a ring that does not
// wrap.
TEST(CaptureWriter, TheLiveLevelIsThePeakOfTheLatestChunk) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("writer");
  CaptureWriter writer = makeWriter(folder / "capture.wav");
  const std::int64_t capacity = writer.ring->capacity();
  const std::vector<float> skipped(static_cast<std::size_t>(capacity - kChunk - 1000), 0.0f);
  writer.ring->writeSamples(skipped.data(), static_cast<std::int64_t>(skipped.size()));
  writer.ring->discardUnread();
  std::vector<float> samples(kChunk, 0.9f);     // a full chunk, louder than the last one
  samples.insert(samples.end(), 1000, 0.1f);    // the last chunk: 1000 samples before the wrap...
  samples.insert(samples.end(), 2000, -0.25f);  // ...and 2000 after it, with a NaN among them
  samples[kChunk + 2500] = std::numeric_limits<float>::quiet_NaN();
  writer.ring->writeSamples(samples.data(), static_cast<std::int64_t>(samples.size()));
  ASSERT_EQ(writer.ring->droppedSamples(), 0);
  writer.run();
  EXPECT_EQ(writer.writeError->message(), std::nullopt);
  EXPECT_EQ(writer.live->value(), 0.25f);

  CaptureWriter unwrapped = makeWriter(folder / "unwrapped.wav");
  unwrapped.ring->writeSamples(samples.data(), static_cast<std::int64_t>(samples.size()));
  unwrapped.run();
  writer.file->close();
  unwrapped.file->close();
  EXPECT_EQ(bytesOf(folder / "capture.wav"), bytesOf(folder / "unwrapped.wav"));
}

}  // namespace
}  // namespace quorvane
