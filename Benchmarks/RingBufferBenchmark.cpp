// Bulk push and pop through the capture ring against memcpy of the same bytes, in one run. The
// figure is "ring_vs_memcpy" on the ring benchmark: ring throughput as a fraction of memcpy's (the
// target is >= 0.25).
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr std::int64_t kBlock = 4096;       // one push and one pop per iteration
constexpr std::int64_t kCapacity = 384000;  // 8 s of the mono mix at 48 kHz, as a session sizes it

double bytesPerSecond(std::int64_t bytes, std::chrono::steady_clock::duration elapsed) {
  return static_cast<double>(bytes) / std::chrono::duration<double>(elapsed).count();
}

// Both copies run inside one benchmark so their ratio comes from the same run and the same cache
// state.
void BM_RingPushPopVersusMemcpy(benchmark::State& state) {
  quorvane::AudioRingBuffer ring(kCapacity);
  std::vector<float> in(kBlock, 0.5f);
  std::vector<float> out(kBlock);
  std::vector<float> copyTarget(
      kCapacity);  // the ring's footprint, so both copies meet the same caches
  std::int64_t offset = 0;
  std::chrono::steady_clock::duration ringTime{}, memcpyTime{};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) {
      ring.writeSamples(in.data(), kBlock);
      benchmark::DoNotOptimize(ring.readSamples(out.data(), kBlock));
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) {
      // memcpy of the same bytes: into the ring's place and back out
      std::memcpy(copyTarget.data() + offset, in.data(), kBlock * sizeof(float));
      benchmark::ClobberMemory();
      std::memcpy(out.data(), copyTarget.data() + offset, kBlock * sizeof(float));
      offset = (offset + kBlock) % (kCapacity - kBlock);
      benchmark::ClobberMemory();
    }
    auto t2 = std::chrono::steady_clock::now();
    ringTime += t1 - t0;
    memcpyTime += t2 - t1;
    bytes += 64 * 2 * kBlock * static_cast<std::int64_t>(sizeof(float));
  }
  const double ring_Bps = bytesPerSecond(bytes, ringTime);
  const double memcpy_Bps = bytesPerSecond(bytes, memcpyTime);
  state.counters["ring_GBps"] = ring_Bps / 1e9;
  state.counters["memcpy_GBps"] = memcpy_Bps / 1e9;
  state.counters["ring_vs_memcpy"] = ring_Bps / memcpy_Bps;
}
BENCHMARK(BM_RingPushPopVersusMemcpy);

}  // namespace

BENCHMARK_MAIN();
