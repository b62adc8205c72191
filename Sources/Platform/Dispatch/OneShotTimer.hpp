// A timer of the main loop that runs its block once, `seconds` after it is created, unless it is
// invalidated or destroyed first (the platform's non-repeating timer). Waits come from the given
// Clock, so a manual clock drives it in tests. After firing it is no longer valid.
//
// The timer keeps its block; blocks capture their target weakly. Owned by whoever scheduled it;
// main thread only. An exception thrown by the block is reported as an escaped exception of the
// main loop.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Dispatch/RepeatingTimer.hpp"

namespace quorvane {

class OneShotTimer {
 public:
  // A non-positive (or NaN) delay is taken as 0.1 ms, as the platform's timers do.
  OneShotTimer(MainLoop& loop, std::shared_ptr<Clock> clock, double seconds,
               std::function<void()> block);
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Cancels the firing if it has not happened yet. Idempotent.
  void invalidate() { timer_.invalidate(); }
  bool isValid() const { return timer_.isValid(); }

 private:
  RepeatingTimer timer_;
};

}  // namespace quorvane
