/*
 * Runs a serial queue on an Asio io_context served by one dedicated Thread: async() posts blocks
 * into the context, and the thread's runBlocks() runs them in order. A work guard keeps the
 * context from running dry while the queue is empty, so only the stop posted by the destructor
 * ends the thread.
 */
#include "Platform/Dispatch/SerialQueue.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cassert>
#include <exception>
#include <utility>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Dispatch/Thread.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane {

namespace asio = boost::asio;

// Members are built in declaration order and destroyed in reverse, so thread goes first, before
// the guard and context its block uses.
struct SerialQueue::Impl {
  explicit Impl(std::string queueLabel) : label(std::move(queueLabel)) {}

  // Runs until stopped; a handler that throws is logged, and running goes on with the next one.
  void runBlocks() {
    for (;;) {
      try {
        // A throwing handler propagates out of run(); calling run() again goes on with the
        // handlers still queued.
        context.run();
        return;
      } catch (...) {
        Log::write("a block on queue " + label +
                   " failed: " + describeException(std::current_exception()));
      }
    }
  }

  const std::string label;
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> idle = asio::make_work_guard(context);
  Thread thread{[this] { runBlocks(); }};
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_unique<Impl>(std::move(label))) {
  // Named before start(), because the thread applies its name as it begins.
  impl_->thread.setName(impl_->label);
  impl_->thread.start();
}

SerialQueue::~SerialQueue() {
  assert(!isCurrent() && "a serial queue cannot be destroyed from its own thread");
  // Queued last, this stop runs after every block queued before it.
  asio::post(impl_->context, [context = &impl_->context] { context->stop(); });
  impl_->thread.join();
}

const std::string& SerialQueue::label() const { return impl_->label; }

void SerialQueue::async(std::function<void()> block) {
  asio::post(impl_->context, std::move(block));
}

asio::any_io_executor SerialQueue::executor() const { return impl_->context.get_executor(); }

bool SerialQueue::isCurrent() const {
  return impl_->context.get_executor().running_in_this_thread();
}

}  // namespace quorvane
