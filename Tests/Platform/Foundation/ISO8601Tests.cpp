/*
 * Checks ISO8601's reader and writer against a strict internet date-time form: full date, T, time
 * with seconds, an optional fraction of one to nine digits, and Z or a signed hh:mm zone. The
 * reader turns text into a Date or gives no value. The writer gives UTC text with exactly three
 * fraction digits, cutting extra precision, and gives no value for dates that are not finite or
 * lie outside years 0 to 9999. Each written text is read back and written again, so the two
 * directions must agree.
 */
#include "Platform/Foundation/ISO8601.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace quorvane {
namespace {

// 2025-03-04T09:30:00Z
constexpr double kMorning = 1741080600;

TEST(ISO8601, ReadsInternetDateTimes) {
  struct Case {
    const char* text;
    double unixSeconds;
  };
  // Offsets are subtracted to reach UTC. 10:30 at +01:00 and 04:00 at -05:30 are both 09:30Z, and
  // 23:30 at -10:00 on the previous day is also 09:30Z.
  const Case cases[] = {
      {"2025-03-04T09:30:00Z", kMorning},
      {"2025-03-04T09:30:00.000Z", kMorning},
      {"2025-03-04T09:30:00.5Z", kMorning + 0.5},
      {"2025-03-04T09:30:00.250Z", kMorning + 0.25},
      {"2025-03-04T09:30:00.123456789Z", kMorning + 0.123456789},
      {"2025-03-04T10:30:00+01:00", kMorning},
      {"2025-03-04T04:00:00-05:30", kMorning},
      {"2025-03-03T23:30:00.000-10:00", kMorning},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.999Z", -0.001},
      {"2000-02-29T23:59:59+23:59", 951782459},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<Date> date = ISO8601::date(c.text);
    ASSERT_TRUE(date.has_value());
    // A tolerance of a microsecond absorbs the rounding of nine fraction digits into a double.
    EXPECT_NEAR(date->timeIntervalSince1970(), c.unixSeconds, 1e-6);
  }
}

TEST(ISO8601, RefusesWhatIsNotAnInternetDateTime) {
  // Each entry breaks one rule: a missing part, a zone without its colon or out of range, a bare
  // point or ten fraction digits, lower-case letters, a space separator, surrounding blanks, an
  // unpadded field, a sign before the year, a day that does not exist, hour 24, minute 60, second
  // 60, or trailing text.
  const char* const cases[] = {
      "",
      "2025-03-04",
      "2025-03-04T09:30Z",
      "2025-03-04T09:30:00",        // no zone
      "2025-03-04T09:30:00+0100",   // offset without colon
      "2025-03-04T09:30:00+24:00",  // offset hour
      "2025-03-04T09:30:00+01:60",  // offset minute
      "2025-03-04T09:30:00.Z",      // point without digits
      "2025-03-04T09:30:00.1234567890Z",
      "2025-03-04t09:30:00z",
      "2025-03-04 09:30:00Z",
      " 2025-03-04T09:30:00Z",
      "2025-03-04T09:30:00Z ",
      "2025-3-04T09:30:00Z",
      "+2025-03-04T09:30:00Z",
      "2025-13-04T09:30:00Z",
      "2025-00-04T09:30:00Z",
      "2025-04-31T09:30:00Z",
      "2023-02-29T09:30:00Z",  // not a leap year
      "1900-02-29T09:30:00Z",
      "2025-03-04T24:00:00Z",
      "2025-03-04T09:60:00Z",
      "2025-03-04T09:30:60Z",
      "2025-03-04T09:30:00.5+01:00x",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ISO8601::date(text), std::nullopt);
  }
}

TEST(ISO8601, WritesUtcWithMillisecondsCutNotRounded) {
  struct Case {
    double unixSeconds;
    const char* text;
  };
  // Milliseconds are floored, not rounded. 59.9999 s writes .999, and -0.0004 s floors to -0.001
  // and writes .999 of the previous second instead of 00.000.
  const Case cases[] = {
      {kMorning, "2025-03-04T09:30:00.000Z"},
      {kMorning + 1.123, "2025-03-04T09:30:01.123Z"},
      {kMorning + 59.9999, "2025-03-04T09:30:59.999Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {-0.001, "1969-12-31T23:59:59.999Z"},
      {-0.0004, "1969-12-31T23:59:59.999Z"},
      {951782400, "2000-02-29T00:00:00.000Z"},
      {253402300799.999, "9999-12-31T23:59:59.999Z"},
      {-62167219200, "0000-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ISO8601::string(Date::fromUnixTime(c.unixSeconds)), c.text);
    const std::optional<Date> back = ISO8601::date(c.text);
    ASSERT_TRUE(back.has_value());
    // Writing the parsed text again must give the same text, so reading and writing agree to the
    // millisecond.
    EXPECT_EQ(ISO8601::string(*back), c.text);
  }
}

TEST(ISO8601, HasNoTextForDatesOutsideTheWritableRange) {
  // NaN, the infinities and the largest double cannot be written. The last two values lie just
  // past the writable range on either side, so the limits are exact.
  const double cases[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::max(),
                          253402300800,       // the year 10000
                          -62167219200.001};  // before the year 0
  for (const double seconds : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(ISO8601::string(Date::fromUnixTime(seconds)), std::nullopt);
  }
}

}  // namespace
}  // namespace quorvane
