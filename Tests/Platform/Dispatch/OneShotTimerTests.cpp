/*
 * Checks that a one-shot timer runs its block once when the manual clock reaches its delay and
 * turns invalid after firing. It must never fire once invalidated, and it must tolerate its block
 * destroying the very timer that called it.
 */
#include "Platform/Dispatch/OneShotTimer.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "Support/MainLoopHarness.hpp"

namespace quorvane {
namespace {

TEST(OneShotTimer, FiresOnceAfterItsDelayUnlessInvalidated) {
  test::MainLoopHarness harness;
  int fired = 0;
  OneShotTimer timer(harness.loop(), harness.clock(), 2.0, [&] { ++fired; });
  harness.settle();
  harness.advance(1.999);
  EXPECT_EQ(fired, 0);
  // 1.999 + 0.001 reaches the 2 s delay exactly, so the block fires now and not before.
  harness.advance(0.001);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.isValid());
  harness.advance(10);
  EXPECT_EQ(fired, 1);

  int cancelled = 0;
  OneShotTimer other(harness.loop(), harness.clock(), 1.0, [&] { ++cancelled; });
  harness.settle();
  other.invalidate();
  harness.advance(5);
  EXPECT_EQ(cancelled, 0);
}

TEST(OneShotTimer, BlockMayDestroyItsOwnTimer) {
  test::MainLoopHarness harness;
  std::optional<OneShotTimer> timer;
  int fired = 0;
  timer.emplace(harness.loop(), harness.clock(), 1.0, [&] {
    ++fired;
    timer.reset();  // a hide() that clears its dwell timer from inside the timer
  });
  harness.settle();
  harness.advance(1);
  EXPECT_EQ(fired, 1);
  // The block reset the optional during its own call, and the firing still counted exactly once.
  EXPECT_FALSE(timer.has_value());
}

}  // namespace
}  // namespace quorvane
