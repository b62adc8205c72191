/*
 * Checks a wait before passing it on, and makes the system clock.
 */
#include "Platform/Dispatch/Clock.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Platform/Dispatch/SystemClock.hpp"

namespace quorvane {

Task<void> Clock::sleep(double seconds) {
  if (!std::isfinite(seconds)) throw std::invalid_argument("a clock cannot wait a non-finite time");
  // A negative wait is clamped to zero here, which keeps doSleep's precondition.
  return doSleep(std::max(seconds, 0.0));
}

std::shared_ptr<Clock> Clock::system() { return std::make_shared<SystemClock>(); }

}  // namespace quorvane
