/*
 * Keeps simulated time as nanoseconds past a start date. Each sleep registers a pending op, and
 * advance resolves the due ones in order of deadline, then sequence, draining the loop after each.
 */
#include "Support/ManualClock.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::test {
namespace {

std::int64_t toNanoseconds(double seconds) { return std::llround(seconds * 1e9); }

}  // namespace

ManualClock::ManualClock(MainLoop& loop, Date start) : loop_(loop), start_(start) {}

Date ManualClock::now() const { return start_.addingTimeInterval(elapsed_ / 1e9); }

void ManualClock::advance(double seconds) {
  // Written as !(seconds >= 0) so that NaN, which fails every comparison, is rejected too.
  if (!(seconds >= 0) || !std::isfinite(seconds)) {
    throw std::invalid_argument("a manual clock moves forward by a finite time only");
  }
  settle();  // waits the test just caused begin before the time moves
  const std::int64_t target = elapsed_ + toNanoseconds(seconds);
  while (std::optional<Wait> due = takeDue(target)) {
    // max keeps time from moving back if a deadline lies before the current time.
    elapsed_ = std::max(elapsed_, due->deadline);
    due->op.resolve();
    settle();
  }
  // Ends exactly at the target even when the last wait fired earlier: advancing 1.0 past a wait
  // due at 0.3 leaves 1.0 elapsed.
  elapsed_ = target;
}

std::size_t ManualClock::pendingWaits() const {
  return std::count_if(waits_.begin(), waits_.end(),
                       [](const Wait& wait) { return !wait.op.isCompleted(); });
}

Task<void> ManualClock::doSleep(double seconds) {
  // The deadline counts from the current simulated time. The sequence breaks ties, so equal
  // deadlines fire in the order their waits began.
  Wait wait{elapsed_ + toNanoseconds(seconds), nextSequence_++, {}};
  Task<void> waiting = wait.op.wait();
  waits_.push_back(std::move(wait));
  return waiting;
}

void ManualClock::settle() {
  while (loop_.poll() != 0) {
  }
}

std::optional<ManualClock::Wait> ManualClock::takeDue(std::int64_t limit) {
  std::erase_if(waits_, [](const Wait& wait) { return wait.op.isCompleted(); });
  auto earliest = std::min_element(waits_.begin(), waits_.end(), [](const Wait& a, const Wait& b) {
    return std::tie(a.deadline, a.sequence) < std::tie(b.deadline, b.sequence);
  });
  if (earliest == waits_.end() || earliest->deadline > limit) return std::nullopt;
  Wait due = std::move(*earliest);
  waits_.erase(earliest);
  return due;
}

}  // namespace quorvane::test
