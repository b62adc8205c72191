#include "Platform/Dispatch/OneShotTimer.hpp"

namespace quorvane {

OneShotTimer::OneShotTimer(MainLoop& loop, std::shared_ptr<Clock> clock, double seconds,
                           std::function<void()> block)
    // The block ends the repetition before it runs, so it fires once even when it throws. The
    // timer is a member: the captured `this` lives as long as any firing can happen.
    : timer_(loop, std::move(clock), seconds, [this, block = std::move(block)] {
        timer_.invalidate();
        block();
      }) {}

}  // namespace quorvane
