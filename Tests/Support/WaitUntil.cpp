/*
 * Polls a condition, running a step before each check, until a steady-clock deadline.
 */
#include "Support/WaitUntil.hpp"

#include <thread>

namespace quorvane::test {

bool waitUntil(const std::function<void()>& step, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (step(); !done(); step()) {
    // A check that succeeds after the deadline still returns true.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quorvane::test
