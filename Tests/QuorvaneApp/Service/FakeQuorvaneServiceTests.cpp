// The loopback service the service-access and coordinator tests talk to: a reply a test holds back
// keeps its connection, and its server worker, busy until the gate opens, however many are held.
#include "FakeService/FakeQuorvaneService.hpp"

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>

#include <cstddef>
#include <exception>
#include <memory>

#include "Platform/Foundation/CurlURLSession.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/RunUntilDone.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using test::FakeReply;
using test::FakeRoute;

URLRequest limits(const test::FakeQuorvaneService& service) {
  return URLRequest(service.webURL().appendingPathComponent("api/limits"));
}

// More held at once than a pool of a few dozen workers would serve, all opened at once: each held
// request keeps its connection open, and the next request (past the held ones) still gets its
// answer while they wait.
TEST(FakeQuorvaneService, AnswersWhileManyRepliesAreHeldOpen) {
  constexpr std::size_t kHeld = 80;
  test::MainLoopHarness harness;
  test::FakeQuorvaneService service;
  const auto session = std::make_shared<CurlURLSession>();
  const auto gate = std::make_shared<test::FakeGate>();
  FakeReply held = FakeReply::json(200, "{}");
  held.gate = gate;
  auto ended = std::make_shared<std::size_t>(0);
  for (std::size_t i = 0; i < kHeld; ++i) {
    service.script(FakeRoute::limits, held);
    boost::asio::co_spawn(harness.loop().executor(), session->data(limits(service)),
                          [ended](std::exception_ptr error, URLSession::Result) {
                            EXPECT_FALSE(error);
                            ++*ended;
                          });
  }
  ASSERT_TRUE(test::waitUntil([&] { harness.settle(); },
                              [&] { return service.requestCount(FakeRoute::limits) == kHeld; }))
      << "the service took " << service.requestCount(FakeRoute::limits) << " of the " << kHeld
      << " held requests";

  const URLSession::Result answer =
      test::runUntilDone(harness.loop(), session->data(limits(service)));
  ASSERT_TRUE(answer.response);
  EXPECT_EQ(answer.response->statusCode, 200);

  gate->open();
  EXPECT_TRUE(test::waitUntil([&] { harness.settle(); }, [&] { return *ended == kHeld; }))
      << "only " << *ended << " of the held requests ended once the gate opened";
}

}  // namespace
}  // namespace quorvane
