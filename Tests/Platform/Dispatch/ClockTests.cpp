/*
 * Checks the clock interface through the manual clock that the harness advances by hand and
 * through the system clock. Sleeps end in deadline order, with ties ending in the order they
 * began. A sleep begun by a firing still ends within the same advance if it falls due. Non-finite
 * waits throw at the call, and cancelling a sleep ends it with operation_aborted on either clock.
 */
#include "Platform/Dispatch/Clock.hpp"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/CancellableTask.hpp"
#include "Support/MainLoopHarness.hpp"

namespace quorvane {
namespace {

using test::MainLoopHarness;

Task<void> sleepThenNote(std::shared_ptr<Clock> clock, double seconds, std::string name,
                         std::shared_ptr<std::vector<std::string>> notes) {
  co_await clock->sleep(seconds);
  notes->push_back(name);
}

TEST(ManualClock, WaitsEndInDeadlineOrderThenInTheOrderTheyBegan) {
  MainLoopHarness harness;
  auto notes = std::make_shared<std::vector<std::string>>();
  const std::shared_ptr<Clock> clock = harness.clock();
  spawn(harness.loop(), sleepThenNote(clock, 3, "3 s", notes));
  spawn(harness.loop(), sleepThenNote(clock, 1, "1 s first", notes));
  spawn(harness.loop(), sleepThenNote(clock, 1, "1 s second", notes));
  // A negative wait is already due, so advance(0) ends it.
  spawn(harness.loop(), sleepThenNote(clock, -5, "negative", notes));
  harness.advance(0);
  EXPECT_EQ(*notes, std::vector<std::string>{"negative"});
  harness.advance(2.5);
  // After 2.5 s both 1 s sleeps have ended, in spawn order, while the 3 s sleep still waits.
  EXPECT_EQ(*notes, (std::vector<std::string>{"negative", "1 s first", "1 s second"}));
  EXPECT_EQ(harness.clock()->now(), test::ManualClock::kDefaultStart.addingTimeInterval(2.5));
  harness.advance(0.5);
  // Advances add up: 2.5 + 0.5 reaches the 3 s deadline.
  EXPECT_EQ(notes->back(), "3 s");
}

TEST(ManualClock, AWaitBegunByAFiringFiresInTheSameAdvanceWhenDue) {
  MainLoopHarness harness;
  auto notes = std::make_shared<std::vector<std::string>>();
  struct Chain {
    static Task<void> run(std::shared_ptr<Clock> clock,
                          std::shared_ptr<std::vector<std::string>> notes) {
      co_await clock->sleep(1);
      notes->push_back("first");
      co_await clock->sleep(1);
      notes->push_back("second");
    }
  };
  spawn(harness.loop(), Chain::run(harness.clock(), notes));
  // The second sleep begins at 1 s and falls due at 2 s, inside this same advance.
  harness.advance(2);
  EXPECT_EQ(*notes, (std::vector<std::string>{"first", "second"}));
}

TEST(Clock, RefusesANonFiniteWait) {
  MainLoopHarness harness;
  for (double seconds : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    // sleep throws at the call itself, before anything is awaited, so its result is discarded.
    EXPECT_THROW((void)harness.clock()->sleep(seconds), std::invalid_argument);
  }
}

TEST(Clock, CancellingASleepEndsItWithOperationAborted) {
  // An empty pointer selects the harness's own manual clock below.
  for (const std::shared_ptr<Clock>& clockKind : {std::shared_ptr<Clock>(), Clock::system()}) {
    SCOPED_TRACE(clockKind ? "system clock" : "manual clock");
    MainLoopHarness harness;
    const std::shared_ptr<Clock> clock = clockKind ? clockKind : harness.clock();
    test::CancellableTask sleeper(harness.loop(), clock->sleep(3600));
    harness.settle();
    // An hour-long sleep has not ended after settling.
    EXPECT_FALSE(sleeper.endedWith());
    sleeper.cancel();
    harness.settle();
    EXPECT_EQ(sleeper.endedWith(), boost::asio::error::operation_aborted);
  }
}

TEST(SystemClock, TellsTheWallClockAndEndsAnEmptyWaitWithoutWaiting) {
  MainLoopHarness harness;
  const std::shared_ptr<Clock> clock = Clock::system();
  const Date before = Date::now();
  const Date now = clock->now();
  EXPECT_LE(before, now);
  EXPECT_LE(now, Date::now());
  // A zero wait must complete under harness.run even though no time is advanced.
  harness.run(clock->sleep(0));
}

}  // namespace
}  // namespace quorvane
