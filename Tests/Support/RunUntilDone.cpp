#include "Support/RunUntilDone.hpp"

#include <stdexcept>
#include <string>
#include <thread>

namespace quorvane::test::detail {

void pollUntil(MainLoop& loop, const Outcome& outcome, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    loop.poll();
    if (outcome.done) return;
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the task did not end within " + std::to_string(limit.count()) +
                               " ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Task<void> recordVoid(Task<void> task, std::shared_ptr<Outcome> outcome) {
  try {
    co_await std::move(task);
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

}  // namespace quorvane::test::detail
