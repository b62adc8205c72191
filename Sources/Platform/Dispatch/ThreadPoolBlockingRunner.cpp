/*
 * Lets a coroutine await a blocking function run on an Asio thread_pool: doRun() initiates an
 * operation that posts the function to a worker, captures any exception it throws, and posts the
 * completion handler back to the waiter's executor with that exception_ptr, which use_awaitable
 * rethrows in the waiter. The destructor stops the pool and joins its threads.
 */
#include "Platform/Dispatch/ThreadPoolBlockingRunner.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace quorvane {

namespace asio = boost::asio;

struct ThreadPoolBlockingRunner::Impl {
  explicit Impl(std::size_t threadCount) : pool(threadCount) {}
  asio::thread_pool pool;
};

ThreadPoolBlockingRunner::ThreadPoolBlockingRunner(std::size_t threadCount)
    : impl_(std::make_unique<Impl>(std::max<std::size_t>(threadCount, 1))) {}

ThreadPoolBlockingRunner::~ThreadPoolBlockingRunner() {
  // stop() does not wait for queued functions, so ones not yet started may never run; join() then
  // waits for the workers to end.
  impl_->pool.stop();
  impl_->pool.join();
}

Task<void> ThreadPoolBlockingRunner::doRun(std::function<void()> job) {
  auto initiation = [&pool = impl_->pool](auto handler, std::function<void()> work) {
    // The waiter's loop counts the run as outstanding work, so a running loop does not end
    // while a function is still out on a worker.
    auto home = asio::prefer(asio::get_associated_executor(handler),
                             asio::execution::outstanding_work.tracked);
    asio::post(pool, [work = std::move(work), handler = std::move(handler),
                      home = std::move(home)]() mutable {
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();  // rethrown in the waiter, on its own loop
      }
      // append passes failure, nullptr on success, as the handler's argument.
      asio::post(home, asio::append(std::move(handler), failure));
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
      std::move(initiation), asio::use_awaitable, std::move(job));
}

std::shared_ptr<BlockingRunner> BlockingRunner::workers(std::size_t threadCount) {
  return std::make_shared<ThreadPoolBlockingRunner>(threadCount);
}

}  // namespace quorvane
