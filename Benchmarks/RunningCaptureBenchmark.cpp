// The main thread's share of a native capture with live audio on: a launched coordinator records
// the simulated meeting, paced by the wall clock, while the page asked for the audio feed. Every
// turn of the main loop is timed; the figure "busy_share" is the time the loop spent running
// handlers (level pump, recording clock, live-audio chunks, renders, page events) over the wall
// time of the recording (the target is <= 0.05, the aim <= 0.01). A turn that finds nothing to do
// counts too, so the figure errs high.
//
// The coordinator runs under the test harness's manual clock, moved to the wall clock's time before
// every turn, so its timers fire at their real rate; the audio hardware, the writer thread and the
// live-audio posts run in real time on their own threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "MinimalPass.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Terminal/MeetingAudioScene.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(std::chrono::nanoseconds span) {
  return std::chrono::duration<double>(span).count();
}

void BM_MainThreadShareOfALiveCapture(benchmark::State& state) {
  const std::chrono::seconds recording(state.range(0));
  const test::PrivateHome home;
  const MeetingAudioScene scene;

  for (auto _ : state) {
    test::CoordinatorHarness h([&](AppDelegate::Dependencies& dependencies) {
      dependencies.applicationSupport = home.applicationSupport();
    });
    h.storeSession();
    h.launch();
    h.settleUntilUpcomingAnswered(std::chrono::milliseconds(300));
    // A page that takes every event, as the web application's committed page does.
    h.delegate->pageEvents().web = webkit::WKWebView::create({});
    h.delegate->pageEvents().acceptsPage = nullptr;
    h.delegate->setAudioStreaming(true);
    h.delegate->requestStartCapture({}, false);
    h.settleUntil([&] { return !h.delegate->captureStartInFlight(); });
    if (!h.delegate->capture()) {
      state.SkipWithError("the capture did not start");
      break;
    }
    const std::uint64_t scriptsBefore = h.delegate->pageEvents().web->issuedScriptCount();

    MainLoop& loop = h.loop.loop();
    std::chrono::nanoseconds busy{};
    const Clock::time_point begin = Clock::now();
    Clock::time_point reached = begin;
    for (Clock::time_point now = begin; now - begin < recording; now = Clock::now()) {
      const Clock::time_point turn = Clock::now();
      h.loop.advance(std::chrono::duration<double>(turn - reached).count());
      reached = turn;
      loop.poll();
      busy += Clock::now() - turn;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::chrono::nanoseconds wall = Clock::now() - begin;

    const CaptureSession::Report report = h.delegate->capture()->stop();
    h.delegate->stopLevelPump();
    h.loop.settle();
    state.counters["busy_share"] = seconds(busy) / seconds(wall);
    state.counters["recorded_s"] = static_cast<double>(report.framesWritten) / 16000.0;
    state.counters["page_events"] =
        static_cast<double>(h.delegate->pageEvents().web->issuedScriptCount() - scriptsBefore);
  }
}
}  // namespace

// The figure records for 60 seconds; the tests' minimal pass (--benchmark_min_time=0) for two.
int main(int argc, char** argv) {
  const bool minimalPass = quorvane::bench::isMinimalPass(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_MainThreadShareOfALiveCapture", BM_MainThreadShareOfALiveCapture)
      ->Arg(minimalPass ? 2 : 60)
      ->ArgName("seconds")
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
