// Instants and upcoming meetings for the presentation tests.
#pragma once

#include <time.h>

#include <optional>
#include <string>

#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane::test {

// Uses `timegm`, so the instant is UTC whatever the process time zone is; pinning a zone in a test
// does not shift fixture times. `tm_year` counts from 1900 and `tm_mon` from 0.
inline Date utc(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return Date::fromUnixTime(static_cast<double>(::timegm(&t)));
}

// The calendar ID is always "primary" and the event ID is "cal-" plus the ID; tests that need
// other values overwrite them.
inline MacUpcomingEvent meeting(std::string id, std::string title, Date start,
                                std::optional<Date> end = std::nullopt) {
  MacUpcomingEvent event;
  event.id = std::move(id);
  event.calendarID = "primary";
  event.eventID = "cal-" + event.id;
  event.title = std::move(title);
  event.startsAt = start;
  event.endsAt = end;
  return event;
}

// TZ-style rule string passed to `test::ScopedTimeZone` so local-time formatting is the same on
// every machine.
inline constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

}  // namespace quorvane::test
