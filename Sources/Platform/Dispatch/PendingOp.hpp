// An operation that completes when somebody says so: the waiting coroutine suspends in wait() until
// resolve() or fail() is called. Fakes hand their callers wait() and let the test decide when, and
// with what, each call completes, so interleavings are scripted exactly; callback APIs become
// awaitables the same way.
//
// A PendingOp is a handle: copies share one operation. It completes once (later completions return
// false) and is awaited once. resolve() and fail() may be called from any thread; the waiter always
// resumes on its own executor at a later turn of the loop, never inside resolve().
//
// Cancelling the waiter (a cancellation slot bound where the task was spawned) completes it with
// boost::system::system_error(operation_aborted) and marks the operation cancelled(). When every
// handle is gone while a coroutine still waits, that coroutine is abandoned: destroyed without
// being resumed. Waits still pending when the main loop is destroyed are abandoned the same way.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Platform/Dispatch/Task.hpp"

namespace quorvane {

namespace dispatchdetail {

// The part of PendingOp that does not depend on the result type.
class PendingCompletion {
 public:
  PendingCompletion();

  // Runs `store` and completes with `failure` (nullptr for success), unless already completed.
  bool complete(std::exception_ptr failure, const std::function<void()>& store);
  Task<void> wait() const;

  bool isWaiting() const;
  bool isCompleted() const;
  bool cancelled() const;

  struct State;  // defined where it is used

 private:
  std::shared_ptr<State> state_;
};

}  // namespace dispatchdetail

template <class T>
class PendingOp {
 public:
  Task<T> wait() const { return waitFor(completion_.wait(), value_); }
  bool resolve(T value) {
    return completion_.complete(nullptr, [&] { value_->emplace(std::move(value)); });
  }
  bool fail(std::exception_ptr error) { return completion_.complete(std::move(error), {}); }

  // True while a coroutine is suspended in wait().
  bool isWaiting() const { return completion_.isWaiting(); }
  bool isCompleted() const { return completion_.isCompleted(); }
  bool cancelled() const { return completion_.cancelled(); }

 private:
  // The frame shares only the value, never the completion: a waiter must not keep alive the handle
  // that holds the waiter.
  static Task<T> waitFor(Task<void> completion, std::shared_ptr<std::optional<T>> value) {
    co_await std::move(completion);
    co_return std::move(**value);
  }

  dispatchdetail::PendingCompletion completion_;
  std::shared_ptr<std::optional<T>> value_ = std::make_shared<std::optional<T>>();
};

template <>
class PendingOp<void> {
 public:
  Task<void> wait() const { return completion_.wait(); }
  bool resolve() { return completion_.complete(nullptr, {}); }
  bool fail(std::exception_ptr error) { return completion_.complete(std::move(error), {}); }

  bool isWaiting() const { return completion_.isWaiting(); }
  bool isCompleted() const { return completion_.isCompleted(); }
  bool cancelled() const { return completion_.cancelled(); }

 private:
  dispatchdetail::PendingCompletion completion_;
};

}  // namespace quorvane
