// A timer of the main loop that fires its block every `interval` seconds, the first time one
// interval after it is created, until it is invalidated or destroyed. Waits come from the given
// Clock, so a manual clock drives it in tests. As on the platform, firings keep to the schedule:
// one that came late (a busy loop) does not push the later ones back, and a delay past one or more
// due firings fires once and then goes on at the next one due.
//
// The timer keeps its block; blocks capture their target weakly and lock it on entry, so a timer
// never keeps its owner alive. Owned by whoever scheduled it; main thread only. An exception thrown
// by the block ends the timer and is reported as an escaped exception of the main loop.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Dispatch/Clock.hpp"

namespace quorvane {

class MainLoop;

class RepeatingTimer {
 public:
  // A non-positive (or NaN) interval is taken as 0.1 ms, as the platform's timers do.
  RepeatingTimer(MainLoop& loop, std::shared_ptr<Clock> clock, double intervalSeconds,
                 std::function<void()> block);
  // Invalidates.
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  // Stops all later firings, also from inside the block. Idempotent.
  void invalidate();
  bool isValid() const;
  double timeInterval() const;

 private:
  struct State;
  static Task<void> fireRepeatedly(std::shared_ptr<State> state, std::shared_ptr<Clock> clock);

  std::shared_ptr<State> state_;
};

}  // namespace quorvane
