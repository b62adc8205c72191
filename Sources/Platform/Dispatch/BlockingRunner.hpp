// Runs blocking work (joining a thread, slow file work) away from the main thread: run() hands the
// function to a worker, and the awaiting coroutine resumes on its own executor, the main loop,
// never on the worker, with the function's result or with the exception it threw.
//
// Shared by its users (std::shared_ptr) and must outlive the runs it serves; destroying it waits
// for the functions already running. run() is called from the main thread; the function runs on a
// worker and must touch no main-actor state. No run is cancelled.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/Task.hpp"

namespace quorvane {

class BlockingRunner {
 public:
  virtual ~BlockingRunner() = default;

  template <class Function>
  Task<std::invoke_result_t<Function&>> run(Function function);

  // A pool of `threadCount` worker threads (at least one).
  static std::shared_ptr<BlockingRunner> workers(std::size_t threadCount = 2);

 private:
  // Runs `job` elsewhere and completes when it returns, throwing what it threw.
  virtual Task<void> doRun(std::function<void()> job) = 0;

  template <class Result>
  static Task<Result> takeResult(Task<void> done, std::shared_ptr<std::optional<Result>> result) {
    co_await std::move(done);
    co_return std::move(**result);
  }
};

template <class Function>
Task<std::invoke_result_t<Function&>> BlockingRunner::run(Function function) {
  using Result = std::invoke_result_t<Function&>;
  // Shared so that move-only functions fit in the copyable std::function.
  auto shared = std::make_shared<Function>(std::move(function));
  if constexpr (std::is_void_v<Result>) {
    return doRun([shared] { (*shared)(); });
  } else {
    auto result = std::make_shared<std::optional<Result>>();
    return takeResult(doRun([shared, result] { result->emplace((*shared)()); }), result);
  }
}

}  // namespace quorvane
