// Launch settling against a bare load of the same spool, in one run, at 100, 1,000 and 10,000
// stored manifest files. Settling is what a launch does to the spool (`recoverSpool`: take the
// lock, settle interrupted captures, settle recordings no manifest names, sweep due clean-ups,
// restore the newest failed recording), by a fresh coordinator each time, so with the launch's own
// empty manifest cache; the bare load is `loadAllManifests()` without a cache, which reads every
// manifest file once. The figure is "settling_vs_load" per spool and size (the aim is <= 1.5 at
// 1,000 and 10,000), with "settling_us_per_manifest", which stays about the same from size to size
// when settling grows linearly with the spool.
//
// Two spools, as earlier runs leave them and as a launch finds them, every file written long
// before the launch (older than the file system's timestamp step, so the launch's cache trusts
// what it read):
// - stored: nine in ten captures complete and waiting for their clean-up, one in ten failed and
//   waiting for a Retry, each beside its recording;
// - downgraded: the same, but every second manifest written by a later version in a state this
//   build cannot decode, beside the recording it names, and one recording in ten more that no
//   manifest names, a person's own. A launch leaves alone, with a log line each, the recordings a
//   file it cannot decode may name and the person's.
// Nothing in either needs settling, so every round finds the same spool. Everything lives in a
// private temporary home; the log lines go to standard error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
// Of the downgraded spool: every second manifest file, and one recording in ten more.
constexpr int kUndecodableEvery = 2;
constexpr int kUnnamedEvery = 10;

enum class Spool { stored, downgraded };

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// What a spool holds, as the benchmark reports it.
struct SpoolMade {
  fs::path applicationSupport;
  int manifestFiles = 0;
  int undecodable = 0;
  int recordings = 0;
  int unnamed = 0;  // recordings no manifest file names
};

// A manifest as a later version writes it: a state this build has no word for.
std::string laterVersionsManifest(const std::string& encoded, State state) {
  std::string bytes = encoded;
  const std::string word = "\"" + std::string(rawValue(state)) + "\"";
  bytes.replace(bytes.find(word), word.size(), "\"archived\"");
  return bytes;
}

// The Application Support folder of a spool of `manifests` manifest files, made once per spool and
// size in the private home: written as the store writes it but without a sync per file, then dated
// an hour back. The recordings hold a few bytes: their sizes play no part in settling them.
const SpoolMade& spoolWith(Spool kind, int manifests) {
  static std::map<std::pair<Spool, int>, SpoolMade> made;
  if (const auto found = made.find({kind, manifests}); found != made.end()) return found->second;
  SpoolMade spool{.applicationSupport = test::makeTemporaryDirectory("support")};
  const fs::path folder = spool.applicationSupport / "Quorvane" / "Captures";
  fs::create_directories(folder);
  const JSONEncoder encoder(JSONEncoder::OutputFormatting::prettyPrintedSortedKeys);
  const bool downgraded = kind == Spool::downgraded;
  for (int i = 0; i < manifests; ++i) {
    const State state = i % kFailedEvery == 0 ? State::failed : State::complete;
    CaptureSpoolManifest manifest = bench::storedManifest(i, state);
    const fs::path recording = folder / (UUID::random().uuidString() + ".wav");
    manifest.audioFilePath = recording.string();
    std::string bytes = encoder.encode(manifest);
    // Odd ones only: the failed ones (every tenth) stay readable, and the newest is restored.
    if (downgraded && i % kUndecodableEvery == 1) {
      bytes = laterVersionsManifest(bytes, state);
      ++spool.undecodable;
    }
    std::ofstream(folder / (manifest.manifestId.lowercaseString() + ".json")) << bytes;
    std::ofstream(recording) << "RIFF";
    ++spool.manifestFiles;
    ++spool.recordings;
    if (downgraded && i % kUnnamedEvery == 0) {
      std::ofstream(folder / ("Voice memo " + std::to_string(i) + ".wav")) << "RIFF";
      ++spool.recordings;
      ++spool.unnamed;
    }
  }
  const fs::file_time_type written = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    fs::last_write_time(entry.path(), written);
  }
  return made[{kind, manifests}] = spool;
}

void BM_LaunchSettlingVersusBareLoad(benchmark::State& state) {
  const SpoolMade& spool =
      spoolWith(static_cast<Spool>(state.range(0)), static_cast<int>(state.range(1)));
  test::MainLoopHarness loop;
  AppDelegate::Dependencies dependencies;
  dependencies.clock = loop.clock();  // May 2024: no clean-up of the spool is due
  dependencies.defaults = UserDefaults::inMemory();
  dependencies.notificationCenter =
      test::FakeUserNotificationCenter::create(loop.loop(), loop.clock());
  dependencies.applicationSupport = spool.applicationSupport;
  const CaptureSpoolManifestStore store(spool.applicationSupport / "Quorvane" / "Captures");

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
    if (static_cast<int>(loaded.size()) != spool.manifestFiles - spool.undecodable ||
        !delegate->activeManifest()) {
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
  state.counters["manifests"] = spool.manifestFiles;
  state.counters["undecodable"] = spool.undecodable;
  state.counters["recordings"] = spool.recordings;
  state.counters["unnamed"] = spool.unnamed;
  state.counters["settling_ms"] = milliseconds(settling) / rounds;
  state.counters["load_ms"] = milliseconds(loading) / rounds;
  state.counters["settling_vs_load"] = milliseconds(settling) / milliseconds(loading);
  state.counters["settling_us_per_manifest"] =
      1000 * milliseconds(settling) / rounds / spool.manifestFiles;
}

}  // namespace

// Each spool and size for three seconds at least, for the figures; the tests' minimal pass
// (--benchmark_min_time=0) settles the smallest of each spool once.
int main(int argc, char** argv) {
  const quorvane::test::PrivateHome home;
  const bool minimalPass = quorvane::bench::isMinimalPass(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::internal::Benchmark* settling =
      benchmark::RegisterBenchmark("BM_LaunchSettlingVersusBareLoad",
                                   BM_LaunchSettlingVersusBareLoad)
          ->ArgNames({"downgraded", "manifests"})
          ->Unit(benchmark::kMillisecond);
  for (const Spool spool : {Spool::stored, Spool::downgraded}) {
    const auto kind = static_cast<std::int64_t>(spool);
    if (minimalPass) {
      settling->Args({kind, 100});
    } else {
      settling->Args({kind, 100})->Args({kind, 1000})->Args({kind, 10000});
    }
  }
  if (minimalPass) {
    settling->Iterations(1);
  } else {
    settling->MinTime(3.0);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
