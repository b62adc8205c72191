// Drives the main loop of a test without real time: settle() runs everything that is ready, a
// manual clock fires timers and waits when the test advances it, and run() takes a task to its end.
// Any exception that escapes a spawned task fails the running test. Declare the harness before the
// objects that use its loop, so that it is destroyed after them.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "Support/ManualClock.hpp"

namespace quorvane::test {

class MainLoopHarness {
 public:
  MainLoopHarness();
  MainLoopHarness(const MainLoopHarness&) = delete;
  MainLoopHarness& operator=(const MainLoopHarness&) = delete;

  MainLoop& loop() { return loop_; }
  const std::shared_ptr<ManualClock>& clock() const { return clock_; }

  // Runs handlers until none is ready: every task runs until it waits on something unresolved.
  void settle();
  // Moves the manual clock forward, firing due waits in order and settling after each.
  void advance(double seconds) { clock_->advance(seconds); }

  // Starts `task`, settles, and returns its result or rethrows its exception. Throws
  // std::logic_error when the task is still waiting after settling.
  template <class T>
  T run(Task<T> task);

 private:
  void runToEnd(Task<void> task);

  template <class T>
  static Task<void> store(Task<T> task, std::shared_ptr<std::optional<T>> result) {
    T value = co_await std::move(task);
    result->emplace(std::move(value));
  }

  MainLoop loop_;
  std::shared_ptr<ManualClock> clock_;
};

template <class T>
T MainLoopHarness::run(Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    runToEnd(std::move(task));
  } else {
    auto result = std::make_shared<std::optional<T>>();
    runToEnd(store(std::move(task), result));
    return std::move(**result);
  }
}

}  // namespace quorvane::test
