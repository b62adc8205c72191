// Loading 1,000 stored manifests through the spool store against reading and parsing the same files
// with bare nlohmann::json::parse, in one run; and the recovery scan against that load. The figure
// is "strict_vs_bare": the store's time over the bare time (the target is <= 1.5). Both sides list
// the folder and read every file, so the figure is the cost of the strict layer (decoding, checks,
// sorting) on top of plain parsing.
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "StoredManifests.hpp"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;

constexpr int kManifests = 1000;

// A private spool in a fresh temporary folder, removed when the program ends.
class BenchmarkSpool {
 public:
  BenchmarkSpool() {
    std::string pattern = (fs::temp_directory_path() / "quorvane-spool-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    const CaptureSpoolManifestStore store(folder());
    for (int i = 0; i < kManifests; ++i)
      store.save(bench::storedManifest(i, CaptureSpoolManifestState::failed));
  }
  ~BenchmarkSpool() { fs::remove_all(root_); }
  BenchmarkSpool(const BenchmarkSpool&) = delete;
  BenchmarkSpool& operator=(const BenchmarkSpool&) = delete;

  fs::path folder() const { return root_ / "Captures"; }

 private:
  fs::path root_;
};

// Filled once, however often and by whichever benchmark it is entered.
const BenchmarkSpool& sharedSpool() {
  static const BenchmarkSpool spool;
  return spool;
}

std::size_t bareParse(FileSystem& files, const fs::path& folder) {
  std::size_t objects = 0;
  for (const std::string& name : files.contentsOfDirectory(folder)) {
    const fs::path url = folder / name;
    if (url.extension() != ".json") continue;
    const nlohmann::json document = nlohmann::json::parse(files.contentsOfFile(url));
    objects += document.size();
  }
  return objects;
}

// Both sides run inside one benchmark, alternating, so their ratio comes from the same run and the
// same page-cache state.
void BM_LoadAllManifestsVersusBareParse(benchmark::State& state) {
  const fs::path folder = sharedSpool().folder();
  const std::shared_ptr<FileSystem> files = FileSystem::standard();
  const CaptureSpoolManifestStore store(folder, files);
  std::chrono::steady_clock::duration strictTime{}, bareTime{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<CaptureSpoolManifest> manifests = store.loadAllManifests();
    benchmark::DoNotOptimize(manifests.data());
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(bareParse(*files, folder));
    const auto t2 = std::chrono::steady_clock::now();
    if (manifests.size() != kManifests) state.SkipWithError("a manifest did not load");
    strictTime += t1 - t0;
    bareTime += t2 - t1;
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto ms = [&](std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / iterations;
  };
  state.counters["strict_ms"] = ms(strictTime);
  state.counters["bare_ms"] = ms(bareTime);
  state.counters["strict_vs_bare"] = ms(strictTime) / ms(bareTime);
}
BENCHMARK(BM_LoadAllManifestsVersusBareParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The launch's recovery scan over the same spool against loadAllManifests, alternating in one run.
// The figure is "recovery_vs_load" (the target is <= 1.2): the scan lists the folder once and
// decodes each manifest once, as loading does, and adds only its audio bookkeeping.
void BM_RecoveryScanVersusLoadAll(benchmark::State& state) {
  const CaptureSpoolManifestStore store(sharedSpool().folder());
  std::chrono::steady_clock::duration scanTime{}, loadTime{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const CaptureSpoolRecoveryReport report = store.recoveryReport();
    benchmark::DoNotOptimize(report.items.data());
    const auto t1 = std::chrono::steady_clock::now();
    const std::vector<CaptureSpoolManifest> manifests = store.loadAllManifests();
    benchmark::DoNotOptimize(manifests.data());
    const auto t2 = std::chrono::steady_clock::now();
    if (report.items.size() != kManifests) state.SkipWithError("a manifest was not scanned");
    scanTime += t1 - t0;
    loadTime += t2 - t1;
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto ms = [&](std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / iterations;
  };
  state.counters["recovery_ms"] = ms(scanTime);
  state.counters["load_ms"] = ms(loadTime);
  state.counters["recovery_vs_load"] = ms(scanTime) / ms(loadTime);
}
BENCHMARK(BM_RecoveryScanVersusLoadAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
