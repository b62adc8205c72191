// A task started on the main loop under a cancellation signal of the test's own, for checking how
// whatever it awaits answers cancellation. Main thread only; destroy it before the loop.
#pragma once

#include <boost/system/error_code.hpp>

#include <memory>
#include <optional>

#include "Platform/Dispatch/Task.hpp"

namespace quorvane {
class MainLoop;
}

namespace quorvane::test {

class CancellableTask {
 public:
  // Starts `task`; it first runs at the loop's next turn.
  CancellableTask(MainLoop& loop, Task<void> task);

  // Emits a terminal cancellation to what the task awaits now.
  void cancel();
  // Empty while the task runs; then success, or the code of the boost::system::system_error it
  // ended with. Rethrows any other exception it ended with.
  std::optional<boost::system::error_code> endedWith() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvane::test
