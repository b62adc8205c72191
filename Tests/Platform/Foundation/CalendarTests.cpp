/*
 * Tests Calendar's local-time arithmetic and locale texts under a fixed time zone set by
 * ScopedTimeZone. Instants are built in UTC with timegm, so the expected local values follow only
 * from the zone rule. The last test shows that Calendar::current takes its locale from the
 * environment at the moment it is made.
 */
#include "Platform/Foundation/Calendar.hpp"

#include <gtest/gtest.h>

#include "Support/ScopedEnvironmentVariable.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

// A POSIX TZ rule: UTC+1 in winter (POSIX writes the sign inverted) and UTC+2 from the last Sunday
// of March to the last Sunday of October, ending at 03:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

Date utc(int year, unsigned month, unsigned day, int hour, int minute) {
  // Days from 1970-01-01, then seconds; the cases below stay within a few years of 2026.
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = static_cast<int>(month) - 1;
  t.tm_mday = static_cast<int>(day);
  t.tm_hour = hour;
  t.tm_min = minute;
  // timegm reads the fields as UTC; mktime would apply the zone the tests set, shifting every
  // instant.
  return Date::fromUnixTime(static_cast<double>(::timegm(&t)));
}

TEST(Calendar, LocalFieldsFollowTheSystemZone) {
  test::ScopedTimeZone zone(kBerlin);
  const Calendar calendar = Calendar::current();
  // 23:30 UTC on Monday 1 December is already Tuesday in Berlin.
  const auto winter = calendar.components(utc(2025, 12, 1, 23, 30));
  ASSERT_TRUE(winter);
  // 23:30 UTC plus the winter offset of 3600 seconds gives 00:30 on the 2nd.
  EXPECT_EQ(*winter, (DateComponents{2025, 12, 2, 0, 30, 0, 3, 3600}));
  const auto summer = calendar.components(utc(2026, 7, 1, 12, 0));
  ASSERT_TRUE(summer);
  // In July the summer offset of 7200 applies, so 12:00 UTC is 14:00 local.
  EXPECT_EQ(summer->hour, 14);
  EXPECT_EQ(summer->utcOffsetSeconds, 7200);
}

TEST(Calendar, CountsLocalCalendarDaysNotMultiplesOf86400Seconds) {
  test::ScopedTimeZone zone(kBerlin);
  const Calendar calendar = Calendar::current();
  struct Case {
    const char* name;
    Date from;
    Date to;
    int days;
  };
  // Near midnight, 22:59 and 23:01 UTC are 23:59 on the 5th and 00:01 on the 6th locally, one day
  // apart after two minutes. Across UTC midnight, both ends fall on 2 December locally (00:30 and
  // 21:00), so the count is 0.
  const Case cases[] = {
      // Saturday 23:30 to Monday 00:15 across the spring-forward night: 24h45m apart, two days.
      {"spring forward", utc(2026, 3, 28, 22, 30), utc(2026, 3, 29, 22, 15), 2},
      {"near midnight", utc(2026, 1, 5, 22, 59), utc(2026, 1, 5, 23, 1), 1},
      {"same local day across UTC midnight", utc(2025, 12, 1, 23, 30), utc(2025, 12, 2, 20, 0), 0},
      {"earlier day", utc(2026, 1, 5, 12, 0), utc(2026, 1, 4, 12, 0), -1},
      {"across a year", utc(2025, 12, 31, 12, 0), utc(2026, 1, 2, 12, 0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calendar.daysBetween(c.from, c.to), c.days);
  }
}

TEST(Calendar, RefusesInstantsItCannotConvert) {
  const Calendar calendar = Calendar::current();
  // NaN, the infinities and 1e300 cannot be turned into a calendar time, so each call must answer
  // nothing or empty text rather than a value.
  for (const double seconds :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 1e300}) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(calendar.components(Date(seconds)), std::nullopt);
    // One unconvertible end is enough for daysBetween to answer nullopt.
    EXPECT_EQ(calendar.daysBetween(Date(), Date(seconds)), std::nullopt);
    EXPECT_EQ(calendar.shortTimeText(Date(seconds)), "");
  }
}

TEST(Calendar, LocaleTextsUseTheLocaleAndTheLocalWallClock) {
  test::ScopedTimeZone zone(kBerlin);
  const Date morning = utc(2025, 12, 4, 8, 30);  // 09:30 on Thursday 4 December in Berlin
  EXPECT_EQ(Calendar::withLocale("de_DE").shortTimeText(morning), "09:30");
  EXPECT_EQ(Calendar::withLocale("en_GB").shortTimeText(morning), "09:30");
  const std::string american = Calendar::withLocale("en_US").shortTimeText(morning);
  // Only the start and end are compared, leaving the separator before AM unchecked.
  EXPECT_EQ(american.substr(0, 4), "9:30");
  EXPECT_EQ(american.substr(american.size() - 2), "AM");
  // The same template is reordered per locale: day before month in en_GB and month before day in
  // en_US, each with a comma after the weekday.
  EXPECT_EQ(Calendar::withLocale("en_GB").templateDateText(morning, "EEE d MMM"), "Thu, 4 Dec");
  EXPECT_EQ(Calendar::withLocale("en_US").templateDateText(morning, "EEE d MMM"), "Thu, Dec 4");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(Calendar, TheProcessLocaleIsTheOneInForceWhenTheCalendarIsMade) {
  test::ScopedTimeZone zone("UTC0");
  const Date afternoon = utc(2025, 12, 4, 14, 0);  // a Thursday
  // Made before LC_ALL changes, so this calendar keeps the C locale's 12-hour text even while
  // German is in force.
  const Calendar posix = Calendar::current();      // the test process runs in the C locale
  {
    const test::ScopedEnvironmentVariable german("LC_ALL", "de_DE.UTF-8");
    const Calendar calendar = Calendar::current();
    EXPECT_EQ(calendar.localeIdentifier(), "de_DE");
    EXPECT_EQ(calendar.shortTimeText(afternoon), "14:00");
    const std::string english = posix.shortTimeText(afternoon);
    EXPECT_EQ(english.substr(0, 4), "2:00");
    EXPECT_EQ(english.substr(english.size() - 2), "PM");
  }
  {
    // LC_ALL overrides every category, so it is unset for LC_TIME alone to take effect.
    const test::ScopedEnvironmentVariable unset("LC_ALL", std::nullopt);
    const test::ScopedEnvironmentVariable time("LC_TIME", "en_GB.UTF-8");
    EXPECT_EQ(Calendar::current().templateDateText(afternoon, "EEE d MMM"), "Thu, 4 Dec");
  }
  EXPECT_EQ(posix.localeIdentifier(), "en_US_POSIX");
}

}  // namespace
}  // namespace quorvane
