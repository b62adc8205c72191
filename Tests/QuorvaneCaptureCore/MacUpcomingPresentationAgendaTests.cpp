/*
 * Checks how MacMenuAgendaPresentation::resolve splits meetings into a "nearest" headline section
 * followed by one section per local calendar day. It also checks how rows are filled and capped,
 * and when the agenda counts as empty. Day section ids are "day-N", where N is the meeting's
 * local-day offset from today, so the pinned time zone decides every grouping. sectionsOf strips
 * the rows so that a whole layout can be compared in one EXPECT_EQ.
 */
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

#include <gtest/gtest.h>

#include "QuorvaneCaptureCore/UpcomingEventFixtures.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using test::meeting;
using test::utc;
using Agenda = MacMenuAgendaPresentation;
using Upcoming = MacMenuBarUpcomingPresentation;

// The limit and look-ahead come from MacMenuBarUpcomingPresentation, so these tests follow the
// menu's own values. The en_GB default gives the 24-hour times and the "Thu, 4 Dec" headers
// expected below.
Agenda resolveAgenda(const std::vector<MacUpcomingEvent>& events, Date now,
                     const char* locale = "en_GB") {
  return Agenda::resolve(events, now, Calendar::withLocale(locale), Upcoming::menuAgendaLimit,
                         Upcoming::menuAgendaLookAhead);
}

// Keeps only the id and header of each section, so day grouping is checked apart from the row
// contents.
std::vector<std::pair<std::string, std::string>> sectionsOf(const Agenda& agenda) {
  std::vector<std::pair<std::string, std::string>> sections;
  for (const auto& s : agenda.sections) sections.emplace_back(s.id, s.header);
  return sections;
}

using Sections = std::vector<std::pair<std::string, std::string>>;

// The nearest meeting fills the headline and is not repeated in a day section. One meeting yields
// only "nearest", and two meetings today yield "nearest" plus "day-0" for the second.
TEST(MacMenuAgendaPresentation, GroupsMeetingsByLocalCalendarDay) {
  const test::ScopedTimeZone zone(test::kBerlin);
  // Tuesday 2 December 2025, 09:00 in Berlin.
  const Date now = utc(2025, 12, 2, 8, 0);
  struct Case {
    const char* name;
    Date now;
    std::vector<MacUpcomingEvent> events;
    Sections sections;
  };
  // Meetings b and c both fall on Wednesday and share "day-1", while d at 08:00 local Thursday
  // gets a date header. In "running since yesterday" the second meeting began on Monday, so its id
  // is "day--1", yet its header reads "Today" because it is still running. Near midnight, now is
  // 23:59 local: meeting a at 23:59:30 still counts as 1m, and b at 00:01 local is tomorrow.
  const Case cases[] = {
      {"one meeting",
       now,
       {meeting("a", "A", now.addingTimeInterval(300))},
       {{"nearest", "Starts in 5m"}}},
      {"two later today",
       now,
       {meeting("a", "A", utc(2025, 12, 2, 10, 0)), meeting("b", "B", utc(2025, 12, 2, 12, 0))},
       {{"nearest", "Starts in 2h"}, {"day-0", "Today"}}},
      {"tomorrow and in two days",
       now,
       {meeting("a", "A", utc(2025, 12, 2, 10, 0)), meeting("b", "B", utc(2025, 12, 3, 9, 0)),
        meeting("c", "C", utc(2025, 12, 3, 12, 0)), meeting("d", "D", utc(2025, 12, 4, 7, 0))},
       {{"nearest", "Starts in 2h"}, {"day-1", "Tomorrow"}, {"day-2", "Thu, 4 Dec"}}},
      {"running since yesterday",
       now,
       {meeting("a", "A", utc(2025, 12, 1, 10, 0), now.addingTimeInterval(1800)),
        meeting("b", "B", utc(2025, 12, 1, 12, 0), utc(2025, 12, 3, 12, 0))},
       {{"nearest", "Ends in 30m"}, {"day--1", "Today"}}},
      // 23:30 UTC on Monday is already Tuesday in Berlin: the meeting an hour later is today there.
      {"UTC date differs from local date",
       utc(2025, 12, 1, 22, 30),
       {meeting("a", "A", utc(2025, 12, 1, 23, 0)), meeting("b", "B", utc(2025, 12, 2, 0, 30))},
       {{"nearest", "Starts in 30m"}, {"day-1", "Tomorrow"}}},
      {"near midnight",
       utc(2026, 1, 5, 22, 59),
       {meeting("a", "A", utc(2026, 1, 5, 22, 59, 30)), meeting("b", "B", utc(2026, 1, 5, 23, 1))},
       {{"nearest", "Starts in 1m"}, {"day-1", "Tomorrow"}}},
      // Saturday 23:30 to Monday 00:15 across the spring-forward night is 24h45m: two days, not
      // one.
      {"spring forward",
       utc(2026, 3, 28, 22, 30),
       {meeting("a", "A", utc(2026, 3, 28, 23, 0)), meeting("b", "B", utc(2026, 3, 29, 22, 15))},
       {{"nearest", "Starts in 30m"}, {"day-2", "Mon, 30 Mar"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sectionsOf(resolveAgenda(c.events, c.now)), c.sections);
  }
}

// Fourteen meetings go in but only 1 + 1 + 10 rows come out, so the cap applies to the whole
// agenda, not to each section. A 45-character title becomes 43 characters plus an ellipsis, with
// the untruncated title kept beside it. The 44-character title passes unchanged, with no second
// copy. Times are local, written with a spaced en dash, and the linked meeting id rides along on
// the row.
TEST(MacMenuAgendaPresentation, BuildsRowsWithinTheLimitAndTheHorizon) {
  const test::ScopedTimeZone zone(test::kBerlin);
  const Date now = utc(2025, 12, 2, 8, 0);
  auto first =
      meeting("first", std::string(45, 'x'), utc(2025, 12, 2, 8, 30), utc(2025, 12, 2, 9, 0));
  first.linkedMeetingID = "m-1";
  std::vector<MacUpcomingEvent> events = {
      first, meeting("exact", std::string(44, 'y'), utc(2025, 12, 2, 9, 30))};
  for (int i = 0; i < 12; ++i)
    events.push_back(meeting("more-" + std::to_string(i), "M", utc(2025, 12, 3, 10, i)));

  const Agenda agenda = resolveAgenda(events, now);
  ASSERT_EQ(agenda.sections.size(), 3u);
  const Agenda::Row expectedFirst("first", std::string(43, 'x') + "…", std::string(45, 'x'),
                                  "09:30 – 10:00", "m-1");
  EXPECT_EQ(agenda.sections[0].rows, std::vector{expectedFirst});
  EXPECT_EQ(agenda.sections[1].rows,
            std::vector<Agenda::Row>(
                {{"exact", std::string(44, 'y'), std::nullopt, "10:30", std::nullopt}}));
  EXPECT_EQ(agenda.sections[2].rows.size(), 10u);
  EXPECT_EQ(agenda.nearestEventID(), "first");
  EXPECT_FALSE(agenda.isEmpty());

  // A meeting exactly at now plus the look-ahead is still listed and one a second later is not, so
  // the horizon is inclusive.
  const Date horizon = now.addingTimeInterval(Upcoming::menuAgendaLookAhead);
  const std::vector<MacUpcomingEvent> edge = {meeting("a", "A", now.addingTimeInterval(60)),
                                              meeting("at", "B", horizon),
                                              meeting("past", "C", horizon.addingTimeInterval(1))};
  EXPECT_EQ(resolveAgenda(edge, now).sections.back().rows.back().id, "at");
}

// Only the locale changes between the calls. de_DE keeps 24-hour times but writes the header as
// "Do., 4. Dez.". en_US switches to a 12-hour clock, which is checked by its start, the range
// separator and the trailing AM rather than by the full string.
TEST(MacMenuAgendaPresentation, WritesTimesInTheCalendarsLocale) {
  const test::ScopedTimeZone zone(test::kBerlin);
  const Date now = utc(2025, 12, 2, 7, 0);
  const std::vector<MacUpcomingEvent> events = {
      meeting("a", "A", utc(2025, 12, 2, 8, 30), utc(2025, 12, 2, 9, 0)),
      meeting("b", "B", utc(2025, 12, 4, 6, 30))};
  const Agenda german = resolveAgenda(events, now, "de_DE");
  EXPECT_EQ(german.sections[0].rows[0].timeText, "09:30 – 10:00");
  ASSERT_EQ(german.sections.size(), 2u);
  EXPECT_EQ(german.sections[1].header, "Do., 4. Dez.");
  const std::string american = resolveAgenda(events, now, "en_US").sections[0].rows[0].timeText;
  EXPECT_EQ(american.substr(0, 4), "9:30");
  EXPECT_NE(american.find(" – 10:00"), std::string::npos);
  EXPECT_EQ(american.substr(american.size() - 2), "AM");
}

// Four inputs each give no sections and no nearest id: no events, only ended events, a row limit
// of 0, and a negative look-ahead. None of them writes a time, so no time zone is pinned.
TEST(MacMenuAgendaPresentation, IsEmptyWithoutVisibleMeetingsOrWithBadLimits) {
  const Date now = utc(2025, 12, 2, 8, 0);
  const std::vector<MacUpcomingEvent> ended = {
      meeting("a", "A", now.addingTimeInterval(-3600), now.addingTimeInterval(-1))};
  const std::vector<MacUpcomingEvent> one = {meeting("a", "A", now.addingTimeInterval(60))};
  const Calendar calendar = Calendar::current();
  for (const Agenda& agenda :
       {resolveAgenda({}, now), resolveAgenda(ended, now),
        Agenda::resolve(one, now, calendar, 0, Upcoming::menuAgendaLookAhead),
        Agenda::resolve(one, now, calendar, 12, -1)}) {
    EXPECT_TRUE(agenda.sections.empty());
    EXPECT_TRUE(agenda.isEmpty());
    EXPECT_EQ(agenda.nearestEventID(), std::nullopt);
  }
  // A nearest section with no rows still counts as empty and has no nearest id. So both queries
  // look at rows, not at the number of sections.
  const Agenda headless{{{"nearest", "Starting now", {}}}};
  EXPECT_TRUE(headless.isEmpty());
  EXPECT_EQ(headless.nearestEventID(), std::nullopt);
}

// Five minutes before the start the headline counts toward it. At the exact start it reads
// "Starting now", and halfway through it counts down to the end.
TEST(MacMenuAgendaPresentation, TheNearestHeadlineFollowsTheClock) {
  const Date start = utc(2025, 12, 2, 9, 0);
  const std::vector<MacUpcomingEvent> events = {
      meeting("a", "A", start, start.addingTimeInterval(3600))};
  EXPECT_EQ(resolveAgenda(events, start.addingTimeInterval(-300)).sections[0].header,
            "Starts in 5m");
  EXPECT_EQ(resolveAgenda(events, start).sections[0].header, "Starting now");
  EXPECT_EQ(resolveAgenda(events, start.addingTimeInterval(1800)).sections[0].header,
            "Ends in 30m");
}

}  // namespace
}  // namespace quorvane
