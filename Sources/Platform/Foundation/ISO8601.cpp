/*
 * Parses ISO 8601 timestamps of the form YYYY-MM-DDThh:mm:ss[.fraction] followed by Z or ±hh:mm
 * into a Date, and writes a Date back as UTC with milliseconds and Z. Reader takes fixed-width
 * fields from the left; parse reads every field in order, then checks ranges through std::chrono's
 * civil calendar and turns the result into Unix seconds. ISO8601::date tries the form with a
 * fraction first, then the one without.
 */
#include "Platform/Foundation/ISO8601.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace quorvane {
namespace {

constexpr double kSecondsPerDay = 86400;

// A left-to-right reader of fixed-width fields; every step fails once one has failed.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Fails without consuming anything when fewer than `count` characters remain or one is not a
  // digit; at most four digits are read, so the int cannot overflow.
  std::optional<int> digits(std::size_t count) {
    if (text_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return value;
  }

  bool literal(char expected) {
    if (text_.empty() || text_.front() != expected) return false;
    text_.remove_prefix(1);
    return true;
  }

  std::optional<char> peek() const {
    if (text_.empty()) return std::nullopt;
    return text_.front();
  }

  // 1 to 9 digits after the decimal point, as a fraction of a second.
  std::optional<double> fraction() {
    std::size_t count = 0;
    double value = 0;
    double scale = 1;
    // Every leading digit is counted, so "1234567890" is read whole and then rejected; "123" gives
    // 123 / 1000 = 0.123.
    while (count < text_.size() && text_[count] >= '0' && text_[count] <= '9') {
      value = value * 10 + (text_[count] - '0');
      scale *= 10;
      ++count;
    }
    if (count == 0 || count > 9) return std::nullopt;
    text_.remove_prefix(count);
    return value / scale;
  }

  bool atEnd() const { return text_.empty(); }

 private:
  std::string_view text_;
};

// The offset from UTC in seconds: "Z" or ±hh:mm.
std::optional<int> zone(Reader& reader) {
  if (reader.literal('Z')) return 0;
  const std::optional<char> sign = reader.peek();
  // An empty optional compares unequal to both signs, so a missing zone fails here.
  if (sign != '+' && sign != '-') return std::nullopt;
  reader.literal(*sign);
  const std::optional<int> hours = reader.digits(2);
  if (!hours || !reader.literal(':')) return std::nullopt;
  const std::optional<int> minutes = reader.digits(2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  const int seconds = *hours * 3600 + *minutes * 60;
  // "+02:00" gives 7200; parse subtracts it, so 12:00+02:00 becomes 10:00 UTC.
  return sign == '-' ? -seconds : seconds;
}

std::optional<Date> parse(std::string_view text, bool withFraction) {
  Reader reader(text);
  const std::optional<int> year = reader.digits(4);
  if (!year || !reader.literal('-')) return std::nullopt;
  const std::optional<int> month = reader.digits(2);
  if (!month || !reader.literal('-')) return std::nullopt;
  const std::optional<int> day = reader.digits(2);
  if (!day || !reader.literal('T')) return std::nullopt;
  const std::optional<int> hour = reader.digits(2);
  if (!hour || !reader.literal(':')) return std::nullopt;
  const std::optional<int> minute = reader.digits(2);
  if (!minute || !reader.literal(':')) return std::nullopt;
  const std::optional<int> second = reader.digits(2);
  if (!second) return std::nullopt;
  double fraction = 0;
  if (withFraction) {
    // With a fraction the point is required; without one, a '.' makes zone() fail.
    if (!reader.literal('.')) return std::nullopt;
    const std::optional<double> digits = reader.fraction();
    if (!digits) return std::nullopt;
    fraction = *digits;
  }
  const std::optional<int> offset = zone(reader);
  if (!offset || !reader.atEnd()) return std::nullopt;

  const std::chrono::year_month_day civil{std::chrono::year(*year),
                                          std::chrono::month(static_cast<unsigned>(*month)),
                                          std::chrono::day(static_cast<unsigned>(*day))};
  // civil.ok() rejects dates such as February 30, and a leap second 60 is refused.
  if (!civil.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const double days = static_cast<double>(std::chrono::sys_days(civil).time_since_epoch().count());
  const double unixSeconds =
      days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second - *offset + fraction;
  return Date::fromUnixTime(unixSeconds);
}

}  // namespace

std::optional<Date> ISO8601::date(std::string_view text) {
  // A text without '.' fails the first pass at the point and parses in the second.
  if (const std::optional<Date> parsed = parse(text, true)) return parsed;
  return parse(text, false);
}

std::optional<std::string> ISO8601::string(Date date) {
  if (!date.isFinite()) return std::nullopt;
  // Through whole microseconds first, so a value stored as 1.123 (really 1.12299999…) still writes
  // ".123"; then the milliseconds are cut, never rounded up into the next second.
  const double micros = std::round(date.timeIntervalSince1970() * 1e6);
  // floor, not truncation, keeps negative times in the right day: -0.5 s gives micros -500000,
  // millis -500, days -1.
  const double millis = std::floor(micros / 1000);
  const double days = std::floor(millis / (kSecondsPerDay * 1000));
  // Also false for NaN, and checked before the cast to long long.
  if (!(std::abs(days) < 4e6)) return std::nullopt;  // far outside the years 0000-9999
  const std::chrono::year_month_day civil{
      std::chrono::sys_days(std::chrono::days(static_cast<long long>(days)))};
  const int year = static_cast<int>(civil.year());
  // Only four-digit years fit the %04d field.
  if (year < 0 || year > 9999) return std::nullopt;
  // Continuing -0.5 s: -500 + 86400000 = 86399500, written below as 1969-12-31T23:59:59.500Z.
  const auto inDay = static_cast<long long>(millis - days * kSecondsPerDay * 1000);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", year,
                static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()),
                inDay / 3600000, inDay / 60000 % 60, inDay / 1000 % 60, inDay % 1000);
  return std::string(text);
}

}  // namespace quorvane
