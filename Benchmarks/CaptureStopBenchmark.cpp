// The main loop while a native capture stops, with a launched coordinator recording the simulated
// meeting. The benchmark's own time is the whole round (launch, start, stop, finish) and means
// nothing; the figures are counters.
//
// BM_StopTurnUnderDiskLoad: the main-loop turn of a stop request while other programs keep the same
// disk busy: writer threads fill and sync files next to the spool, and the stop is timed from the
// call to its return (the device stop and the manifest's move to finalizing, saved and synced
// before the turn ends). The figures are "turn_ms", the mean turn, "max_turn_ms", the longest, and
// "save_ms", the mean of one more save of the same manifest (write, sync, rename, sync of the
// folder) timed just after the stop under the same load, for the number of disk writers in the
// argument (0: a quiet disk); the aim is <= 16 ms under load.
//
// BM_LongestTurnWhileALongRecordingStops: the wait for the writer and the teardown run on a worker,
// so while a long recording stops no turn of the main loop is long. The recording is stepped cycle
// by cycle through the argument's minutes of audio, the writer keeping up, then stopped; the figure
// "longest_turn_ms" is the longest poll of the main loop (every ready handler in one go, so an
// upper bound of the longest handler) from the stop request until its report has been handled,
// "stop_turn_ms" the stop request itself, and "written_s" the audio in the file when the stop was
// asked for (16 kHz, 16-bit mono). The turns are dominated by the synced manifest writes, so the
// bound is loose: < 1000 ms, a main thread that never stands still.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MinimalPass.hpp"
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/Terminal/MeetingAudioScene.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kWriteBytes = 4 << 20;
constexpr off_t kFileBytes = 64 << 20;  // each writer goes round in a file of this size
constexpr auto kLoadRampUp = std::chrono::milliseconds(300);
// How long the long recording's waits (the writer catching up, the stop being handled) may take
// before the run is reported as failed: many times what a loaded machine needs.
constexpr auto kPatience = std::chrono::seconds(120);
// Cycles of 512 frames at 48 kHz that make 4 s of audio: half of what the session's ring holds.
constexpr int kCyclesPerStep = 375;
constexpr int kStepsPerMinute = 15;

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Launches a coordinator over the home, signed in, and starts a native recording of the scene;
// none when the recording did not start.
std::unique_ptr<test::CoordinatorHarness> recordingIn(const test::PrivateHome& home) {
  auto h = std::make_unique<test::CoordinatorHarness>([&](AppDelegate::Dependencies& dependencies) {
    dependencies.applicationSupport = home.applicationSupport();
  });
  h->storeSession();
  h->launch();
  h->settleUntilUpcomingAnswered(std::chrono::milliseconds(300));
  h->delegate->requestStartCapture({}, false);
  h->settleUntil([&] { return !h->delegate->captureStartInFlight(); });
  if (!h->delegate->capture() || !h->delegate->activeManifest()) return nullptr;
  return h;
}

// Threads that write and sync their own files in `folder` until destroyed, as a build, a copy or a
// download beside the application would.
class DiskLoad {
 public:
  DiskLoad(const fs::path& folder, int writers) {
    for (int i = 0; i < writers; ++i) {
      threads_.emplace_back([this, file = folder / ("load-" + std::to_string(i))] { write(file); });
    }
  }
  ~DiskLoad() {
    running_ = false;
    for (std::thread& thread : threads_) thread.join();
  }
  DiskLoad(const DiskLoad&) = delete;
  DiskLoad& operator=(const DiskLoad&) = delete;

 private:
  void write(const fs::path& path) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(kWriteBytes, 'x');
    for (off_t at = 0; running_; at = (at + static_cast<off_t>(kWriteBytes)) % kFileBytes) {
      if (::pwrite(fd, block.data(), block.size(), at) < 0) break;
      ::fdatasync(fd);
    }
    ::close(fd);
    fs::remove(path);
  }

  std::atomic<bool> running_{true};
  std::vector<std::thread> threads_;
};

void BM_StopTurnUnderDiskLoad(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  const test::PrivateHome home;
  const MeetingAudioScene scene;
  Clock::duration total{}, saves{}, longest{};
  for (auto _ : state) {
    const std::unique_ptr<test::CoordinatorHarness> h = recordingIn(home);
    if (!h) {
      state.SkipWithError("the capture did not start");
      break;
    }
    AppDelegate& delegate = *h->delegate;
    Clock::duration turn{}, save{};
    {
      const DiskLoad load(home.root(), writers);
      std::this_thread::sleep_for(kLoadRampUp);
      const Clock::time_point start = Clock::now();
      delegate.stopCapture(true);
      turn = Clock::now() - start;
      // The durable part of the turn on its own: one more save of the same manifest, under the
      // same load, into a folder of its own beside the spool.
      CaptureSpoolManifest copy = *delegate.activeManifest();
      copy.manifestId = UUID::random();
      const fs::path aside = home.root() / "aside";
      fs::create_directories(aside);
      const Clock::time_point saving = Clock::now();
      CaptureSpoolManifestStore(aside).save(copy);
      save = Clock::now() - saving;
      fs::remove_all(aside);
    }
    const bool finished = h->settleUntil([&] { return !delegate.finalizingCapture(); });
    delegate.stopLevelPump();
    if (!finished) {
      state.SkipWithError("the stopped capture did not finish");
      break;
    }
    total += turn;
    saves += save;
    longest = std::max(longest, turn);
  }
  const double stops =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["writers"] = writers;
  state.counters["turn_ms"] = milliseconds(total) / stops;
  state.counters["save_ms"] = milliseconds(saves) / stops;
  state.counters["max_turn_ms"] = milliseconds(longest);
}

// The device the capture records from: the last aggregate device made.
coreaudio::AudioObjectID recordingDevice(const coreaudio::SimulatedAudioHardware& hw) {
  coreaudio::AudioObjectID aggregate = 0;
  for (const auto& call : hw.calls()) {
    if (call.call == coreaudio::SimulatedAudioHardware::Call::createAggregateDevice &&
        call.status == 0) {
      aggregate = call.object;
    }
  }
  return aggregate;
}

// Runs `steps` steps of the device, each once the writer has caught up with the last: its file then
// holds all that was mixed, at 16 kHz, but for what the writer and the resampler still hold (less
// than one read of the writer's). False when the writer fell behind for kPatience.
bool recordInSteps(coreaudio::SimulatedAudioHardware& hw, const fs::path& file, int steps) {
  const coreaudio::AudioObjectID device = recordingDevice(hw);
  constexpr std::uintmax_t kHeld = 8192 / 3 + 2048;  // frames at 16 kHz
  std::uintmax_t mixed = 0;
  for (int step = 0; step < steps; ++step) {
    const auto deadline = Clock::now() + kPatience;
    const std::uintmax_t caughtUp = 44 + 2 * (mixed / 3 > kHeld ? mixed / 3 - kHeld : 0);
    while (fs::file_size(file) < caughtUp) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    hw.runCycles(device, kCyclesPerStep);
    mixed += std::uintmax_t{kCyclesPerStep} * 512;
  }
  return true;
}

void BM_LongestTurnWhileALongRecordingStops(benchmark::State& state) {
  const int minutes = static_cast<int>(state.range(0));
  const test::PrivateHome home;
  MeetingAudioScene scene;
  scene.hardware().setClock(coreaudio::SimulatedAudioHardware::Clock::stepped);
  Clock::duration longest{}, stopTurns{};
  double writtenSeconds = 0;
  for (auto _ : state) {
    const std::unique_ptr<test::CoordinatorHarness> h = recordingIn(home);
    if (!h) {
      state.SkipWithError("the capture did not start");
      break;
    }
    AppDelegate& delegate = *h->delegate;
    if (!recordInSteps(scene.hardware(), delegate.capture()->url(), minutes * kStepsPerMinute)) {
      delegate.stopLevelPump();
      state.SkipWithError("the writer did not catch up with the recording within 120 s");
      break;
    }

    writtenSeconds += static_cast<double>(fs::file_size(delegate.capture()->url()) - 44) / 32000;
    const Clock::time_point stopStarted = Clock::now();
    delegate.stopCapture(true);
    const Clock::duration stopTurn = Clock::now() - stopStarted;
    stopTurns += stopTurn;
    longest = std::max(longest, stopTurn);
    const Clock::time_point deadline = Clock::now() + kPatience;
    while (delegate.finalizingCapture() && Clock::now() < deadline) {
      const Clock::time_point turn = Clock::now();
      h->loop.loop().poll();
      longest = std::max(longest, Clock::now() - turn);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delegate.stopLevelPump();
    if (delegate.finalizingCapture()) {
      state.SkipWithError("the stopped recording's report was not handled within 120 s");
      break;
    }
  }
  const double stops =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["minutes"] = minutes;
  state.counters["longest_turn_ms"] = milliseconds(longest);
  state.counters["stop_turn_ms"] = milliseconds(stopTurns) / stops;
  state.counters["written_s"] = writtenSeconds / stops;
}

}  // namespace

// Twelve stops a case, quiet and under four writers, and three 30-minute recordings, for the
// figures; the tests' minimal pass (--benchmark_min_time=0) makes one stop a case, loads the disk
// with one writer only, and stops one recording of a minute.
int main(int argc, char** argv) {
  const bool minimalPass = quorvane::bench::isMinimalPass(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_StopTurnUnderDiskLoad", BM_StopTurnUnderDiskLoad)
      ->Arg(0)
      ->Arg(minimalPass ? 1 : 4)
      ->ArgName("writers")
      ->Iterations(minimalPass ? 1 : 12)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_LongestTurnWhileALongRecordingStops",
                               BM_LongestTurnWhileALongRecordingStops)
      ->Arg(minimalPass ? 1 : 30)
      ->ArgName("minutes")
      ->Iterations(minimalPass ? 1 : 3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
