// Streams 60 s of dictation audio (16 kHz, 16-bit mono, in 100 ms chunks) through a speech-to-text
// session over TLS to a WebSocket peer on loopback, then commits and waits for the peer's answer.
// Figures: "realtime_multiple", 60 s of audio over the time from the first chunk handed over to the
// committed transcript (the target is >= 100), and "send_share_of_chunk_pct", the mean time one
// send() takes on the producer's thread as a share of one chunk's 100 ms (the target is <= 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MinimalPass.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/Data.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"
#include "QuorvaneApp/Dictation/RedariDictationSession.hpp"
#include "Support/LoopbackWebSocketPeer.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace quorvane;
using Peer = test::LoopbackWebSocketPeer;

constexpr int kAudioSeconds = 60;
constexpr int kChunkMilliseconds = 100;
constexpr int kChunks = kAudioSeconds * 1000 / kChunkMilliseconds;
constexpr std::size_t kChunkBytes = 16000 * 2 * kChunkMilliseconds / 1000;
// A stream takes about a second in the sanitized build on a quiet machine; a loaded one may take
// many times that, and the tests' minimal pass must still end with its own report inside the test
// command's 300 s.
constexpr auto kPatience = std::chrono::seconds(120);

std::string patienceText() {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPatience).count()) + " s";
}

Task<RedariDictationRequest::Config> provide() {
  RedariDictationRequest::Config config;
  config.token = "benchmark-token";
  co_return config;
}

// A sine-like, non-repeating pattern so the base64 text is not trivially uniform.
Data makeChunk(int index) {
  std::vector<std::uint8_t> bytes(kChunkBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 31 + index * 7) & 0xff);
  return Data(std::move(bytes));
}

double seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// What the streams took, summed over them (the slowest send: the longest).
struct Times {
  std::chrono::steady_clock::duration stream{};
  std::chrono::steady_clock::duration send{};
  std::chrono::steady_clock::duration slowestSend{};
};

// What went wrong in one stream, or nothing: a wait that ran out names the event that never came; a
// stream that ended short gives the counts.
std::optional<std::string> streamOnce(const std::vector<Data>& chunks, SerialQueue& providerQueue,
                                      Times& times) {
  Peer::Options options;
  options.certificateHost = std::string(RedariDictationRequest::host);
  options.keepFrames = false;
  options.onUpgrade = {Peer::Reply::text(R"({"message_type":"session_started"})")};
  options.answers = {
      {std::string(RedariDictationRequest::commitMessage),
       {Peer::Reply::text(R"({"message_type":"committed_transcript","text":"done"})")}}};
  Peer peer(options);
  auto opened = std::make_shared<std::promise<void>>();
  auto committed = std::make_shared<std::promise<void>>();
  RedariDictationSession::Callbacks callbacks;
  callbacks.onOpen = [opened] { opened->set_value(); };
  callbacks.onCommitted = [committed](std::string) { committed->set_value(); };
  callbacks.onFailure = [](std::optional<std::string>, std::optional<std::string>) {};
  const auto urlSession =
      std::make_shared<CurlURLSession>(CurlURLSession::Options{}, peer.clientOptions());
  auto session = std::make_unique<RedariDictationSession>(
      callbacks, [] { return provide(); }, urlSession, providerQueue.executor());
  session->start();
  if (opened->get_future().wait_for(kPatience) != std::future_status::ready) {
    return "the session did not open within " + patienceText() +
           " (WebSocket upgrades at the peer: " + std::to_string(peer.record().upgrades) + ")";
  }

  const auto start = std::chrono::steady_clock::now();
  for (const Data& chunk : chunks) {
    const auto before = std::chrono::steady_clock::now();
    session->send(chunk);
    const auto spent = std::chrono::steady_clock::now() - before;
    times.send += spent;
    times.slowestSend = std::max(times.slowestSend, spent);
  }
  session->commit();
  const std::size_t sent = chunks.size() + 1;  // and the commit
  if (committed->get_future().wait_for(kPatience) != std::future_status::ready) {
    return "the committed transcript did not come within " + patienceText() + " (the peer had " +
           std::to_string(peer.record().frameCount) + " of the " + std::to_string(sent) +
           " frames sent)";
  }
  times.stream += std::chrono::steady_clock::now() - start;
  const std::size_t received = peer.record().frameCount;
  session->close();
  if (received != sent) {
    return "the stream did not reach the peer whole: " + std::to_string(sent) + " frames sent, " +
           std::to_string(received) + " received";
  }
  return std::nullopt;
}

void BM_DictationStreamOverTLS(benchmark::State& state) {
  std::vector<Data> chunks;
  for (int i = 0; i < kChunks; ++i) chunks.push_back(makeChunk(i));
  SerialQueue providerQueue("benchmark.provider");

  Times times;
  std::optional<std::string> failure;
  for (auto _ : state) {
    failure = streamOnce(chunks, providerQueue, times);
    if (failure) break;
  }
  if (failure) {
    state.SkipWithError(failure->c_str());
    return;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double sends = iterations * kChunks;
  state.counters["realtime_multiple"] = kAudioSeconds * iterations / seconds(times.stream);
  state.counters["send_mean_us"] = seconds(times.send) / sends * 1e6;
  state.counters["send_max_us"] = seconds(times.slowestSend) * 1e6;
  state.counters["send_share_of_chunk_pct"] =
      seconds(times.send) / sends / (kChunkMilliseconds / 1000.0) * 100;
}

}  // namespace

// Three streams for the figure; the tests' minimal pass (--benchmark_min_time=0) streams once. The
// session writes the dictation log into the account's logs folder: the program runs in a home of
// its own, and the log's last lines are written before that home is removed.
int main(int argc, char** argv) {
  const quorvane::test::PrivateHome home;
  const int streams = quorvane::bench::isMinimalPass(argc, argv) ? 1 : 3;
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_DictationStreamOverTLS", BM_DictationStreamOverTLS)
      ->Iterations(streams)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  quorvane::DictationDiagnosticLog::shared().flush();
  return 0;
}
