/*
 * Spawns the task on the loop's executor with its completion handler bound to the slot of a
 * cancellation signal held in a shared Impl, so cancel() reaches whatever the task awaits at that
 * moment. The handler, which holds its own share of Impl, records that the task ended and any
 * exception, and endedWith() reads that record.
 */
#include "Support/CancellableTask.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::test {

struct CancellableTask::Impl {
  boost::asio::cancellation_signal signal;
  bool ended = false;
  std::exception_ptr error;
};

CancellableTask::CancellableTask(MainLoop& loop, Task<void> task)
    : impl_(std::make_shared<Impl>()) {
  auto record = [impl = impl_](std::exception_ptr error) {
    impl->ended = true;
    impl->error = std::move(error);
  };
  boost::asio::co_spawn(loop.executor(), std::move(task),
                        boost::asio::bind_cancellation_slot(impl_->signal.slot(), record));
}

void CancellableTask::cancel() { impl_->signal.emit(boost::asio::cancellation_type::terminal); }

std::optional<boost::system::error_code> CancellableTask::endedWith() const {
  if (!impl_->ended) return std::nullopt;
  // A null exception_ptr means the task returned normally, reported as a default error_code.
  if (!impl_->error) return boost::system::error_code();
  try {
    std::rethrow_exception(impl_->error);
  } catch (const boost::system::system_error& error) {
    return error.code();
  }
}

}  // namespace quorvane::test
