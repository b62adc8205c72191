/*
 * Tests RedariDictationSession, which takes a Config of a token and keyterms from a
 * ConfigProvider, opens a WebSocket to RedariDictationRequest's host and path, sends chunks as
 * audio messages, and reports server messages through Callbacks. The first group runs a
 * CurlURLSession against a TLS LoopbackWebSocketPeer that records the handshake, the query and the
 * frames. The second uses FakeURLSession and FakeWebSocketTask, with messages delivered by hand.
 * Events turns callbacks into short strings behind a mutex, since callbacks come from other
 * threads, and tests wait on the event count. Chunks sent before session_started are held and sent
 * before onOpen.
 */
#include "QuorvaneApp/Dictation/RedariDictationSession.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Support/FakeURLSession.hpp"
#include "Support/LoopbackWebSocketPeer.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using test::FakeURLSession;
using test::FakeWebSocketTask;
using test::LoopbackWebSocketPeer;
using Config = RedariDictationRequest::Config;
using Message = URLSessionWebSocketTask::Message;
using Reply = LoopbackWebSocketPeer::Reply;
using Record = LoopbackWebSocketPeer::Record;

// Checked at the end of the streaming test to appear in no log line.
const std::string kToken = "take-token-7f3a";
// The server message that opens a take; until it arrives, audio is held back.
const std::string kSessionStarted = R"({"message_type":"session_started","session_id":"s1"})";

// Coroutine providers: one yields its config, and the other throws, which the session reports as
// an auth_error.
Task<Config> provide(Config config) { co_return config; }

Task<Config> refuse() {
  throw std::runtime_error("The token could not be issued.");
  co_return Config{};
}

RedariDictationSession::ConfigProvider providerOf(Config config) {
  return [config] { return provide(config); };
}

Config takeConfig() {
  Config config;
  config.token = kToken;
  config.keyterms = {"Quorvane", "a b&c+=\u00e9"};  // arrives as sent, whatever the decoding
  return config;
}

// A chunk whose bytes tell it apart: `index` in every byte.
Data chunk(int index, std::size_t bytes = 640) {
  return Data(std::vector<std::uint8_t>(bytes, static_cast<std::uint8_t>(index)));
}

// The exact frame text expected for a chunk: its bytes base64-encoded inside an audio message.
std::string audioFrame(const Data& data) {
  return RedariDictationRequest::audioMessage(data.base64EncodedString());
}

// What the session reported, in order, as short texts; waits give up only after
// test::kEventPatience.
class Events {
 public:
  // onFailure's type and detail print as "nil" when absent, which matches expectations such as
  // "failure:nil|…".
  RedariDictationSession::Callbacks callbacks() {
    return {.onOpen = [this] { add("open" + (onOpenNote ? onOpenNote() : std::string())); },
            .onPartial = [this](std::string text) { add("partial:" + text); },
            .onCommitted = [this](std::string text) { add("committed:" + text); },
            .onFailure =
                [this](std::optional<std::string> type, std::optional<std::string> detail) {
                  add("failure:" + type.value_or("nil") + "|" + detail.value_or("nil"));
                },
            .onTruncatedStart = [this] { add("truncated"); }};
  }

  std::vector<std::string> list() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  // True once at least count events have arrived; false when kEventPatience ran out first, which
  // callers assert.
  [[nodiscard]] bool waitFor(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, test::kEventPatience, [&] { return events_.size() >= count; });
  }

  void clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Appended to "open" when the callback runs; set before the session opens.
  std::function<std::string()> onOpenNote;

 private:
  // notify_all happens under the lock, and it wakes waitFor, which then checks the count again.
  void add(std::string event) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
};

// ---- Over a TLS peer on loopback -------------------------------------------------------------

class RedariDictationSessionOverTLS : public ::testing::Test {
 protected:
  // The peer's certificate is made for the request's own host name, so the client checks it as
  // that host.
  static LoopbackWebSocketPeer::Options peerOptions(
      std::vector<LoopbackWebSocketPeer::Answer> answers = {}) {
    LoopbackWebSocketPeer::Options options;
    options.certificateHost = std::string(RedariDictationRequest::host);
    options.answers = std::move(answers);
    return options;
  }

  // A session whose WebSocket tasks reach `peer` with `trust`.
  std::unique_ptr<RedariDictationSession> makeSession(const BeastWebSocketTask::Options& trust) {
    // Each session gets a fresh CurlURLSession with trust options that lead it to the peer, and it
    // runs its provider on provider_.
    urlSession_ = std::make_shared<CurlURLSession>(CurlURLSession::Options{}, trust);
    return std::make_unique<RedariDictationSession>(events_.callbacks(), providerOf(takeConfig()),
                                                    urlSession_, provider_.executor());
  }

  SerialQueue provider_{"test.provider"};
  Events events_;
  std::shared_ptr<CurlURLSession> urlSession_;
};

// A full take: two chunks sent before the socket opens, a partial arriving before session_started,
// then a third chunk and a commit. The peer answers the commit message with a committed
// transcript, whose text reaches onCommitted without its surrounding spaces and newline.
TEST_F(RedariDictationSessionOverTLS, StreamsATakeFromHeldChunksToTheCommittedText) {
  const std::string committed =
      R"({"message_type":"committed_transcript","text":"  hello world \n"})";
  LoopbackWebSocketPeer peer(peerOptions(
      {{std::string(RedariDictationRequest::commitMessage), {Reply::text(committed)}}}));
  Log::Capture log;
  auto session = makeSession(peer.clientOptions());
  session->start();
  session->send(chunk(1));
  session->send(chunk(2));
  // upgrades == 1 means the WebSocket handshake completed once.
  ASSERT_TRUE(peer.waitFor([](const Record& r) { return r.upgrades == 1; }));
  peer.send(Reply::text(R"({"message_type":"partial_transcript","text":"hel"})"));
  peer.send(Reply::text(kSessionStarted));
  // The partial that arrived before session_started is still reported, and ahead of open.
  ASSERT_TRUE(events_.waitFor(2));
  session->send(chunk(3));
  session->commit();
  ASSERT_TRUE(events_.waitFor(3));
  EXPECT_EQ(events_.list(),
            (std::vector<std::string>{"partial:hel", "open", "committed:hello world"}));

  const Record record = peer.record();
  EXPECT_EQ(record.target.substr(0, record.target.find('?')), RedariDictationRequest::path);
  std::vector<URLQueryItem> keyterms;
  std::copy_if(record.query.begin(), record.query.end(), std::back_inserter(keyterms),
               [](const URLQueryItem& item) { return item.name == "keyterms"; });
  // Keyterms go as repeated query items in their given order and decode back to the text that was
  // sent.
  EXPECT_EQ(keyterms,
            (std::vector<URLQueryItem>{{"keyterms", "Quorvane"}, {"keyterms", "a b&c+=\u00e9"}}));
  ASSERT_FALSE(record.query.empty());
  // The token is the last query item.
  EXPECT_EQ(record.query.back(), (URLQueryItem{"token", kToken}));
  const std::vector<LoopbackWebSocketPeer::Frame> expected = {
      {true, audioFrame(chunk(1))},
      {true, audioFrame(chunk(2))},
      {true, audioFrame(chunk(3))},
      {true, std::string(RedariDictationRequest::commitMessage)}};
  // The held chunks 1 and 2 go first, then chunk 3, then the commit message.
  EXPECT_EQ(record.frames, expected);
  // The logged seconds equal bytes / 32000 at one decimal: three 640-byte chunks make 1920 bytes,
  // 0.06, shown as 0.1.
  EXPECT_TRUE(log.contains("commit: sent 1920 bytes = 0.1s of audio at 16000 Hz"));

  session->close();
  // close() ends the connection with code 1001, going away.
  EXPECT_TRUE(peer.waitFor([](const Record& r) { return r.closeCode == 1001; }));
  EXPECT_EQ(events_.list().size(), 3u);
  // No log line may contain the token.
  for (const std::string& line : log.lines())
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
}

// For each way the peer can end the connection after one audio frame, the take fails once with a
// lost-connection message. The chunk and commit sent afterwards never reach the peer.
TEST_F(RedariDictationSessionOverTLS, AConnectionEndedByTheFarEndFailsTheTakeOnce) {
  for (const LoopbackWebSocketPeer::Ending& c : LoopbackWebSocketPeer::endings()) {
    SCOPED_TRACE(c.name);
    events_.clear();
    LoopbackWebSocketPeer peer(peerOptions());
    auto session = makeSession(peer.clientOptions());
    session->start();
    ASSERT_TRUE(peer.waitFor([](const Record& r) { return r.upgrades == 1; }));
    peer.send(Reply::text(kSessionStarted));
    session->send(chunk(1));
    ASSERT_TRUE(peer.waitFor([](const Record& r) { return r.frameCount == 1; }));
    peer.send(c.reply);
    ASSERT_TRUE(events_.waitFor(2));
    session->send(chunk(2));
    session->commit();
    session.reset();  // the queue has run everything asked of it
    EXPECT_EQ(events_.list(),
              (std::vector<std::string>{"open", "failure:nil|The network connection was lost."}));
    // Only chunk 1 reached the peer.
    EXPECT_EQ(peer.record().frameCount, 1u);
  }
}

// An error frame is reported as its message_type and error text, and the session itself closes the
// socket with 1001.
TEST_F(RedariDictationSessionOverTLS, AServerErrorFrameClosesAndReportsItsTypeAndText) {
  LoopbackWebSocketPeer peer(peerOptions());
  auto session = makeSession(peer.clientOptions());
  session->start();
  ASSERT_TRUE(peer.waitFor([](const Record& r) { return r.upgrades == 1; }));
  peer.send(Reply::text(R"({"message_type":"quota_exceeded","error":"Quota used up"})"));
  ASSERT_TRUE(events_.waitFor(1));
  EXPECT_TRUE(peer.waitFor([](const Record& r) { return r.closeCode == 1001; }));
  session.reset();
  EXPECT_EQ(events_.list(), (std::vector<std::string>{"failure:quota_exceeded|Quota used up"}));
}

// No audio may leave before the peer proved it is the provider's host.
TEST_F(RedariDictationSessionOverTLS, AnUntrustedPeerGetsNoAudio) {
  // For each untrusted-peer variant, the take fails with a certificate message before any
  // handshake, so the chunk sent earlier never leaves.
  for (const LoopbackWebSocketPeer::Untrusted& c :
       LoopbackWebSocketPeer::untrustedPeers(peerOptions())) {
    SCOPED_TRACE(c.name);
    events_.clear();
    auto session = makeSession(c.clientOptions);
    session->start();
    session->send(chunk(1));
    ASSERT_TRUE(events_.waitFor(1));
    EXPECT_EQ(events_.list(),
              (std::vector<std::string>{"failure:nil|The server's certificate is not trusted."}));
    EXPECT_EQ(c.peer->record().upgrades, 0);
    EXPECT_EQ(c.peer->record().frameCount, 0u);
  }
}

// ---- Over a fake task --------------------------------------------------------------------------

class RedariDictationSessionTest : public ::testing::Test {
 protected:
  // Builds a session over the fake URL session; each test supplies the config provider.
  std::unique_ptr<RedariDictationSession> makeSession(
      RedariDictationSession::ConfigProvider provider) {
    return std::make_unique<RedariDictationSession>(events_.callbacks(), std::move(provider),
                                                    urlSession_, provider_.executor());
  }

  // The session's task, once it made one; fails the test when it does not in time.
  std::shared_ptr<FakeWebSocketTask> awaitTask() {
    if (test::waitUntil([] {}, [this] { return !urlSession_->webSocketTasks().empty(); }))
      return urlSession_->webSocketTasks().front();
    ADD_FAILURE() << "no WebSocket task made";
    return nullptr;
  }

  // Whether the provider's queue ran, in time, everything queued on it before this call.
  [[nodiscard]] bool settleProvider() {
    // The provider queue is serial, so a block queued now runs after everything queued before it,
    // and its promise reports when that happened.
    const auto ran = std::make_shared<std::promise<void>>();
    provider_.async([ran] { ran->set_value(); });
    return ran->get_future().wait_for(test::kEventPatience) == std::future_status::ready;
  }

  // Whether `log` took a line holding `fragment` in time.
  static bool awaitLine(const Log::Capture& log, std::string_view fragment) {
    return test::waitUntil([] {}, [&] { return log.contains(fragment); });
  }

  // A started session with its task, opened when `open` says so.
  std::pair<std::unique_ptr<RedariDictationSession>, std::shared_ptr<FakeWebSocketTask>> started(
      bool open) {
    // With open false the task exists but session_started has not come, so chunks are held.
    auto session = makeSession(providerOf(takeConfig()));
    session->start();
    auto task = awaitTask();
    if (task && open) {
      EXPECT_TRUE(task->deliver(Message::string(kSessionStarted)));
    }
    return {std::move(session), task};
  }

  SerialQueue provider_{"test.provider"};
  Events events_;
  std::shared_ptr<FakeURLSession> urlSession_ = std::make_shared<FakeURLSession>();
};

// 45 chunks arrive before the session starts, and only the newest 40, chunks 5 to 44, are held.
// Each of the 5 dropped chunks reports onTruncatedStart. onOpenNote shows that the 40 held frames
// were sent before onOpen ran. A second session_started reports open again without resending them,
// and chunk 45 then follows directly.
TEST_F(RedariDictationSessionTest, HoldsTheNewest40ChunksAndSendsThemBeforeReportingOpen) {
  auto [session, task] = started(false);
  ASSERT_TRUE(task);
  for (int i = 0; i < 45; ++i) session->send(chunk(i, 4));
  events_.onOpenNote = [task = task] {
    return "(" + std::to_string(task->sent().size()) + " sent)";
  };
  ASSERT_TRUE(task->deliver(Message::string(kSessionStarted)));
  // Six events: five truncated and one open.
  ASSERT_TRUE(events_.waitFor(6));
  ASSERT_TRUE(task->deliver(Message::string(kSessionStarted)));  // a second one opens again
  session->send(chunk(45, 4));
  ASSERT_TRUE(events_.waitFor(7));
  // 41 sent: the 40 held chunks plus chunk 45.
  ASSERT_TRUE(task->waitForSent(41));

  // Read only now: the task is resumed on the session's queue after it was made, before the first
  // receive that the deliveries waited for.
  EXPECT_EQ(task->resumeCount(), 1);
  EXPECT_EQ(events_.list(),
            (std::vector<std::string>{"truncated", "truncated", "truncated", "truncated",
                                      "truncated", "open(40 sent)", "open(40 sent)"}));
  std::vector<Message> expected;
  for (int i = 5; i <= 45; ++i) expected.push_back(Message::string(audioFrame(chunk(i, 4))));
  EXPECT_EQ(task->sent(), expected);
}

// A commit before session_started sends no commit message but still logs the held bytes. After the
// open, the held chunk is sent and only the second commit goes out. Both commits log 48000 bytes,
// which at 32000 bytes a second is 1.5s.
TEST_F(RedariDictationSessionTest, ACommitBeforeTheSessionStartedSendsNothingButLogsTheBytes) {
  Log::Capture log;
  auto [session, task] = started(false);
  ASSERT_TRUE(task);
  session->send(chunk(1, 48000));
  session->commit();
  ASSERT_TRUE(task->deliver(Message::string(kSessionStarted)));
  ASSERT_TRUE(events_.waitFor(1));
  ASSERT_TRUE(task->waitForSent(1));
  session->commit();
  ASSERT_TRUE(task->waitForSent(2));

  EXPECT_EQ(
      task->sent(),
      (std::vector<Message>{Message::string(audioFrame(chunk(1, 48000))),
                            Message::string(std::string(RedariDictationRequest::commitMessage))}));
  // The full log line with its prefix must appear exactly twice, once for each commit.
  const std::string line = "[quorvane] commit: sent 48000 bytes = 1.5s of audio at 16000 Hz";
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2);
}

// Once a take failed or was closed, whatever still arrives for it is dropped.
TEST_F(RedariDictationSessionTest, ReportsOneFailureAndNothingAfterItOrAfterClose) {
  {
    // An input_error closes the task with goingAway, arms no further receive, and only then
    // reports the failure.
    auto [session, task] = started(true);
    ASSERT_TRUE(task);
    ASSERT_TRUE(
        task->deliver(Message::string(R"({"message_type":"input_error","error":"bad audio"})")));
    ASSERT_TRUE(task->waitForCancel());
    EXPECT_EQ(task->closeCode(), URLSessionWebSocketTask::CloseCode::goingAway);
    EXPECT_EQ(task->pendingReceives(), 0u);  // no receive is armed after a failure
    ASSERT_TRUE(events_.waitFor(2));         // the socket closes before the failure is reported
  }
  EXPECT_EQ(events_.list(), (std::vector<std::string>{"open", "failure:input_error|bad audio"}));

  events_.clear();
  // A new fake URL session, so awaitTask finds the second session's task first.
  urlSession_ = std::make_shared<FakeURLSession>();
  Log::Capture log;
  auto [session, task] = started(true);
  ASSERT_TRUE(task);
  session->close();
  ASSERT_TRUE(task->waitForCancel());
  // The cancellation error a closed task hands back must not be reported as a failure. Chunks and
  // a commit sent after close() are not sent, though the commit still logs its bytes.
  ASSERT_TRUE(task->deliver(URLError(URLError::Code::cancelled)));
  session->send(chunk(1, 320));
  session->commit();
  session.reset();
  // The commit is logged on the session's queue, which may outlive the session for a moment.
  ASSERT_TRUE(awaitLine(log, "commit: sent 320 bytes = 0.0s of audio at 16000 Hz"));
  EXPECT_EQ(events_.list(), (std::vector<std::string>{"open"}));
  EXPECT_TRUE(task->sent().empty());
}

// A throwing provider and a config with a refused keyterm both fail before any WebSocket task is
// made. The keyterm failure text names the rule the term broke.
TEST_F(RedariDictationSessionTest, AFailedConfigurationOpensNoSocket) {
  Config badKeyterm = takeConfig();
  badKeyterm.keyterms = {"an-overly-long-keyterm"};
  struct Case {
    const char* name;
    RedariDictationSession::ConfigProvider provider;
    std::string failure;
  };
  const Case cases[] = {
      {"provider throws", [] { return refuse(); },
       "failure:auth_error|The token could not be issued."},
      {"keyterm refused", providerOf(badKeyterm),
       "failure:invalid_request|keyterms(termTooLong(\"an-overly-long-keyterm\"))"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    auto session = makeSession(c.provider);
    session->start();
    ASSERT_TRUE(events_.waitFor(1));
    EXPECT_EQ(events_.list(), (std::vector<std::string>{c.failure}));
  }
  // Checked after both cases: neither one made a task.
  EXPECT_TRUE(urlSession_->webSocketTasks().empty());
}

// Text that is not JSON, a JSON array and a commit_throttled message are passed over without
// failing the take. A data message is read as UTF-8 with its invalid byte replaced by U+FFFD, and
// final_transcript is reported as committed text.
TEST_F(RedariDictationSessionTest, IgnoresMessagesThatAreNotJSONObjectsAndReadsDataAsText) {
  auto [session, task] = started(true);
  ASSERT_TRUE(task);
  ASSERT_TRUE(task->deliver(Message::string("not json")));
  ASSERT_TRUE(task->deliver(Message::string(R"(["partial_transcript"])")));
  ASSERT_TRUE(task->deliver(Message::string(R"({"message_type":"commit_throttled","error":"x"})")));
  ASSERT_TRUE(task->deliver(
      Message::data("{\"message_type\":\"partial_transcript\",\"text\":\"caf\xff\"}")));
  ASSERT_TRUE(
      task->deliver(Message::string(R"({"message_type":"final_transcript","text":"done"})")));
  ASSERT_TRUE(events_.waitFor(3));
  EXPECT_EQ(events_.list(),
            (std::vector<std::string>{"open", "partial:caf\uFFFD", "committed:done"}));
}

// A session released without close() must not leave its socket open.
TEST_F(RedariDictationSessionTest, ReleasingTheSessionClosesItsSocketAndSilencesIt) {
  // Releasing the session closes its task with goingAway, and a message delivered afterwards
  // reports nothing.
  auto [session, task] = started(true);
  ASSERT_TRUE(task);
  ASSERT_TRUE(events_.waitFor(1));
  session.reset();
  ASSERT_TRUE(task->waitForCancel());  // the close runs on the session's queue, after the release
  EXPECT_EQ(task->closeCode(), URLSessionWebSocketTask::CloseCode::goingAway);
  EXPECT_TRUE(
      task->deliver(Message::string(R"({"message_type":"partial_transcript","text":"late"})")));
  // The provider's thread may still hold the session's queue from the hop that opened the socket,
  // and the queue then ends on that thread, running or dropping what the late message queued: once
  // the provider has run one more block, nothing of the session is left to report anything.
  ASSERT_TRUE(settleProvider());
  EXPECT_EQ(events_.list(), (std::vector<std::string>{"open"}));
}

}  // namespace
}  // namespace quorvane
