// The wall clock of the system's time zone: the local fields of an instant, the number of calendar
// days between two instants, and the texts whose shape depends on a locale (the short time style
// and a date template such as "EEE d MMM"). The time zone is the system's (TZ), read again each
// time a calendar is made, so a changed zone or locale shows at the next render; the locale is the
// one the calendar was made with, or the process's when it was made. A plain value: any thread,
// never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace quorvane {

struct DateComponents {
  int year = 1;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 1;  // 1 = Sunday … 7 = Saturday
  int utcOffsetSeconds = 0;

  bool operator==(const DateComponents&) const = default;
};

class Calendar {
 public:
  // The system time zone with the process's locale at this moment (LC_ALL, then LC_TIME, then
  // LANG; "C" reads as "en_US_POSIX").
  static Calendar current();
  // The system time zone with the given locale (an ICU identifier such as "de_DE" or "en_US").
  static Calendar withLocale(std::string localeIdentifier);

  const std::string& localeIdentifier() const { return localeIdentifier_; }

  // The local fields of an instant; none for a non-finite instant or one the system cannot convert.
  std::optional<DateComponents> components(Date date) const;
  // Calendar days from the local day holding `from` to the local day holding `to` (negative when
  // `to` falls on an earlier day). Counted on the local dates, so days of 23 or 25 hours count as
  // one.
  std::optional<int> daysBetween(Date from, Date to) const;

  // The time of day in the locale's short time style ("09:30", "9:30 AM"); empty when the instant
  // cannot be converted.
  std::string shortTimeText(Date date) const;
  // The date in the locale's own arrangement of a pattern template such as "EEE d MMM"; empty when
  // the instant cannot be converted.
  std::string templateDateText(Date date, std::string_view patternTemplate) const;

  bool operator==(const Calendar&) const = default;

 private:
  explicit Calendar(std::string localeIdentifier)
      : localeIdentifier_(std::move(localeIdentifier)) {}

  std::string localeIdentifier_;
};

}  // namespace quorvane
