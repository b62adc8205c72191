// A trigger that delivers a notification when the wall clock of the current time zone shows the
// given year, month, day, hour, minute and second. The fields are read in the time zone in force
// when the trigger is evaluated (TZ, read again each time), as the platform's calendar triggers
// are, so a request made for "09:00" still fires at 09:00 local time after a daylight-saving
// change.
//
// A local time that a clock change skips (02:30 on the night clocks go forward) fires at the moment
// that far past the last time before the gap (03:30, the same reading on the new clock); a local
// time that occurs twice (clocks go back) fires at its first occurrence. `weekday` and
// `utcOffsetSeconds` of the components are not matched. Every field down to the year is given, so
// the trigger names one moment and a repeating trigger fires once as well.
//
// A plain value: any thread, never throws.
#pragma once

#include <optional>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"

namespace quorvane::usernotifications {

struct UNCalendarNotificationTrigger {
  DateComponents dateComponents;
  bool repeats = false;

  // The moment the components name in the current time zone; none when they name no valid date
  // (month 13, February 30th) or the system cannot convert it.
  std::optional<Date> triggerDate() const;
  // The moment it fires next: triggerDate() when that lies after `now`, else none.
  std::optional<Date> nextTriggerDate(Date now) const;

  bool operator==(const UNCalendarNotificationTrigger&) const = default;
};

}  // namespace quorvane::usernotifications
