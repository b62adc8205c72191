/*
 * Exercises the secure WebSocket task that CurlURLSession makes, against a loopback peer that
 * scripts its replies and keeps a Record of what it saw. Each test builds a session from
 * BeastWebSocketTask::Options, usually the peer's clientOptions, then opens a task and resumes it.
 * receiveOne and sendOne turn the task's callbacks into futures bounded by kPatience. Checks then
 * compare the task's results with the peer's Record, which can be waited on until a condition
 * holds. Several tests also capture the log to make sure the token in the query never reaches it.
 */
#include "Platform/Foundation/BeastWebSocketTask.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Support/LoopbackWebSocketPeer.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using test::LoopbackWebSocketPeer;
using Message = URLSessionWebSocketTask::Message;
using Reply = LoopbackWebSocketPeer::Reply;
using Record = LoopbackWebSocketPeer::Record;
using Code = URLError::Code;

// Waits end at their event; the patience only bounds one that never comes, and a TLS handshake
// under the sanitizers on a starved machine can take several seconds.
constexpr auto kPatience = test::kEventPatience;
const std::string kToken = "tok-Secret+1";
// The query is percent-encoded; the Record check later expects it decoded, with %20 as a space and
// %2B as a plus sign.
const std::string kPathAndQuery = "/v1/stream?mode=a%20b&token=tok-Secret%2B1";

// The next receive's result; a receive that never completes fails the test.
URLSessionWebSocketTask::ReceiveResult receiveOne(URLSessionWebSocketTask& task) {
  // The promise is shared with the callback, so it stays alive if the completion arrives after
  // this function has stopped waiting for it.
  auto promise = std::make_shared<std::promise<URLSessionWebSocketTask::ReceiveResult>>();
  auto future = promise->get_future();
  task.receive([promise](URLSessionWebSocketTask::ReceiveResult result) {
    promise->set_value(std::move(result));
  });
  if (future.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "no receive completion";
    // After ADD_FAILURE, an unknown-code error lets the caller's expectations run and fail instead
    // of blocking on the future.
    return URLError(Code::unknown);
  }
  return future.get();
}

// Same pattern for send: nullopt means the message went out, and an error carries its code.
std::optional<URLError> sendOne(URLSessionWebSocketTask& task, Message message) {
  auto promise = std::make_shared<std::promise<std::optional<URLError>>>();
  auto future = promise->get_future();
  task.send(std::move(message),
            [promise](std::optional<URLError> error) { promise->set_value(std::move(error)); });
  if (future.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "no send completion";
    return URLError(Code::unknown);
  }
  return future.get();
}

// onUpgrade lists the replies the peer sends once the upgrade is done. answers pairs a received
// text with its replies, as "ping" yields "pong" in the first test.
LoopbackWebSocketPeer::Options peerOptions(
    std::vector<Reply> onUpgrade, std::vector<LoopbackWebSocketPeer::Answer> answers = {}) {
  LoopbackWebSocketPeer::Options options;
  options.onUpgrade = std::move(onUpgrade);
  options.answers = std::move(answers);
  return options;
}

// Gives nullopt when a message arrived, so ASSERT_FALSE(errorCode(...)) means a message was
// received.
std::optional<Code> errorCode(const URLSessionWebSocketTask::ReceiveResult& result) {
  if (const auto* error = std::get_if<URLError>(&result)) return error->code();
  return std::nullopt;
}

class BeastWebSocketTaskTest : public ::testing::Test {
 protected:
  std::shared_ptr<URLSessionWebSocketTask> connect(const LoopbackWebSocketPeer& peer,
                                                   BeastWebSocketTask::Options options) {
    // Kept in the fixture so the session lives for the rest of the test, not just this call. A
    // later connect replaces it.
    session_ = std::make_unique<CurlURLSession>(CurlURLSession::Options{}, options);
    auto task = session_->webSocketTask(peer.url(kPathAndQuery));
    task->resume();
    return task;
  }

  std::unique_ptr<CurlURLSession> session_;
};

TEST_F(BeastWebSocketTaskTest, ExchangesMessagesAndClosesWithItsCode) {
  LoopbackWebSocketPeer peer(
      peerOptions({Reply::text("hello")}, {{"ping", {Reply::text("pong")}}}));
  auto task = connect(peer, peer.clientOptions());

  // Sent before the connection is open: they wait for it, in order.
  task->send(Message::string("ping"), nullptr);
  // The two bytes include a NUL, so the string is built with an explicit length.
  EXPECT_EQ(sendOne(*task, Message::data(std::string("\x00\xff", 2))), std::nullopt);
  EXPECT_EQ(receiveOne(*task), URLSessionWebSocketTask::ReceiveResult(Message::string("hello")));
  EXPECT_EQ(receiveOne(*task), URLSessionWebSocketTask::ReceiveResult(Message::string("pong")));

  // Waiting for both frames ensures the Record is complete before it is read. The first Frame
  // member separates the text message from the binary one, matching Message::string versus
  // Message::data.
  ASSERT_TRUE(peer.waitFor([](const Record& r) { return r.frameCount == 2; }));
  const Record record = peer.record();
  EXPECT_EQ(record.target, kPathAndQuery);
  EXPECT_EQ(record.query, (std::vector<URLQueryItem>{{"mode", "a b"}, {"token", kToken}}));
  EXPECT_EQ(record.frames, (std::vector<LoopbackWebSocketPeer::Frame>{
                               {true, "ping"}, {false, std::string("\x00\xff", 2)}}));

  auto waiting = std::make_shared<std::promise<URLSessionWebSocketTask::ReceiveResult>>();
  // The receive is pending before cancel, so cancel must complete it, and it does so with
  // Code::cancelled.
  task->receive([waiting](auto result) { waiting->set_value(std::move(result)); });
  task->cancel(URLSessionWebSocketTask::CloseCode::normalClosure, "done");
  auto cancelled = waiting->get_future();
  ASSERT_EQ(cancelled.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(errorCode(cancelled.get()), Code::cancelled);
  // 1000 is the standard WebSocket normal-closure code, which normalClosure must put on the wire.
  EXPECT_TRUE(peer.waitFor([](const Record& r) { return r.closeCode == 1000; }));
  // After cancel, a new send fails at once with the same cancelled code.
  EXPECT_EQ(sendOne(*task, Message::string("late")), URLError(Code::cancelled));
}

TEST_F(BeastWebSocketTaskTest, ReleasingTheTaskClosesAsGoingAway) {
  LoopbackWebSocketPeer peer(peerOptions({Reply::text("hello")}));
  auto task = connect(peer, peer.clientOptions());
  ASSERT_FALSE(errorCode(receiveOne(*task)));
  // Dropping the last reference, without calling cancel, makes the peer see close code 1001 (going
  // away).
  task.reset();
  EXPECT_TRUE(peer.waitFor([](const Record& r) { return r.closeCode == 1001; }));
}

// The far end going away mid-stream fails the waiting receive and every later call alike; the
// description never carries the URL (its query holds a token).
TEST_F(BeastWebSocketTaskTest, AConnectionEndedByTheFarEndFailsAsLost) {
  // Each way the peer can end the connection gets a fresh peer and log capture, so one case cannot
  // leak into the next.
  for (const LoopbackWebSocketPeer::Ending& c : LoopbackWebSocketPeer::endings()) {
    SCOPED_TRACE(c.name);
    LoopbackWebSocketPeer peer(peerOptions({Reply::text("hello")}));
    Log::Capture log;
    auto task = connect(peer, peer.clientOptions());
    ASSERT_FALSE(errorCode(receiveOne(*task)));
    peer.send(c.reply);
    const auto result = receiveOne(*task);
    ASSERT_EQ(errorCode(result), Code::networkConnectionLost);
    EXPECT_EQ(sendOne(*task, Message::string("late")), URLError(Code::networkConnectionLost));
    // The URL's query holds the token, so neither the error description nor any logged line may
    // contain it.
    EXPECT_EQ(std::get<URLError>(result).description().find(kToken), std::string::npos);
    for (const std::string& line : log.lines()) {
      EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
  }
}

// A peer that cannot prove it is the URL's host gets nothing: no upgrade, no message.
TEST_F(BeastWebSocketTaskTest, RefusesAnUntrustedPeerBeforeAnythingIsSent) {
  // Each case pairs a peer with client options under which that peer's certificate does not verify
  // for realtime.test.
  for (const LoopbackWebSocketPeer::Untrusted& c : LoopbackWebSocketPeer::untrustedPeers({})) {
    SCOPED_TRACE(c.name);
    session_ = std::make_unique<CurlURLSession>(CurlURLSession::Options{}, c.clientOptions);
    const URL url =
        *URL::fromString("wss://realtime.test:" + std::to_string(c.peer->port()) + kPathAndQuery);
    Log::Capture log;
    auto task = session_->webSocketTask(url);
    task->resume();
    // Queued before the handshake; the peer's frameCount of 0 shows it never left the client.
    task->send(Message::string("audio"), nullptr);
    const auto result = receiveOne(*task);
    EXPECT_EQ(errorCode(result), Code::serverCertificateUntrusted);
    // One connection that then ends shows the refusal happened after the TCP connect, during TLS.
    EXPECT_TRUE(
        c.peer->waitFor([](const Record& r) { return r.connections == 1 && r.disconnected; }));
    EXPECT_EQ(c.peer->record().upgrades, 0);
    EXPECT_EQ(c.peer->record().frameCount, 0u);
    EXPECT_TRUE(log.contains("TLS handshake failed"));
    for (const std::string& line : log.lines()) {
      EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
  }
}

TEST_F(BeastWebSocketTaskTest, APortWithNoListenerFailsToConnect) {
  std::uint16_t closedPort = 0;
  { closedPort = LoopbackWebSocketPeer().port(); }
  BeastWebSocketTask::Options nowhere;
  // connectOverride sends the connection to this address and port whatever host the URL names.
  nowhere.connectOverride = BeastWebSocketTask::Endpoint{"127.0.0.1", closedPort};
  session_ = std::make_unique<CurlURLSession>(CurlURLSession::Options{}, nowhere);
  auto task = session_->webSocketTask(*URL::fromString("wss://realtime.test/v1"));
  task->resume();
  EXPECT_EQ(errorCode(receiveOne(*task)), Code::cannotConnectToHost);
}

// webSocketTask throws synchronously. ws and https are refused as unsupported, and wss with no
// host as bad. The uppercase WSS case shows the scheme is matched case-insensitively.
TEST(URLSessionWebSocketTask, OnlySecureWebSocketURLsWithAHostMakeATask) {
  CurlURLSession session;
  struct Case {
    const char* url;
    Code code;
  };
  const Case cases[] = {{"ws://realtime.test/v1", Code::unsupportedURL},
                        {"https://realtime.test/v1", Code::unsupportedURL},
                        {"wss:///v1", Code::badURL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      session.webSocketTask(*URL::fromString(c.url));
      ADD_FAILURE() << "made a task";
    } catch (const URLError& error) {
      EXPECT_EQ(error.code(), c.code);
    }
  }
  EXPECT_NE(session.webSocketTask(*URL::fromString("WSS://realtime.test/v1")), nullptr);
}

}  // namespace
}  // namespace quorvane
