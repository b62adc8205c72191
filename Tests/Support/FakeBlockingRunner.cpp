/*
 * doRun queues each job with a PendingOp and hands back that op's wait() task. runNext pops the
 * oldest job, runs it on the calling thread and resolves that op, or fails it with the job's
 * exception.
 */
#include "Support/FakeBlockingRunner.hpp"

#include <stdexcept>
#include <utility>

namespace quorvane::test {

void FakeBlockingRunner::runNext() {
  if (runs_.empty()) throw std::logic_error("no function is waiting to run");
  Run run = std::move(runs_.front());
  runs_.pop_front();
  try {
    run.job();
  } catch (...) {
    run.done.fail(std::current_exception());  // rethrown in the waiter, as a worker's would be
    return;
  }
  run.done.resolve();
}

Task<void> FakeBlockingRunner::doRun(std::function<void()> job) {
  Run run{std::move(job), {}};
  Task<void> waiting = run.done.wait();
  runs_.push_back(std::move(run));
  return waiting;
}

}  // namespace quorvane::test
