// A BlockingRunner whose functions run only when the test says so, on the test's own thread: the
// window between handing work off and getting its result back (a capture finishing, say) is then
// scripted exactly. A waiter resumes at the next settle after its function ran. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

#include "Platform/Dispatch/BlockingRunner.hpp"
#include "Platform/Dispatch/PendingOp.hpp"

namespace quorvane::test {

class FakeBlockingRunner final : public BlockingRunner {
 public:
  // Functions handed over and not yet run.
  std::size_t pendingRuns() const { return runs_.size(); }
  // Runs the oldest pending function and completes its waiter with its result or its exception.
  // Throws std::logic_error when nothing is pending.
  void runNext();

 private:
  struct Run {
    std::function<void()> job;
    PendingOp<void> done;
  };

  Task<void> doRun(std::function<void()> job) override;

  std::deque<Run> runs_;
};

}  // namespace quorvane::test
