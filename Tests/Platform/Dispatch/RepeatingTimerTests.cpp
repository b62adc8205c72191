#include "Platform/Dispatch/RepeatingTimer.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/MainLoopHarness.hpp"

namespace quorvane {
namespace {

using test::MainLoopHarness;

// Firings as "name@seconds since the start".
class FiringLog {
 public:
  explicit FiringLog(MainLoopHarness& harness) : harness_(harness) {}
  std::function<void()> block(std::string name) {
    return [this, name] {
      const double at = harness_.clock()->now().timeIntervalSince(test::ManualClock::kDefaultStart);
      entries.push_back(name + "@" + std::to_string(at).substr(0, 4));
    };
  }
  std::vector<std::string> entries;

 private:
  MainLoopHarness& harness_;
};

TEST(RepeatingTimer, TimersFireInDeadlineOrderUnderTheManualClock) {
  MainLoopHarness harness;
  FiringLog log(harness);
  RepeatingTimer slow(harness.loop(), harness.clock(), 1.0, log.block("slow"));
  RepeatingTimer fast(harness.loop(), harness.clock(), 0.4, log.block("fast"));
  harness.advance(0.3);
  EXPECT_TRUE(log.entries.empty()) << "the first firing comes one interval after creation";
  harness.advance(1.9);
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{"fast@0.40", "fast@0.80", "slow@1.00", "fast@1.20",
                                      "fast@1.60", "slow@2.00", "fast@2.00"}));
}

TEST(RepeatingTimer, ShortIntervalsAddUpExactly) {
  MainLoopHarness harness;
  int firings = 0;
  RepeatingTimer levelPump(harness.loop(), harness.clock(), 0.05, [&firings] { ++firings; });
  harness.advance(1.0);
  EXPECT_EQ(firings, 20);
}

// A clock whose waits end `lag` seconds late, as on a loaded machine.
class LateClock final : public Clock {
 public:
  LateClock(std::shared_ptr<Clock> clock, double lag) : clock_(std::move(clock)), lag_(lag) {}
  Date now() const override { return clock_->now(); }

 private:
  Task<void> doSleep(double seconds) override { return clock_->sleep(seconds + lag_); }
  std::shared_ptr<Clock> clock_;
  double lag_;
};

// As the platform's timers do, a late firing does not push the later ones back (a recording clock
// that counts firings would fall behind the recording), and firings it missed are skipped.
TEST(RepeatingTimer, LateFiringsKeepToTheSchedule) {
  struct Case {
    double lag;
    std::vector<std::string> firings;
  };
  const Case cases[] = {
      {0.25, {"tick@1.25", "tick@2.25", "tick@3.25", "tick@4.25", "tick@5.25"}},
      {1.5, {"tick@2.50", "tick@4.50"}},  // due at 1, then 3: 2 and 4 were missed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lag);
    MainLoopHarness harness;
    FiringLog log(harness);
    RepeatingTimer timer(harness.loop(), std::make_shared<LateClock>(harness.clock(), c.lag), 1.0,
                         log.block("tick"));
    harness.advance(5.5);
    EXPECT_EQ(log.entries, c.firings);
  }
}

TEST(RepeatingTimer, InvalidationStopsEveryLaterFiring) {
  enum class Stop { fromOutside, fromInsideTheBlock, byDestruction };
  for (Stop stop : {Stop::fromOutside, Stop::fromInsideTheBlock, Stop::byDestruction}) {
    SCOPED_TRACE(static_cast<int>(stop));
    MainLoopHarness harness;
    int firings = 0;
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>(harness.loop(), harness.clock(), 1.0, [&] {
      ++firings;
      if (stop == Stop::fromInsideTheBlock) timer->invalidate();
    });
    harness.advance(1.0);
    if (stop == Stop::fromOutside) timer->invalidate();
    if (stop == Stop::byDestruction) timer.reset();
    if (timer) {
      EXPECT_FALSE(timer->isValid());
      timer->invalidate();  // idempotent
    }
    harness.advance(5.0);
    EXPECT_EQ(firings, 1);
    EXPECT_EQ(harness.clock()->pendingWaits(), 0u) << "the wait under way ends with the timer";
  }
}

TEST(RepeatingTimer, ATimerGoneBeforeItsFirstTurnNeverWaits) {
  MainLoopHarness harness;
  int firings = 0;
  auto timer = std::make_unique<RepeatingTimer>(harness.loop(), harness.clock(), 0.5,
                                                [&firings] { ++firings; });
  timer.reset();  // within the turn that created it, before its task first ran
  harness.advance(1.0);
  EXPECT_EQ(firings, 0);
  EXPECT_EQ(harness.clock()->pendingWaits(), 0u);
}

// A timer's task may end on a later turn than the timer itself (dropped before its first turn, or
// while its ended wait is still to resume): what the task's spawn still reads must outlive it.
// Several at once, as a controller's timers are, so freed memory is not merely recycled.
TEST(RepeatingTimer, TimersGoneBeforeTheirTasksEndLeaveNothingBehind) {
  MainLoopHarness harness;
  std::vector<std::unique_ptr<RepeatingTimer>> timers;
  for (int i = 0; i < 8; ++i) {
    timers.push_back(
        std::make_unique<RepeatingTimer>(harness.loop(), harness.clock(), 0.5 + i, [] {}));
  }
  timers.clear();
  harness.settle();
  for (int i = 0; i < 8; ++i) {
    timers.push_back(
        std::make_unique<RepeatingTimer>(harness.loop(), harness.clock(), 0.5 + i, [] {}));
  }
  harness.settle();  // their tasks wait
  for (auto& timer : timers) timer->invalidate();
  timers.clear();
  harness.advance(10);
  EXPECT_EQ(harness.clock()->pendingWaits(), 0u);
}

// A modal alert runs the loop inside a handler; timers keep firing while it is up.
TEST(RepeatingTimer, KeepsFiringWhileAHandlerRunsTheLoopNestedAsAModalAlertDoes) {
  MainLoopHarness harness;
  std::vector<std::string> events;
  RepeatingTimer tick(harness.loop(), harness.clock(), 1.0,
                      [&events] { events.push_back("tick"); });
  harness.loop().post([&harness, &events] {
    events.push_back("alert shown");
    harness.advance(2.0);
    events.push_back("alert answered");
  });
  harness.settle();
  EXPECT_EQ(events, (std::vector<std::string>{"alert shown", "tick", "tick", "alert answered"}));
}

TEST(RepeatingTimer, ANonPositiveIntervalIsTheShortestOne) {
  MainLoopHarness harness;
  for (double interval : {0.0, -3.0, std::nan("")}) {
    RepeatingTimer timer(harness.loop(), harness.clock(), interval, [] {});
    EXPECT_EQ(timer.timeInterval(), 0.0001);
  }
}

TEST(RepeatingTimer, ABlockThatThrowsEndsTheTimerAndIsReported) {
  EXPECT_NONFATAL_FAILURE(
      {
        MainLoopHarness harness;
        int firings = 0;
        RepeatingTimer timer(harness.loop(), harness.clock(), 1.0, [&firings] {
          ++firings;
          throw std::runtime_error("render failed");
        });
        harness.advance(3.0);
        EXPECT_EQ(firings, 1);
        EXPECT_FALSE(timer.isValid());
      },
      "render failed");
}

}  // namespace
}  // namespace quorvane
