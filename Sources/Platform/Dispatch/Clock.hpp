// Where "now" and waiting come from. Code that reads the time or waits (timers, retry delays) takes
// a Clock, so tests substitute a manual one and never wait on real time. Shared by its users
// (std::shared_ptr); main thread only.
#pragma once

#include <memory>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/Date.hpp"

namespace quorvane {

class Clock {
 public:
  virtual ~Clock() = default;

  // The current wall-clock time.
  virtual Date now() const = 0;

  // Suspends the awaiting coroutine for `seconds` (a negative wait is none); it resumes on its own
  // executor. Cancelling the waiter ends the wait early with
  // boost::system::system_error(operation_aborted). Throws std::invalid_argument at once for a
  // non-finite wait.
  Task<void> sleep(double seconds);

  // The system's clock. Its waits are measured on a monotonic clock, so setting the wall clock
  // neither shortens nor lengthens them.
  static std::shared_ptr<Clock> system();

 private:
  // Requires: 0 <= seconds < infinity.
  virtual Task<void> doSleep(double seconds) = 0;
};

}  // namespace quorvane
