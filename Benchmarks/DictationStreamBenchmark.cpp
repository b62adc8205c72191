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
#include <string>
#include <vector>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/Data.hpp"
#include "QuorvaneApp/Dictation/RedariDictationSession.hpp"
#include "Support/LoopbackWebSocketPeer.hpp"

namespace {

using namespace quorvane;
using Peer = test::LoopbackWebSocketPeer;

constexpr int kAudioSeconds = 60;
constexpr int kChunkMilliseconds = 100;
constexpr int kChunks = kAudioSeconds * 1000 / kChunkMilliseconds;
constexpr std::size_t kChunkBytes = 16000 * 2 * kChunkMilliseconds / 1000;
constexpr auto kPatience = std::chrono::seconds(30);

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

void BM_DictationStreamOverTLS(benchmark::State& state) {
  std::vector<Data> chunks;
  for (int i = 0; i < kChunks; ++i) chunks.push_back(makeChunk(i));
  SerialQueue providerQueue("benchmark.provider");

  std::chrono::steady_clock::duration streamTime{}, sendTime{}, slowestSend{};
  bool failed = false;
  for (auto _ : state) {
    Peer::Options options;
    options.certificateHost = std::string(RedariDictationRequest::host);
    options.keepFrames = false;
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
    if (!peer.waitFor([](const Peer::Record& r) { return r.upgrades == 1; })) {
      failed = true;
      break;
    }
    peer.send(Peer::Reply::text(R"({"message_type":"session_started"})"));
    if (opened->get_future().wait_for(kPatience) != std::future_status::ready) {
      failed = true;
      break;
    }

    const auto start = std::chrono::steady_clock::now();
    for (const Data& chunk : chunks) {
      const auto before = std::chrono::steady_clock::now();
      session->send(chunk);
      const auto spent = std::chrono::steady_clock::now() - before;
      sendTime += spent;
      slowestSend = std::max(slowestSend, spent);
    }
    session->commit();
    failed |= committed->get_future().wait_for(kPatience) != std::future_status::ready;
    streamTime += std::chrono::steady_clock::now() - start;
    failed |= peer.record().frameCount != static_cast<std::size_t>(kChunks) + 1;
    session->close();
  }
  if (failed) {
    state.SkipWithError("the stream did not reach the peer whole");
    return;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double sends = iterations * kChunks;
  state.counters["realtime_multiple"] = kAudioSeconds * iterations / seconds(streamTime);
  state.counters["send_mean_us"] = seconds(sendTime) / sends * 1e6;
  state.counters["send_max_us"] = seconds(slowestSend) * 1e6;
  state.counters["send_share_of_chunk_pct"] =
      seconds(sendTime) / sends / (kChunkMilliseconds / 1000.0) * 100;
}
BENCHMARK(BM_DictationStreamOverTLS)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
