#include "QuorvaneCaptureKit/CaptureWriter.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvane
