#include "Platform/Dispatch/MainLoop.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cassert>
#include <optional>
#include <thread>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane {
namespace {

std::atomic<const MainLoop*> liveLoop{nullptr};

}  // namespace

struct MainLoop::Impl {
  boost::asio::io_context context{1};  // one thread runs it; others only post
  std::function<void(std::exception_ptr)> escapedExceptionHandler;  // main thread only
};

MainLoop::MainLoop() : mainThread_(std::this_thread::get_id()), impl_(std::make_unique<Impl>()) {
  [[maybe_unused]] const MainLoop* previous = liveLoop.exchange(this);
  assert(previous == nullptr && "only one main loop may live at a time");
}

MainLoop::~MainLoop() {
  assertMainThread();
  // Suspended tasks and queued jobs are destroyed with the context, and what their frames own may
  // ask for the main thread from its destructor: this loop answers until the context is gone.
  impl_.reset();
  liveLoop.store(nullptr);
}

boost::asio::any_io_executor MainLoop::executor() const { return impl_->context.get_executor(); }

void MainLoop::post(std::function<void()> job) const {
  boost::asio::post(impl_->context, std::move(job));
}

bool MainLoop::isMainThread() const { return std::this_thread::get_id() == mainThread_; }

void MainLoop::run() {
  assert(isMainThread());
  // The loop keeps running while idle: the main actor lives until the application stops it.
  {
    auto work = boost::asio::make_work_guard(impl_->context);
    impl_->context.run();
  }  // releasing the last work stops the context, so the restart must come after it
  // Left ready for another run(); a stop() that came before this run() made it return at once.
  impl_->context.restart();
}

void MainLoop::stop() { impl_->context.stop(); }

std::size_t MainLoop::poll() {
  assert(isMainThread());
  if (impl_->context.stopped()) impl_->context.restart();
  return impl_->context.poll();
}

std::size_t MainLoop::runOne() {
  assert(isMainThread());
  return impl_->context.run_one();
}

void MainLoop::setEscapedExceptionHandler(std::function<void(std::exception_ptr)> handler) {
  assert(isMainThread());
  impl_->escapedExceptionHandler = std::move(handler);
}

void MainLoop::reportEscapedException(std::exception_ptr error) {
  assert(isMainThread());
  Log::write("a task ended with an unhandled error: " + describeException(error));
  if (impl_->escapedExceptionHandler) impl_->escapedExceptionHandler(error);
}

void assertMainThread() {
  [[maybe_unused]] const MainLoop* loop = liveLoop.load();
  assert((loop == nullptr || loop->isMainThread()) &&
         "main-actor state touched off the main thread");
}

}  // namespace quorvane
