/*
 * Tests URLRequest header editing and the checks every URLSession makes before its backend runs.
 * They use a FakeURLSession that records calls and can hold a request open, driven by a
 * MainLoopHarness. failureOf runs a request task to completion and returns the URLError code it
 * throws, or nullopt when the task succeeds.
 */
#include "Platform/Foundation/URLSession.hpp"

#include "Support/FakeURLSession.hpp"
#include "Support/MainLoopHarness.hpp"

#include <gtest/gtest.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

namespace quorvane {
namespace {

using Code = URLError::Code;

URLRequest request(std::string_view text) { return URLRequest(*URL::fromString(text)); }

std::optional<Code> failureOf(test::MainLoopHarness& harness, Task<URLSession::Result> task) {
  try {
    harness.run(std::move(task));
  } catch (const URLError& error) {
    return error.code();
  }
  return std::nullopt;
}

TEST(URLRequest, SetValueReplacesEveryFieldOfThatNameInPlace) {
  URLRequest outgoing = request("https://w.example.com/");
  outgoing.allHTTPHeaderFields = {{"Accept", "a"}, {"apikey", "k"}, {"ACCEPT", "b"}};
  // setValue matches names without regard to case. The first "Accept" takes the new value in its
  // own position, the later "ACCEPT" is dropped, and a name not yet present is appended at the
  // end.
  outgoing.setValue("application/json", "accept");
  outgoing.setValue("Bearer t", "Authorization");
  const std::vector<HTTPHeaderField> expected = {
      {"Accept", "application/json"}, {"apikey", "k"}, {"Authorization", "Bearer t"}};
  EXPECT_EQ(outgoing.allHTTPHeaderFields, expected);
  // value matches names case-insensitively as well.
  EXPECT_EQ(outgoing.value("APIKEY"), "k");
  EXPECT_EQ(outgoing.value("Content-Type"), std::nullopt);
}

// The checks every session gets from the front door, whatever sends the request.
TEST(URLSessionFrontDoor, RefusesSplittingHeadersBeforeTheBackendSeesThem) {
  test::MainLoopHarness harness;
  test::FakeURLSession session;
  session.respond(200, "unused");
  URLRequest split = request("https://w.example.com/api");
  // A value holding CR LF would split into a second header line, so both data and upload must fail
  // with badURL, and the fake must record no call.
  split.setValue("Bearer a\r\nX-Admin: 1", "Authorization");
  EXPECT_EQ(failureOf(harness, session.data(split)), Code::badURL);
  EXPECT_EQ(failureOf(harness, session.upload(split, "/dev/null")), Code::badURL);
  EXPECT_TRUE(session.calls().empty());
}

TEST(URLSessionFrontDoor, CancelledWaitEndsAsCancelled) {
  test::MainLoopHarness harness;
  test::FakeURLSession session;
  // hold keeps the next request pending, so the task is still waiting when the signal fires.
  PendingOp<URLSession::Result> held = session.hold();
  boost::asio::cancellation_signal signal;
  std::optional<Code> code;
  // bind_cancellation_slot ties the spawned task to signal so that emit can cancel it; the
  // completion handler records the URLError code it is given.
  boost::asio::co_spawn(harness.loop().executor(),
                        session.data(request("https://w.example.com/api")),
                        boost::asio::bind_cancellation_slot(
                            signal.slot(), [&](std::exception_ptr error, URLSession::Result) {
                              try {
                                if (error) std::rethrow_exception(error);
                              } catch (const URLError& urlError) {
                                code = urlError.code();
                              }
                            }));
  // settle lets the spawned task start and reach the held request, which the assertion then
  // confirms.
  harness.settle();
  ASSERT_TRUE(held.isWaiting());
  // Terminal cancellation must end the wait with Code::cancelled and also cancel the held backend
  // operation.
  signal.emit(boost::asio::cancellation_type::terminal);
  harness.settle();
  EXPECT_EQ(code, Code::cancelled);
  EXPECT_TRUE(held.cancelled());
}

}  // namespace
}  // namespace quorvane
