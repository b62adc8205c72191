/*
 * Polls the main loop until a shared outcome records the task's end, and wraps a void task so its
 * end or exception is recorded there.
 */
#include "Support/RunUntilDone.hpp"

#include <stdexcept>
#include <string>

#include "Support/WaitUntil.hpp"

namespace quorvane::test::detail {

void pollUntil(MainLoop& loop, const Outcome& outcome, std::chrono::milliseconds limit) {
  if (!waitUntil([&] { loop.poll(); }, [&] { return outcome.done; }, limit))
    throw std::runtime_error("the task did not end within " + std::to_string(limit.count()) +
                             " ms");
}

Task<void> recordVoid(Task<void> task, std::shared_ptr<Outcome> outcome) {
  try {
    co_await std::move(task);
  } catch (...) {
    outcome->error = std::current_exception();
  }
  // Set after the catch, so a throwing task also ends the polling.
  outcome->done = true;
}

}  // namespace quorvane::test::detail
