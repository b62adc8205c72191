// Launch settling against a bare load of the same spool, in one run, at 100, 1,000 and 10,000
// stored manifests. Settling is what a launch does to the spool (`recoverSpool`: take the lock,
// settle interrupted captures, settle recordings no manifest names, sweep due clean-ups, restore
// the newest failed recording), by a fresh coordinator each time, so with the launch's own empty
// manifest cache; the bare load is `loadAllManifests()` without a cache. The figure is
// "settling_vs_load" per size (the aim is <= 1.5 at 10,000), with "settling_us_per_manifest",
// which stays about the same from size to size when settling grows linearly with the spool.
//
// The spool is as earlier runs leave it and as a launch finds it: nine in ten captures complete and
// waiting for their clean-up, one in ten failed and waiting for a Retry, each beside its recording,
// every file written long before the launch (older than the file system's timestamp step, so the
// launch's cache trusts what it read). Nothing in it needs settling, so every round finds the same
// spool. Everything lives in a private temporary home.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MinimalPass.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "StoredManifests.hpp"
#include "Support/FakeUserNotificationCenter.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using State = CaptureSpoolManifestState;

constexpr int kFailedEvery = 10;

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The Application Support folder of a spool of `manifests` captures, made once per size in the
// private home: written as the store writes it but without a sync per file, then dated an hour
// back. The recordings hold a few bytes: their sizes play no part in settling them.
fs::path applicationSupportWith(int manifests) {
  static std::map<int, fs::path> made;
  if (const auto found = made.find(manifests); found != made.end()) return found->second;
  const fs::path applicationSupport = test::makeTemporaryDirectory("support");
  const fs::path spool = applicationSupport / "Quorvane" / "Captures";
  fs::create_directories(spool);
  const JSONEncoder encoder(JSONEncoder::OutputFormatting::prettyPrintedSortedKeys);
  for (int i = 0; i < manifests; ++i) {
    CaptureSpoolManifest manifest =
        bench::storedManifest(i, i % kFailedEvery == 0 ? State::failed : State::complete);
    const fs::path recording = spool / (UUID::random().uuidString() + ".wav");
    manifest.audioFilePath = recording.string();
    std::ofstream(spool / (manifest.manifestId.lowercaseString() + ".json"))
        << encoder.encode(manifest);
    std::ofstream(recording) << "RIFF";
  }
  const fs::file_time_type written = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const fs::directory_entry& entry : fs::directory_iterator(spool)) {
    fs::last_write_time(entry.path(), written);
  }
  return made[manifests] = applicationSupport;
}

void BM_LaunchSettlingVersusBareLoad(benchmark::State& state) {
  const int manifests = static_cast<int>(state.range(0));
  const fs::path applicationSupport = applicationSupportWith(manifests);
  test::MainLoopHarness loop;
  AppDelegate::Dependencies dependencies;
  dependencies.clock = loop.clock();  // May 2024: no clean-up of the spool is due
  dependencies.defaults = UserDefaults::inMemory();
  dependencies.notificationCenter =
      test::FakeUserNotificationCenter::create(loop.loop(), loop.clock());
  dependencies.applicationSupport = applicationSupport;
  const CaptureSpoolManifestStore store(applicationSupport / "Quorvane" / "Captures");

  Clock::duration settling{}, loading{};
  for (auto _ : state) {
    // A coordinator per launch: its manifest cache starts empty, and it holds the spool's lock
    // until it goes.
    std::shared_ptr<AppDelegate> delegate = AppDelegate::create(loop.loop(), dependencies);
    const Clock::time_point t0 = Clock::now();
    delegate->recoverSpool();
    const Clock::time_point t1 = Clock::now();
    const std::vector<CaptureSpoolManifest> loaded = store.loadAllManifests();
    benchmark::DoNotOptimize(loaded.data());
    const Clock::time_point t2 = Clock::now();
    if (static_cast<int>(loaded.size()) != manifests || !delegate->activeManifest()) {
      state.SkipWithError("the spool did not load whole, or no failed recording was restored");
      break;
    }
    delegate.reset();
    loop.settle();
    settling += t1 - t0;
    loading += t2 - t1;
  }
  const double rounds =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["manifests"] = manifests;
  state.counters["settling_ms"] = milliseconds(settling) / rounds;
  state.counters["load_ms"] = milliseconds(loading) / rounds;
  state.counters["settling_vs_load"] = milliseconds(settling) / milliseconds(loading);
  state.counters["settling_us_per_manifest"] = 1000 * milliseconds(settling) / rounds / manifests;
}

}  // namespace

// Each size for three seconds at least, for the figures; the tests' minimal pass
// (--benchmark_min_time=0) settles the smallest spool once.
int main(int argc, char** argv) {
  const quorvane::test::PrivateHome home;
  const bool minimalPass = quorvane::bench::isMinimalPass(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::internal::Benchmark* settling =
      benchmark::RegisterBenchmark("BM_LaunchSettlingVersusBareLoad",
                                   BM_LaunchSettlingVersusBareLoad)
          ->ArgName("manifests")
          ->Unit(benchmark::kMillisecond);
  if (minimalPass) {
    settling->Arg(100)->Iterations(1);
  } else {
    settling->Arg(100)->Arg(1000)->Arg(10000)->MinTime(3.0);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
