/*
 * Covers the static helpers of MacMenuBarUpcomingPresentation and its resolve. The tests check how
 * countdowns are written, when a meeting counts as in progress, which events stay visible and in
 * what order, and how titles are cut. They also check which events the agenda takes and what the
 * menu bar shows for a given capture state. Everything is measured from the fixed kNow, and no
 * time zone is pinned because nothing here is written as a local clock time.
 */
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "QuorvaneCaptureCore/UpcomingEventFixtures.hpp"

namespace quorvane {
namespace {

using P = MacMenuBarUpcomingPresentation;
using test::meeting;

const Date kNow = test::utc(2025, 12, 2, 8, 0);

std::vector<std::string> idsOf(const std::vector<MacUpcomingEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(e.id);
  return ids;
}

// Any begun minute counts as a whole one, rounding up. 0.001 s and 60 s give 1m, 61 s gives 2m,
// and 3541 s is 59.02 minutes, which rounds up to 60 and prints as "1h". A zero minute part is
// dropped ("2h"), hours are not folded into days ("24h"), and zero, negative or minus-infinite
// intervals read "now".
TEST(MacMenuBarUpcomingPresentation, CountsBegunMinutesAsWhole) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "now"},
      {-5, "now"},
      {0.001, "1m"},
      {30, "1m"},
      {60, "1m"},
      {61, "2m"},
      {3541, "1h"},
      {3600, "1h"},
      {3660, "1h 1m"},
      {5400, "1h 30m"},
      {7200, "2h"},
      {86400, "24h"},
      {-kInfinity, "now"},
      // Beyond any calendar: the minutes saturate instead of overflowing; NaN reads as one minute.
      {kInfinity, "153722867280912930h 7m"},
      {1e300, "153722867280912930h 7m"},
      {kNaN, "1m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(P::countdownText(kNow, kNow.addingTimeInterval(c.seconds)), c.text);
  }
}

// The running meeting has 25m10s left, which rounds up to 26m. The menu appends "left", while the
// popover and the headline prefix "Ends in".
TEST(MacMenuBarUpcomingPresentation, CountsDownToTheEndOfARunningMeeting) {
  const auto running =
      meeting("a", "Sync", kNow.addingTimeInterval(-600), kNow.addingTimeInterval(25 * 60 + 10));
  EXPECT_EQ(P::menuCountdownText(running, kNow), "26m left");
  EXPECT_EQ(P::popoverCountdownText(running, kNow), "Ends in 26m");
  EXPECT_EQ(P::agendaHeadline(running, kNow), "Ends in 26m");

  struct Case {
    const char* name;
    MacUpcomingEvent event;
    const char* menu;
    const char* headline;
  };
  // None of these is in progress: one starts exactly now, one ends exactly now, and one has begun
  // without an end. So being in progress needs a start before now and an end after it, and all
  // three read "now" and "Starting now".
  const Case cases[] = {
      {"starts now", meeting("b", "B", kNow, kNow.addingTimeInterval(1800)), "now", "Starting now"},
      {"ends now", meeting("c", "C", kNow.addingTimeInterval(-1800), kNow), "now", "Starting now"},
      {"ahead", meeting("d", "D", kNow.addingTimeInterval(65 * 60)), "1h 5m", "Starts in 1h 5m"},
      {"started without end", meeting("e", "E", kNow.addingTimeInterval(-1)), "now",
       "Starting now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(P::isInProgress(c.event, kNow));
    EXPECT_EQ(P::menuCountdownText(c.event, kNow), c.menu);
    EXPECT_EQ(P::popoverCountdownText(c.event, kNow), c.menu);
    EXPECT_EQ(P::agendaHeadline(c.event, kNow), c.headline);
  }
}

// The ended meeting and the one begun without an end are dropped, but the one whose end equals now
// stays. Ties in start time keep their input order. So the forty ties come out in their own order,
// ahead of the later meetings, which start 60 to 99 seconds after them.
TEST(MacMenuBarUpcomingPresentation, VisibleEventsDropEndedMeetingsAndKeepTiesInInputOrder) {
  std::vector<MacUpcomingEvent> events = {
      meeting("ended", "x", kNow.addingTimeInterval(-3600), kNow.addingTimeInterval(-1)),
      meeting("begun-no-end", "x", kNow.addingTimeInterval(-1)),
      meeting("ends-now", "x", kNow.addingTimeInterval(-60), kNow),
  };
  std::vector<std::string> expected = {"ends-now"};
  // Forty meetings at one instant, interleaved with later ones: an unstable sort reorders them.
  const Date start = kNow.addingTimeInterval(600);
  for (int i = 0; i < 40; ++i) {
    events.push_back(meeting("later-" + std::to_string(i), "x", start.addingTimeInterval(60 + i)));
    events.push_back(meeting("tie-" + std::to_string(i), "x", start));
  }
  for (int i = 0; i < 40; ++i) expected.push_back("tie-" + std::to_string(i));
  for (int i = 0; i < 40; ++i) expected.push_back("later-" + std::to_string(i));
  EXPECT_EQ(idsOf(P::visibleEvents(events, kNow)), expected);
}

// Length is counted in user-perceived characters. Combining accents, flag pairs, joined family
// emoji and Hangul syllables each count once, and a two-byte ü counts once, so 24 of them fit.
// Longer text keeps limit − 1 characters plus the ellipsis, and limits of one or less return the
// text unchanged.
TEST(MacMenuBarUpcomingPresentation, TruncatesOnUserPerceivedCharacters) {
  const auto repeat = [](std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::int64_t limit;
    std::string expected;
  };
  const std::string family = "👨‍👩‍👧";
  const Case cases[] = {
      {"fits", repeat("a", 24), 24, repeat("a", 24)},
      {"one over", repeat("a", 25), 24, repeat("a", 23) + "…"},
      {"limit one", "abc", 1, "abc"},
      {"limit zero", "abc", 0, "abc"},
      {"negative limit", "abc", -3, "abc"},
      {"limit two", "abc", 2, "a…"},
      {"combining accents", repeat("e\u0301", 30), 24, repeat("e\u0301", 23) + "…"},
      {"flags", repeat("🇩🇪", 30), 24, repeat("🇩🇪", 23) + "…"},
      {"families", repeat(family, 25), 24, repeat(family, 23) + "…"},
      {"multi-byte that fits", repeat("ü", 24), 24, repeat("ü", 24)},
      {"hangul", repeat("한", 30), 24, repeat("한", 23) + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(P::truncate(c.text, c.limit), c.expected);
  }
}

// Thirteen meetings one minute apart are followed by one at exactly 172800 s and one at 172801 s.
// The row limit cuts to the first 12, the production look-ahead keeps the 172800 s meeting and
// drops the next one, and an infinite look-ahead keeps all 15. A zero limit, or a negative or NaN
// look-ahead, yields nothing.
TEST(MacMenuBarUpcomingPresentation, AgendaEventsStayWithinLimitAndHorizon) {
  std::vector<MacUpcomingEvent> events;
  for (int i = 0; i < 13; ++i)
    events.push_back(meeting(std::to_string(i), "x", kNow.addingTimeInterval(60 * (i + 1))));
  events.push_back(meeting("horizon", "x", kNow.addingTimeInterval(172800)));
  events.push_back(meeting("beyond", "x", kNow.addingTimeInterval(172801)));
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::int64_t limit;
    double lookAhead;
    std::size_t count;
    const char* last;
  };
  const Case cases[] = {
      {"limit 12", 12, P::menuAgendaLookAhead, 12, "11"},
      {"horizon inclusive", 100, P::menuAgendaLookAhead, 14, "horizon"},
      {"infinite look-ahead", 100, kInfinity, 15, "beyond"},
      {"limit 0", 0, P::menuAgendaLookAhead, 0, ""},
      {"negative look-ahead", 12, -1, 0, ""},
      {"NaN look-ahead", 12, kNaN, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto agenda = P::menuAgendaEvents(events, kNow, c.limit, c.lookAhead);
    ASSERT_EQ(agenda.size(), c.count);
    // back() on an empty vector is undefined, so the last id is read only when rows were expected.
    if (c.count > 0) {
      EXPECT_EQ(agenda.back().id, c.last);
    }
  }
}

// Signed in with the given phase. A Recording carrying the elapsed time is attached only when one
// is passed.
MacCaptureState captureIn(MacCaptureState::Phase phase,
                          std::optional<std::int64_t> elapsedMS = std::nullopt) {
  MacCaptureState state;
  state.compatibilityConditions.signedIn = true;
  state.phase = phase;
  if (elapsedMS) {
    state.recording = MacCaptureState::Recording{};
    state.recording->elapsedMS = *elapsedMS;
  }
  return state;
}

// While recording, the title is the elapsed clock: m:ss under an hour (65000 ms → 1:05) and
// h:mm:ss past it (3725000 ms → 1:02:05). No next meeting or countdown is reported then. The label
// names the capture and falls back to "Recording" when it has no title. Pre-roll buffering while
// idle shows "0:00" without any recording data, and a paused capture goes back to naming the next
// meeting.
TEST(MacMenuBarUpcomingPresentation, ShowsTheRecordingClockWhileCapturing) {
  const std::vector<MacUpcomingEvent> events = {
      meeting("a", "Weekly sync", kNow.addingTimeInterval(720))};
  const MacUpcomingPreferences hidden{false};

  const auto untitled =
      P::resolve(captureIn(MacCaptureState::Phase::recording, 65000), events, hidden, kNow);
  EXPECT_EQ(untitled.title, "1:05");
  EXPECT_EQ(untitled.accessibilityLabel, "Recording Recording, elapsed 1:05");
  EXPECT_EQ(untitled.nextEventID, std::nullopt);
  EXPECT_EQ(untitled.countdown, std::nullopt);

  MacCaptureState titled = captureIn(MacCaptureState::Phase::recording, 3725000);
  titled.title = "Standup";
  EXPECT_EQ(P::resolve(titled, events, hidden, kNow).accessibilityLabel,
            "Recording Standup, elapsed 1:02:05");

  MacCaptureState preRoll = captureIn(MacCaptureState::Phase::idle);
  preRoll.compatibilityConditions.preRollBuffering = true;
  EXPECT_EQ(P::resolve(preRoll, events, hidden, kNow).title, "0:00");

  const auto paused =
      P::resolve(captureIn(MacCaptureState::Phase::paused, 65000), events, {true}, kNow);
  EXPECT_EQ(paused.title, "Weekly sync · 12m");
}

// The soonest meeting wins whatever the input order: 720 s ahead prints as 12m, and its linked
// meeting id is passed through. A running meeting's 25-character title is cut to 24 in the title
// but kept whole in the label, which then reads "Current meeting".
TEST(MacMenuBarUpcomingPresentation, NamesTheNextMeetingWithItsCountdown) {
  const MacCaptureState idle = captureIn(MacCaptureState::Phase::idle);
  auto next = meeting("a", "Weekly sync", kNow.addingTimeInterval(720));
  next.linkedMeetingID = "m-1";
  const std::vector<MacUpcomingEvent> events = {
      meeting("b", "Later", kNow.addingTimeInterval(7200)), next};

  const auto presentation = P::resolve(idle, events, {true}, kNow);
  MacMenuBarUpcomingPresentation expected;
  expected.title = "Weekly sync · 12m";
  expected.accessibilityLabel = "Next meeting Weekly sync, 12m";
  expected.nextEventID = "a";
  expected.meetingID = "m-1";
  expected.countdown = "12m";
  EXPECT_EQ(presentation, expected);

  const std::string longTitle = "Quarterly planning review";  // 25 characters
  const auto running =
      meeting("r", longTitle, kNow.addingTimeInterval(-60), kNow.addingTimeInterval(25 * 60 + 10));
  const auto current = P::resolve(idle, std::vector{running}, {true}, kNow);
  EXPECT_EQ(current.title, "Quarterly planning revi… · 26m left");
  EXPECT_EQ(current.accessibilityLabel, "Current meeting Quarterly planning review, 26m left");

  const auto startsNow = P::resolve(idle, std::vector{meeting("n", "Now", kNow)}, {true}, kNow);
  EXPECT_EQ(startsNow.title, "Now · now");
  EXPECT_EQ(startsNow.accessibilityLabel, "Next meeting Now, now");

  // With the preference off, or with no events, resolve returns the default presentation, whose
  // accessibility label is just the app name.
  EXPECT_EQ(P::resolve(idle, events, {false}, kNow), MacMenuBarUpcomingPresentation{});
  EXPECT_EQ(P::resolve(idle, {}, {true}, kNow), MacMenuBarUpcomingPresentation{});
  EXPECT_EQ(MacMenuBarUpcomingPresentation{}.accessibilityLabel, "Quorvane");

  // The overload that reads events from state.upcoming gives the same result as passing them in
  // separately.
  MacCaptureState withEvents = idle;
  withEvents.upcoming.events = events;
  EXPECT_EQ(P::resolve(withEvents, {true}, kNow), presentation);
}

}  // namespace
}  // namespace quorvane
