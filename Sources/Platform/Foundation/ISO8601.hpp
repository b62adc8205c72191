// Internet date-time texts (RFC 3339, the ISO 8601 profile the web application and the service
// use): "2025-03-04T09:30:00.000Z", "2025-03-04T10:30:00+01:00". A pure function pair: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace quorvane {

class ISO8601 {
 public:
  // Reads YYYY-MM-DDTHH:MM:SS, then an optional fraction of 1 to 9 digits, then "Z" or ±hh:mm.
  // Tried with a fraction first, then without. Nothing may precede or follow; calendar dates are
  // checked (no 31 April, 29 February only in leap years); hours 0-23, minutes and seconds 0-59.
  // Absent when the text is not such a date.
  static std::optional<Date> date(std::string_view text);

  // The date in UTC with milliseconds (the fraction cut, not rounded, as the platform writes it):
  // "2025-03-04T09:30:00.000Z". Absent for a non-finite date or one outside the years 0000-9999,
  // which have no such text.
  static std::optional<std::string> string(Date date);
};

}  // namespace quorvane
