// Starting a native capture with 1,000 manifests in the spool, from the request to the recording
// state, against a bare loadAllManifests over the same spool, in one run. The figure is
// "start_vs_load": the start's latency over the bare listing (the target is <= 1.2). Listing the
// spool for the reuse rule is the one part of a start that grows with the spool; everything else
// (the manifest's writes, the session refresh, the prepare call to the loopback service, the
// session start on the simulated audio hardware) is the start's own cost on top of it. The counter
// "spool_manifests" is how many manifests the timed start found in the spool after the launch's
// clean-up sweep.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/Terminal/MeetingAudioScene.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "StoredManifests.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kManifests = 1000;

std::size_t manifestFiles(const fs::path& spool) {
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(spool)) {
    if (entry.path().extension() == ".json") ++count;
  }
  return count;
}

// One launched, signed-in coordinator over the shared spool, whose launch work (the upcoming
// refresh and its requests) has had its turn before a start is timed.
struct LaunchedCoordinator {
  explicit LaunchedCoordinator(const fs::path& support)
      : h([&](AppDelegate::Dependencies& dependencies) {
          dependencies.applicationSupport = support;
        }) {
    h.storeSession();
    h.launch();
    h.settleUntilUpcomingAnswered(std::chrono::milliseconds(300));
  }

  // The capture it started stops, and its manifest and audio leave the spool, so the next start
  // finds the same 1,000 manifests.
  void removeCapture(const fs::path& spool) {
    if (const std::shared_ptr<CaptureSession>& session = h.delegate->capture()) session->stop();
    h.delegate->stopLevelPump();
    if (const std::optional<CaptureSpoolManifest>& manifest = h.delegate->activeManifest()) {
      fs::remove(spool / (manifest->manifestId.lowercaseString() + ".json"));
      if (manifest->audioFilePath) fs::remove(*manifest->audioFilePath);
    }
  }

  test::CoordinatorHarness h;
};

// Both sides run inside one benchmark, alternating, so their ratio comes from the same run and the
// same page-cache state.
void BM_CaptureStartVersusLoadAllManifests(benchmark::State& state) {
  const test::PrivateHome home;
  const fs::path support = home.applicationSupport();
  const fs::path spool = support / "Quorvane" / "Captures";
  fs::create_directories(spool);
  const CaptureSpoolManifestStore store(spool);
  // Earlier captures wrote their manifests well before this launch.
  for (int i = 0; i < kManifests; ++i) {
    // Finished uploads waiting for their clean-up and failed ones, none of which a start from the
    // status menu may reuse.
    const CaptureSpoolManifest manifest = bench::storedManifest(
        i, i % 4 == 0 ? CaptureSpoolManifestState::failed : CaptureSpoolManifestState::complete);
    store.save(manifest);
    fs::last_write_time(store.manifestURL(manifest.manifestId),
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const MeetingAudioScene scene;

  Clock::duration startTime{}, loadTime{};
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto coordinator = std::make_unique<LaunchedCoordinator>(support);
    AppDelegate& delegate = *coordinator->h.delegate;
    MainLoop& loop = coordinator->h.loop.loop();
    found = manifestFiles(spool);
    state.ResumeTiming();
    if (found != kManifests) {
      state.SkipWithError("the launch left a spool of another size than the one to measure");
      break;
    }

    const Clock::time_point t0 = Clock::now();
    delegate.requestStartCapture({}, false);
    while (!delegate.conditions().recording && delegate.captureStartInFlight()) loop.poll();
    const Clock::time_point t1 = Clock::now();
    benchmark::DoNotOptimize(store.loadAllManifests().size());
    const Clock::time_point t2 = Clock::now();

    state.PauseTiming();
    const bool recorded = delegate.capture() != nullptr;
    coordinator->removeCapture(spool);
    coordinator.reset();
    state.ResumeTiming();
    if (!recorded) {
      state.SkipWithError("the start did not reach the recording state");
      break;
    }
    startTime += t1 - t0;
    loadTime += t2 - t1;
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto ms = [&](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / iterations;
  };
  state.counters["start_ms"] = ms(startTime);
  state.counters["load_ms"] = ms(loadTime);
  state.counters["start_vs_load"] = ms(startTime) / ms(loadTime);
  state.counters["spool_manifests"] = static_cast<double>(found);
}
BENCHMARK(BM_CaptureStartVersusLoadAllManifests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
