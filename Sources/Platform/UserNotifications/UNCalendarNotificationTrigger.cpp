#include "Platform/UserNotifications/UNCalendarNotificationTrigger.hpp"

#include <cmath>
#include <ctime>

namespace quorvane::usernotifications {
namespace {

constexpr std::time_t kSecondsPerDay = 86400;

bool sameWallReading(const DateComponents& a, const DateComponents& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// The Unix time at which a UTC clock shows the components' reading; none when the fields name no
// real date (the system would roll February 30th over into March).
std::optional<std::time_t> readingAsUtc(const DateComponents& c) {
  struct tm fields {};
  fields.tm_year = c.year - 1900;
  fields.tm_mon = c.month - 1;
  fields.tm_mday = c.day;
  fields.tm_hour = c.hour;
  fields.tm_min = c.minute;
  fields.tm_sec = c.second;
  const std::time_t seconds = ::timegm(&fields);
  struct tm check {};
  if (::gmtime_r(&seconds, &check) == nullptr) return std::nullopt;
  const DateComponents back{check.tm_year + 1900, check.tm_mon + 1, check.tm_mday,
                            check.tm_hour,        check.tm_min,     check.tm_sec};
  if (!sameWallReading(back, c)) return std::nullopt;
  return seconds;
}

std::optional<int> utcOffsetAt(const Calendar& calendar, std::time_t unixSeconds) {
  const std::optional<DateComponents> local =
      calendar.components(Date::fromUnixTime(static_cast<double>(unixSeconds)));
  if (!local) return std::nullopt;
  return local->utcOffsetSeconds;
}

}  // namespace

std::optional<Date> UNCalendarNotificationTrigger::triggerDate() const {
  const std::optional<std::time_t> wall = readingAsUtc(dateComponents);
  if (!wall) return std::nullopt;
  const Calendar calendar = Calendar::current();
  // A zone's offset changes at most once around any one reading, so the offsets a day before and
  // a day after are the only ones the reading can have been taken with.
  const std::optional<int> before = utcOffsetAt(calendar, *wall - kSecondsPerDay);
  const std::optional<int> after = utcOffsetAt(calendar, *wall + kSecondsPerDay);
  if (!before || !after) return std::nullopt;
  std::optional<std::time_t> earliest;
  for (const int offset : {*before, *after}) {
    const std::time_t candidate = *wall - offset;
    const std::optional<DateComponents> local =
        calendar.components(Date::fromUnixTime(static_cast<double>(candidate)));
    if (!local || !sameWallReading(*local, dateComponents)) continue;
    if (!earliest || candidate < *earliest) earliest = candidate;
  }
  // A reading the clock skipped: taken with the offset before the change, it lands as far past the
  // change as the reading lies past the last time shown before it.
  const std::time_t chosen = earliest ? *earliest : *wall - *before;
  return Date::fromUnixTime(static_cast<double>(chosen));
}

std::optional<Date> UNCalendarNotificationTrigger::nextTriggerDate(Date now) const {
  const std::optional<Date> date = triggerDate();
  if (!date || date->timeIntervalSince(now) <= 0) return std::nullopt;
  return date;
}

}  // namespace quorvane::usernotifications
