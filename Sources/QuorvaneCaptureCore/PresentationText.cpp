/*
 * Formatting helpers shared by the presentation models: joining, blank tests, truncation,
 * clamping, second and minute counts, and date and time texts. Each conversion from double to
 * int64 first turns NaN, infinities or out-of-range values into a fixed result, so the cast only
 * sees values that fit. The date texts read local components from the given calendar and give an
 * empty string when it returns none.
 */
#include "QuorvaneCaptureCore/PresentationText.hpp"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "Platform/Foundation/Text.hpp"

namespace quorvane::presentation {
namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 2^63 is exact as a double; every double below it (and at or above −2^63) converts without
// overflow.
constexpr double kInt64Limit = 9223372036854775808.0;

// Caps at the int64 limits, so +infinity gives the maximum; both callers turn NaN into a fixed
// result before calling.
std::int64_t saturated(double wholeNumber) {
  if (wholeNumber >= kInt64Limit) return std::numeric_limits<std::int64_t>::max();
  if (wholeNumber < -kInt64Limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(wholeNumber);
}

}  // namespace

// Separators go only between parts: no parts give "", one part comes back unchanged, and empty
// parts still get their separators.
std::string joined(std::span<const std::string> parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

bool isBlank(std::string_view text) { return Text::isBlank(text); }

std::string trimmed(std::string_view text) { return Text::trimmingWhitespaceAndNewlines(text); }

std::string sanitized(std::string_view text, std::string_view fallback) {
  std::string cleaned = Text::trimmingWhitespaceAndNewlines(text);
  return cleaned.empty() ? std::string(fallback) : cleaned;
}

std::string truncated(std::string_view text, std::int64_t limit) {
  // Limits below 2 return the text unchanged, as does an offset of none from Text::cutOffset;
  // otherwise the text up to the offset gets the ellipsis.
  if (limit < 2) return std::string(text);
  const std::optional<std::size_t> cut =
      Text::cutOffset(text, static_cast<std::size_t>(limit), static_cast<std::size_t>(limit) - 1);
  if (!cut) return std::string(text);
  return std::string(text.substr(0, *cut)).append(kEllipsis);
}

double clampUnit(double value) {
  // The negated test also sends NaN to 0.
  if (!(value >= 0)) return 0;
  return value > 1 ? 1 : value;
}

std::optional<std::int64_t> wholeSeconds(double seconds) {
  const double whole = std::floor(seconds);
  // The negated range test also rejects NaN and both infinities. Example: -0.5 floors to -1.
  if (!(whole >= -kInt64Limit && whole < kInt64Limit)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

std::string clockText(std::int64_t wholeSeconds) {
  const std::int64_t s = wholeSeconds < 0 ? 0 : wholeSeconds;
  char buffer[48];
  // Example: 3725 gives "1:02:05" and 125 gives "2:05".
  if (s >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600,
                  (s % 3600) / 60, s % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ":%02" PRId64, (s % 3600) / 60, s % 60);
  }
  return buffer;
}

std::int64_t countdownMinutes(double seconds) {
  // Example: 61 seconds gives ceil(1.02) = 2 minutes; 0, negative or NaN seconds give 1.
  const double minutes = std::ceil(seconds / 60);
  if (!(minutes >= 1)) return 1;
  return saturated(minutes);
}

std::int64_t elapsedUnits(double seconds, double unitSeconds) {
  // Example: 7199 seconds with a unit of 3600 gives 1.
  const double units = std::floor(seconds / unitSeconds);
  if (!(units >= 0)) return 0;
  return saturated(units);
}

std::string durationText(std::int64_t minutes) {
  // Example: 45 gives "45m", 120 gives "2h" and 90 gives "1h 30m".
  if (minutes < 60) return std::to_string(minutes) + "m";
  if (minutes % 60 == 0) return std::to_string(minutes / 60) + "h";
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

std::string counted(std::int64_t count, std::string_view noun) {
  std::string text = std::to_string(count) + " " + std::string(noun);
  if (count != 1) text += "s";
  return text;
}

std::string hourMinuteText(Date date, const Calendar& calendar) {
  const std::optional<DateComponents> local = calendar.components(date);
  if (!local) return {};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", local->hour, local->minute);
  return buffer;
}

std::string weekdayText(Date date, const Calendar& calendar) {
  const std::optional<DateComponents> local = calendar.components(date);
  if (!local) return {};
  // The table starts at Sunday, so the calendar's weekday must run from 1 (Sunday) to 7, and
  // months from 1 to 12.
  return kWeekdays[static_cast<std::size_t>(local->weekday - 1)];
}

std::string dayMonthText(Date date, const Calendar& calendar) {
  const std::optional<DateComponents> local = calendar.components(date);
  if (!local) return {};
  // Example: "Tue 5 Mar"; the day has no leading zero.
  return std::string(kWeekdays[static_cast<std::size_t>(local->weekday - 1)]) + " " +
         std::to_string(local->day) + " " + kMonths[static_cast<std::size_t>(local->month - 1)];
}

std::string hourMinuteRange(const MacUpcomingEvent& event, const Calendar& calendar) {
  std::string range = hourMinuteText(event.startsAt, calendar);
  if (event.endsAt) {
    // Example: "09:00–09:30".
    range += kEnDash;
    range += hourMinuteText(*event.endsAt, calendar);
  }
  return range;
}

bool isBrowserMeeting(const MacUpcomingEvent& event) {
  return event.browserCaptureRequired || event.meetingURLKind == MacMeetingURLKind::browser;
}

}  // namespace quorvane::presentation
