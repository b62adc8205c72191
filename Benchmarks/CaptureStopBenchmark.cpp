// The main-loop turn of a stop request while other programs keep the same disk busy: a launched
// coordinator records the simulated meeting, writer threads fill and sync files next to its spool,
// and the stop is timed from the call to its return (the device stop and the manifest's move to
// finalizing, saved and synced before the turn ends). The figures are "turn_ms", the mean turn,
// "max_turn_ms", the longest, and "save_ms", the mean of one more save of the same manifest
// (write, sync, rename, sync of the folder) timed just after the stop under the same load, for the
// number of disk writers in the argument (0: a quiet disk); the aim is <= 16 ms under load. The
// benchmark's own time is the whole round (launch, start, stop, finish) and means nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "MinimalPass.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/Terminal/MeetingAudioScene.hpp"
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
    test::CoordinatorHarness h([&](AppDelegate::Dependencies& dependencies) {
      dependencies.applicationSupport = home.applicationSupport();
    });
    h.storeSession();
    h.launch();
    h.settleUntilUpcomingAnswered(std::chrono::milliseconds(300));
    AppDelegate& delegate = *h.delegate;
    delegate.requestStartCapture({}, false);
    h.settleUntil([&] { return !delegate.captureStartInFlight(); });
    if (!delegate.capture() || !delegate.activeManifest()) {
      state.SkipWithError("the capture did not start");
      break;
    }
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
    const bool finished = h.settleUntil([&] { return !delegate.finalizingCapture(); });
    delegate.stopLevelPump();
    if (!finished) {
      state.SkipWithError("the stopped capture did not finish");
      break;
    }
    total += turn;
    saves += save;
    longest = std::max(longest, turn);
  }
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  const double stops =
      static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["writers"] = writers;
  state.counters["turn_ms"] = ms(total) / stops;
  state.counters["save_ms"] = ms(saves) / stops;
  state.counters["max_turn_ms"] = ms(longest);
}

}  // namespace

// Twelve stops a case, quiet and under four writers, for the figure; the tests' minimal pass
// (--benchmark_min_time=0) makes one stop a case and loads the disk with one writer only.
int main(int argc, char** argv) {
  const bool minimalPass = quorvane::bench::isMinimalPass(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_StopTurnUnderDiskLoad", BM_StopTurnUnderDiskLoad)
      ->Arg(0)
      ->Arg(minimalPass ? 1 : 4)
      ->ArgName("writers")
      ->Iterations(minimalPass ? 1 : 12)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
