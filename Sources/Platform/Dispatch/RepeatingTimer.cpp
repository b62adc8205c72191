#include "Platform/Dispatch/RepeatingTimer.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/system/system_error.hpp>

#include <cmath>
#include <optional>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {
namespace {

constexpr double kShortestIntervalSeconds = 0.0001;

// Lateness below this is the rounding of the clock's readings, not a delay.
constexpr double kClockRoundingSeconds = 1e-6;

double sanitizedInterval(double seconds) {
  return std::isnan(seconds) || seconds <= 0 ? kShortestIntervalSeconds : seconds;
}

// The wait until the next firing due, after one that came `late` seconds after it was due (the
// wake's delay and the block's run): a late firing does not push the later ones back, and those
// it missed are skipped.
double nextWait(double interval, double late) {
  if (!(late >= kClockRoundingSeconds)) return interval;
  return interval - std::fmod(late, interval);
}

}  // namespace

struct RepeatingTimer::State {
  double interval = 0;
  std::function<void()> block;
  bool valid = true;
  bool waiting = false;                          // the task is suspended in a wait
  boost::asio::cancellation_signal stopWaiting;  // ends the wait under way when invalidated
};

Task<void> RepeatingTimer::fireRepeatedly(std::shared_ptr<State> state,
                                          std::shared_ptr<Clock> clock) {
  // However the loop ends, the timer is spent; invalidate() then has no wait left to end.
  struct Expire {
    State& state;
    ~Expire() { state.valid = false; }
  } expire{*state};
  double wait = state->interval;
  while (state->valid) {
    const Date asleep = clock->now();
    std::optional<boost::system::system_error> interrupted;
    state->waiting = true;
    try {
      co_await clock->sleep(wait);
    } catch (const boost::system::system_error& error) {
      interrupted = error;
    }
    state->waiting = false;
    if (!state->valid) co_return;
    if (interrupted) throw *interrupted;  // not an invalidation: the loop reports it
    state->block();
    wait = nextWait(state->interval, clock->now().timeIntervalSince(asleep) - wait);
  }
}

RepeatingTimer::RepeatingTimer(MainLoop& loop, std::shared_ptr<Clock> clock, double intervalSeconds,
                               std::function<void()> block)
    : state_(std::make_shared<State>()) {
  assertMainThread();
  state_->interval = sanitizedInterval(intervalSeconds);
  state_->block = std::move(block);
  // The completion holds the state too: the signal must outlive the whole spawned operation, whose
  // last steps read the cancellation state after the task's frame (and its reference) is gone.
  boost::asio::co_spawn(
      loop.executor(), fireRepeatedly(state_, std::move(clock)),
      boost::asio::bind_cancellation_slot(state_->stopWaiting.slot(),
                                          [&loop, state = state_](std::exception_ptr error) {
                                            if (error) loop.reportEscapedException(error);
                                          }));
}

RepeatingTimer::~RepeatingTimer() { invalidate(); }

void RepeatingTimer::invalidate() {
  assertMainThread();
  if (!state_->valid) return;
  state_->valid = false;
  // Only a wait under way is cancelled. A task that has not run yet sees the flag and ends; a
  // cancellation sent to it would reach its frame after the frame is gone.
  if (state_->waiting) state_->stopWaiting.emit(boost::asio::cancellation_type::terminal);
}

bool RepeatingTimer::isValid() const { return state_->valid; }

double RepeatingTimer::timeInterval() const { return state_->interval; }

}  // namespace quorvane
