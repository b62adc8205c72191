// Text rules every presentation shares, written once: the separators, the blank test and trimming
// on the platform's whitespace-and-newline set, truncation on user-perceived characters, the clock
// and countdown texts, the NaN-safe unit clamp and the fixed-locale ("en_US_POSIX") time and date
// texts. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane::presentation {

inline constexpr std::string_view kDotSeparator = " · ";  // space, U+00B7, space
inline constexpr std::string_view kEllipsis = "…";        // U+2026
inline constexpr std::string_view kEnDash = "–";          // U+2013

std::string joined(std::span<const std::string> parts, std::string_view separator);

// Blank: nothing is left once whitespace and newlines are trimmed from both ends.
bool isBlank(std::string_view text);
std::string trimmed(std::string_view text);
// The text when it is not blank once trimmed (then trimmed), else the fallback.
std::string sanitized(std::string_view text, std::string_view fallback);

// When limit is at least 2 and the text has more than `limit` user-perceived characters: its first
// limit − 1 characters and "…"; otherwise the text unchanged.
std::string truncated(std::string_view text, std::int64_t limit);

// Clamps to 0...1; below 0 and NaN give 0.
double clampUnit(double value);

// The floor of a number of seconds as a whole number; none when it is not finite or does not fit.
std::optional<std::int64_t> wholeSeconds(double seconds);
// "%d:%02d" below one hour, "%d:%02d:%02d" from one hour on; a negative count reads as 0.
std::string clockText(std::int64_t wholeSeconds);

// Minutes of a countdown: the ceiling of seconds / 60, at least 1, saturating (NaN counts as 1).
std::int64_t countdownMinutes(double seconds);
// Whole units elapsed (60 for minutes, 3600 for hours …): the floor of seconds / unit, saturating;
// 0 for NaN and below 0.
std::int64_t elapsedUnits(double seconds, double unitSeconds);
// "45m", "2h", "1h 30m".
std::string durationText(std::int64_t minutes);

// The count and the noun, with "s" unless the count is 1 ("1 meeting", "0 meetings").
std::string counted(std::int64_t count, std::string_view noun);

// Fixed-locale texts in the calendar's time zone; empty when the instant cannot be converted.
std::string hourMinuteText(Date date, const Calendar& calendar);  // "HH:mm"
std::string weekdayText(Date date, const Calendar& calendar);     // "EEE"
std::string dayMonthText(Date date, const Calendar& calendar);    // "EEE d MMM"
// "HH:mm", or "HH:mm–HH:mm" (en dash, no spaces) when the meeting has an end.
std::string hourMinuteRange(const MacUpcomingEvent& event, const Calendar& calendar);

// A meeting recorded in the browser tab: flagged so, or joined through a browser link.
bool isBrowserMeeting(const MacUpcomingEvent& event);

}  // namespace quorvane::presentation
