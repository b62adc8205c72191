#include "Platform/UserNotifications/NotificationTriggerScheduler.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::usernotifications {
namespace {

// The longest stretch slept before the wall clock is read again.
constexpr double kLongestNapSeconds = 60;

}  // namespace

struct NotificationTriggerScheduler::Wait {
  Date at;
  std::function<void()> onDue;
  bool live = true;  // false once replaced, cancelled or fired
  boost::asio::cancellation_signal stop;
};

NotificationTriggerScheduler::NotificationTriggerScheduler(MainLoop& loop,
                                                           std::shared_ptr<Clock> clock,
                                                           std::function<void()> onDue)
    : loop_(loop), clock_(std::move(clock)), onDue_(std::move(onDue)) {}

NotificationTriggerScheduler::~NotificationTriggerScheduler() { cancel(); }

void NotificationTriggerScheduler::wake(std::optional<Date> at) {
  assertMainThread();
  cancel();
  if (!at) return;
  current_ = std::make_shared<Wait>();
  current_->at = *at;
  current_->onDue = onDue_;
  boost::asio::co_spawn(
      loop_.executor(), waitUntil(current_, clock_),
      // The loop outlives the scheduler; the scheduler may be gone when a cancelled wait ends. The
      // completion holds the wait: its signal must outlive the spawned operation, whose last steps
      // read the cancellation state after the task's frame (and its reference) is gone.
      boost::asio::bind_cancellation_slot(
          current_->stop.slot(), [&loop = loop_, wait = current_](std::exception_ptr error) {
            if (error) loop.reportEscapedException(error);
          }));
}

std::optional<Date> NotificationTriggerScheduler::wakeDate() const {
  if (!current_ || !current_->live) return std::nullopt;
  return current_->at;
}

void NotificationTriggerScheduler::cancel() {
  if (!current_) return;
  const std::shared_ptr<Wait> wait = std::move(current_);
  current_.reset();
  if (!wait->live) return;  // it fired, and may be the caller: nothing waits to be ended
  wait->live = false;
  wait->stop.emit(boost::asio::cancellation_type::terminal);
}

Task<void> NotificationTriggerScheduler::waitUntil(std::shared_ptr<Wait> wait,
                                                   std::shared_ptr<Clock> clock) {
  for (;;) {
    const double remaining = wait->at.timeIntervalSince(clock->now());
    if (remaining <= 0) break;
    std::optional<boost::system::system_error> interrupted;
    try {
      co_await clock->sleep(std::min(remaining, kLongestNapSeconds));
    } catch (const boost::system::system_error& error) {
      interrupted = error;
    }
    if (!wait->live) co_return;
    if (interrupted) throw *interrupted;  // not a cancellation of ours: the loop reports it
  }
  if (!wait->live) co_return;
  wait->live = false;
  wait->onDue();
}

}  // namespace quorvane::usernotifications
