// The capture IO block's work for one 512-frame cycle of three streams (a stereo tap, a second
// stereo stream and a mono microphone): mixing into the scratch space, pushing into the ring and
// raising the peak. The figure is "cycle_fraction": the work's time as a fraction of the
// cycle's 10.7 ms (the target is <= 0.001).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"
#include "QuorvaneCaptureKit/AtomicLevel.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"

namespace {

using namespace quorvane;

constexpr double kRate = 48000;
constexpr std::uint32_t kFrames = 512;

void BM_IOBlockThreeStreams(benchmark::State& state) {
  std::vector<float> tap(kFrames * 2, 0.25f), second(kFrames * 2, -0.1f), microphone(kFrames, 0.5f);
  coreaudio::AudioBuffer buffers[] = {
      {2, static_cast<coreaudio::UInt32>(tap.size() * sizeof(float)), tap.data()},
      {2, static_cast<coreaudio::UInt32>(second.size() * sizeof(float)), second.data()},
      {1, static_cast<coreaudio::UInt32>(microphone.size() * sizeof(float)), microphone.data()},
  };
  const coreaudio::AudioBufferList input{3, buffers};
  std::vector<float> scratch(65536);
  AudioRingBuffer ring(static_cast<std::int64_t>(kRate) * 2 * 4);
  AtomicLevel level;
  std::vector<float> drained(kFrames);

  std::chrono::steady_clock::duration elapsed{};
  std::int64_t cycles = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const MixedBlock block =
        mixInputStreams(input, scratch.data(), static_cast<std::uint32_t>(scratch.size()));
    ring.writeSamples(scratch.data(), block.frames);
    level.raise(block.peak);
    elapsed += std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(
        ring.readSamples(drained.data(), kFrames));  // the writer's side, not measured
    ++cycles;
  }
  const double perCycle =
      std::chrono::duration<double>(elapsed).count() / static_cast<double>(cycles);
  state.counters["cycle_fraction"] = perCycle / (kFrames / kRate);
  state.counters["realtime_ratio"] = (kFrames / kRate) / perCycle;
}
BENCHMARK(BM_IOBlockThreeStreams);

}  // namespace

BENCHMARK_MAIN();
