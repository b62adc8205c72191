// Runs a task on a test's main loop until it ends while real work happens on other threads (HTTP
// transfers to the loopback service): the loop is polled, and the test thread naps between polls.
// Returns the task's result or rethrows its exception; throws std::runtime_error when `limit`
// passes first (the task is then left waiting on the loop).
#pragma once

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "Support/WaitUntil.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorvane::test {

namespace detail {

struct Outcome {
  bool done = false;
  std::exception_ptr error;
};

// Polls `loop` until `outcome` is done; throws when `limit` passes first.
void pollUntil(MainLoop& loop, const Outcome& outcome, std::chrono::milliseconds limit);

template <class T>
Task<void> record(Task<T> task, std::shared_ptr<Outcome> outcome,
                  std::shared_ptr<std::optional<T>> result) {
  try {
    result->emplace(co_await std::move(task));
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

Task<void> recordVoid(Task<void> task, std::shared_ptr<Outcome> outcome);

}  // namespace detail

template <class T>
T runUntilDone(MainLoop& loop, Task<T> task, std::chrono::milliseconds limit = kEventPatience) {
  auto outcome = std::make_shared<detail::Outcome>();
  if constexpr (std::is_void_v<T>) {
    spawn(loop, detail::recordVoid(std::move(task), outcome));
    detail::pollUntil(loop, *outcome, limit);
    if (outcome->error) std::rethrow_exception(outcome->error);
  } else {
    auto result = std::make_shared<std::optional<T>>();
    spawn(loop, detail::record(std::move(task), outcome, result));
    detail::pollUntil(loop, *outcome, limit);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(**result);
  }
}

}  // namespace quorvane::test
