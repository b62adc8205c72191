// The capture writer pipeline on one core: mixing 48 kHz stereo float down to mono, draining it
// from the ring, converting it to 16 kHz 16-bit mono and writing the WAV file. The figure is
// "realtime_ratio": seconds of audio processed per second of wall time (the target is >= 500).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "Platform/AVFAudio/AVAudioFile.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"
#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCaptureKit/CaptureWriter.hpp"
#include "QuorvaneCaptureKit/ErrorBox.hpp"
#include "QuorvaneCaptureKit/LiveLevel.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::avfaudio;

constexpr double kRate = 48000;
constexpr std::uint32_t kCycleFrames = 512;
constexpr int kCycles = 750;  // 8 s of audio: what the session's ring holds

void BM_CaptureWriterPipeline(benchmark::State& state) {
  const std::filesystem::path url =
      std::filesystem::temp_directory_path() / "quorvane-writer-benchmark.wav";
  const AVAudioFormat mixFormat =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, kRate, 1, true);
  const AVAudioFormat outputFormat =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true);
  CaptureWriter writer{
      std::make_shared<AudioRingBuffer>(static_cast<std::int64_t>(kRate) * 2 * 4),
      std::make_shared<AtomicFlag>(false),  // stopped: run() drains the ring and returns
      std::make_shared<LiveLevel>(),
      mixFormat,
      outputFormat,
      AVAudioConverter::make(mixFormat, outputFormat),
      std::make_shared<ErrorBox>(),
      AVAudioFile::forWriting(url, outputFormat.settings(), AVAudioCommonFormat::pcmFormatInt16,
                              true),
      std::make_shared<CaptureAudioSink>()};

  std::vector<float> stereo(kCycleFrames * 2);
  for (std::uint32_t i = 0; i < kCycleFrames; ++i) {
    stereo[2 * i] = stereo[2 * i + 1] =
        0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / kRate));
  }
  coreaudio::AudioBuffer buffer{2, static_cast<coreaudio::UInt32>(stereo.size() * sizeof(float)),
                                stereo.data()};
  const coreaudio::AudioBufferList input{1, &buffer};
  std::vector<float> scratch(kCycleFrames);

  double audioSeconds = 0;
  std::chrono::steady_clock::duration elapsed{};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kCycles; ++c) {
      const MixedBlock block = mixInputStreams(input, scratch.data(), kCycleFrames);
      writer.ring->writeSamples(scratch.data(), block.frames);
    }
    writer.run();
    elapsed += std::chrono::steady_clock::now() - start;
    audioSeconds += kCycles * kCycleFrames / kRate;
  }
  if (writer.writeError->message()) state.SkipWithError(writer.writeError->message()->c_str());
  state.counters["realtime_ratio"] = audioSeconds / std::chrono::duration<double>(elapsed).count();
  std::filesystem::remove(url);
}
BENCHMARK(BM_CaptureWriterPipeline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
