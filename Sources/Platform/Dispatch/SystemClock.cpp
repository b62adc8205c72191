/*
 * Implements Clock with Date::now() for readings and, for sleeps, an Asio steady_timer on the
 * awaiting coroutine's executor, so waits follow a monotonic clock.
 */
#include "Platform/Dispatch/SystemClock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>

namespace quorvane {
namespace {

// steady_clock counts nanoseconds in 64 bits (about 292 years); longer waits would overflow it.
constexpr double kLongestWaitSeconds = 100.0 * 365 * 24 * 3600;

}  // namespace

Date SystemClock::now() const { return Date::now(); }

Task<void> SystemClock::doSleep(double seconds) {
  using std::chrono::steady_clock;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // Capping first turns, for example, an infinite wait into about 100 years instead of overflowing
  // the nanosecond count.
  timer.expires_after(std::chrono::duration_cast<steady_clock::duration>(
      std::chrono::duration<double>(std::min(seconds, kLongestWaitSeconds))));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace quorvane
