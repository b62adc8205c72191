#include "QuorvaneCaptureKit/AtomicLevel.hpp"
#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

namespace quorvane {
namespace {

TEST(AtomicLevel, OnlyRisesAndIgnoresNaN) {
  AtomicLevel level;
  for (float peak : {0.25f, 0.1f, std::nanf(""), 0.5f, 0.3f}) level.raise(peak);
  EXPECT_EQ(level.value(), 0.5f);
}

// A chunk being delivered completes with the callback it took, while the owner replaces the
// callback from another thread without waiting for that delivery; the next chunk sees the new
// state.
TEST(CaptureAudioSink, ReplacingTheCallbackNeverWaitsForADeliveryInProgress) {
  CaptureAudioSink sink;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::uint8_t> firstReceived;
  sink.set([&](std::vector<std::uint8_t> chunk) {
    firstReceived = std::move(chunk);
    entered.set_value();
    released.wait();
  });

  std::thread consumer([&] {
    if (auto callback = sink.current()) (*callback)({1, 2});
  });
  entered.get_future().wait();
  sink.set(nullptr);  // would deadlock if the slot's lock were held during the call
  EXPECT_EQ(sink.current(), nullptr);
  release.set_value();
  consumer.join();
  EXPECT_EQ(firstReceived, (std::vector<std::uint8_t>{1, 2}));

  int secondCalls = 0;
  sink.set([&](std::vector<std::uint8_t>) { ++secondCalls; });
  (*sink.current())({3});
  EXPECT_EQ(secondCalls, 1);
}

}  // namespace
}  // namespace quorvane
