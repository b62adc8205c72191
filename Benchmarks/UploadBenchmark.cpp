// Uploads a 256 MiB recording to the loopback service with MeetingUploader, and the same file with
// the curl command-line tool, in one run. Figures: "uploader_vs_curl", the uploader's throughput as
// a fraction of curl's (the target is >= 0.5), and "rss_growth_MiB", how far the process's peak
// resident memory rose above its size before the upload (the target is <= 16: the file is streamed,
// never loaded).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "QuorvaneApp/Service/MeetingUploader.hpp"
#include "FakeService/FakeQuorvaneService.hpp"
#include "Support/RunUntilDone.hpp"

namespace {

using namespace quorvane;

// 256 MiB is 268,435,456 bytes: exactly 256 of the 1 MiB blocks that makeRecording writes, so the
// file ends on a block boundary.
constexpr std::uintmax_t kRecordingBytes = 256ull * 1024 * 1024;

// Writes the recording into the temporary folder under a name carrying the process id. The
// generator has a fixed seed, so every run uploads the same bytes.
std::filesystem::path makeRecording() {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("quorvane-upload-benchmark-" + std::to_string(::getpid()) + ".wav");
  std::ofstream file(path, std::ios::binary);
  // 2^18 words of 4 bytes make 1 MiB per write. The loop stops after the 256th write, when written
  // equals kRecordingBytes.
  std::vector<std::uint32_t> block(1 << 18);
  std::mt19937 random(7);
  for (std::uintmax_t written = 0; written < kRecordingBytes;
       written += block.size() * sizeof(block[0])) {
    // Refilled before each write, so no two blocks repeat.
    for (std::uint32_t& word : block) word = random();
    file.write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(block.size() * 4));
  }
  return path;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::int64_t statusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Matches only a line that starts with the field name and a colon. For "VmRSS:   12345 kB",
    // stoll skips the spaces and stops at " kB", giving 12345. A field that is never found yields
    // -1.
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

// Starts a new peak: the kernel forgets the high-water mark so far.
void resetPeakResidentMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

void BM_UploadVersusCurl(benchmark::State& state) {
  const std::filesystem::path file = makeRecording();
  MainLoop loop;
  test::FakeQuorvaneService service;
  // The limits route grants far more than 256 MiB, so the uploader never refuses the file for its
  // size.
  service.setDefault(test::FakeRoute::limits, [](const test::RecordedRequest&) {
    return test::FakeReply::json(200, R"({"maxUploadBytes":1099511627776})");
  });
  const auto session = std::make_shared<CurlURLSession>();
  const std::string token = service.currentSession().accessToken;
  const AppConfig config{service.webURL(), service.webURL(), service.backendURL(),
                         test::FakeQuorvaneService::Options{}.anonKey, "quorvane"};
  MeetingUploader::CapturePreparation prepared;
  prepared.meetingID = "0b7e6d5c-4a3b-4c2d-9e1f-000000000001";
  prepared.upload = {"benchmark/recording.wav", MeetingUploader::kNoLimitBytes, false};
  const URL objectURL =
      service.backendURL().appendingPathComponent("storage/v1/object/audio/benchmark/curl.wav");
  // Built once, outside the loop. The command sends the same file to the same storage service with
  // the same credentials, so the two timings compare like with like. -f turns an HTTP error into a
  // nonzero exit, and the empty Expect header stops curl waiting for a 100-continue reply.
  std::ostringstream command;
  command
      << "curl -s -f -o /dev/null --noproxy '*' -X POST -H 'Expect:' -H 'Content-Type: audio/wav'"
      << " -H 'x-upsert: true' -H 'apikey: " << config.supabaseAnonKey
      << "' -H 'Authorization: Bearer " << token << "' -T '" << file.string() << "' '"
      << objectURL.absoluteString() << "'";

  std::chrono::steady_clock::duration uploaderTime{}, curlTime{};
  std::int64_t growthKiB = 0;
  bool failed = false;
  for (auto _ : state) {
    // A new uploader for each iteration; all of them share one session.
    const MeetingUploader uploader{config, token, session, Clock::system()};
    // The peak is reset before the baseline is read, so VmHWM afterwards covers only this upload.
    // The largest growth over the iterations is kept.
    resetPeakResidentMemory();
    const std::int64_t before = statusKiB("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    test::runUntilDone(loop, uploader.upload(file, "Benchmark", 60, prepared),
                       std::chrono::minutes(5));
    const auto t1 = std::chrono::steady_clock::now();
    growthKiB = std::max(growthKiB, statusKiB("VmHWM") - before);
    // Any failed curl run marks the whole benchmark as failed.
    failed |= std::system(command.str().c_str()) != 0;
    const auto t2 = std::chrono::steady_clock::now();
    uploaderTime += t1 - t0;
    curlTime += t2 - t1;
  }
  std::filesystem::remove(file);
  // A failed curl run skips the benchmark. Otherwise the stored object must hold every byte of the
  // recording.
  if (failed || service.storedObjects().at("benchmark/curl.wav").bytes != kRecordingBytes) {
    state.SkipWithError("the curl upload failed");
    return;
  }
  const double bytes =
      static_cast<double>(kRecordingBytes) * static_cast<double>(state.iterations());
  state.counters["uploader_MiBps"] = bytes / seconds(uploaderTime) / (1024 * 1024);
  state.counters["curl_MiBps"] = bytes / seconds(curlTime) / (1024 * 1024);
  // Both sides move the same bytes, so the ratio of their times is the ratio of their throughputs.
  // For example, curl taking 2 s and the uploader 4 s gives 0.5.
  state.counters["uploader_vs_curl"] = seconds(curlTime) / seconds(uploaderTime);
  state.counters["rss_growth_MiB"] = static_cast<double>(growthKiB) / 1024;
}
// Timed by the wall clock, because curl runs as a child process and the uploader works on the loop
// and the session.
BENCHMARK(BM_UploadVersusCurl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
