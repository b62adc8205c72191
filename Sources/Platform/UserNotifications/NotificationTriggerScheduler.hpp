// Wakes the notification centre when the wall clock reaches the date of its next trigger. One wait
// at a time: wake(at) replaces the wait under way. The wait is measured on the injected Clock and
// never longer than a minute at a stretch before the wall clock is read again, so a clock that is
// set, or a machine that slept, delays a delivery by at most that minute.
//
// Owned by the centre; main thread only. After destruction or a replacing wake() the callback of
// the old wait never runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Foundation/Date.hpp"

namespace quorvane {
class MainLoop;
}

namespace quorvane::usernotifications {

class NotificationTriggerScheduler {
 public:
  // `onDue` runs on the main loop when a wait reaches its date.
  NotificationTriggerScheduler(MainLoop& loop, std::shared_ptr<Clock> clock,
                               std::function<void()> onDue);
  ~NotificationTriggerScheduler();
  NotificationTriggerScheduler(const NotificationTriggerScheduler&) = delete;
  NotificationTriggerScheduler& operator=(const NotificationTriggerScheduler&) = delete;

  // Calls onDue once the clock shows `at` or later (at a later turn of the loop when `at` has
  // passed already); none stops waiting.
  void wake(std::optional<Date> at);
  // The date of the wait under way.
  std::optional<Date> wakeDate() const;

 private:
  struct Wait;
  static Task<void> waitUntil(std::shared_ptr<Wait> wait, std::shared_ptr<Clock> clock);
  void cancel();

  MainLoop& loop_;
  const std::shared_ptr<Clock> clock_;
  const std::function<void()> onDue_;
  std::shared_ptr<Wait> current_;
};

}  // namespace quorvane::usernotifications
