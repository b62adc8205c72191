// A Clock whose time moves only when the test says so. Waits begun on it fire when advance()
// reaches their deadline, earliest first (equal deadlines in the order the waits began), and the
// loop is drained after each one, so whatever a firing wakes runs before the next wait fires. Time
// is kept in whole nanoseconds, so twenty 0.05 s waits add up to exactly one second. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/PendingOp.hpp"

namespace quorvane {
class MainLoop;
}

namespace quorvane::test {

class ManualClock final : public Clock {
 public:
  // 2024-05-01T09:00:00Z: a plain weekday morning.
  static constexpr Date kDefaultStart = Date::fromUnixTime(1714554000);

  explicit ManualClock(MainLoop& loop, Date start = kDefaultStart);

  Date now() const override;
  // Requires: seconds >= 0 (throws std::invalid_argument otherwise).
  void advance(double seconds);
  // Waits begun and neither fired nor cancelled.
  std::size_t pendingWaits() const;

 private:
  struct Wait {
    std::int64_t deadline = 0;  // nanoseconds after start_
    std::uint64_t sequence = 0;
    PendingOp<void> op;
  };

  Task<void> doSleep(double seconds) override;
  void settle();
  // Removes and returns the earliest wait due by `limit`, dropping cancelled ones on the way.
  std::optional<Wait> takeDue(std::int64_t limit);

  MainLoop& loop_;
  const Date start_;
  std::int64_t elapsed_ = 0;  // nanoseconds after start_
  std::uint64_t nextSequence_ = 0;
  std::vector<Wait> waits_;
};

}  // namespace quorvane::test
