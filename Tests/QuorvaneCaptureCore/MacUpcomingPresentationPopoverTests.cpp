/*
 * Exercises two presenters. MacSourceGatePresentation::resolve picks chips, a primary action, a
 * title and an explanation for one meeting from its browser flag and the microphone and
 * system-audio permissions. MacComingUpPopoverPresentation::resolve builds the header and count,
 * one expanded row for the first visible meeting, compact rows for the rest, an empty state and
 * the footer. Each popover row carries its own source gate, and the row's primary action and title
 * match that gate's.
 */
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

#include <gtest/gtest.h>

#include "QuorvaneCaptureCore/UpcomingEventFixtures.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using test::meeting;
using test::utc;
using Action = MacPopoverAction;
using Chip = MacSourceChipPresentation;
using Status = MacPermissionStatus;
using Popover = MacComingUpPopoverPresentation;

// Only microphone and system audio are set; every other MacPermissionState field keeps its
// default.
MacPermissionState permissions(Status microphone, Status systemAudio) {
  MacPermissionState state;
  state.microphone = microphone;
  state.systemAudio = systemAudio;
  return state;
}

// Expected both as the gate's explanation once native capture can start and as the popover's
// consent copy.
constexpr const char* kConsent =
    "Recording will be visible in Quorvane while it is running. Tell participants before you "
    "start.";

// The microphone is checked before system audio, and an unknown status blocks just as
// notDetermined or denied do. Browser meetings ignore system audio, put a browser-tab chip ahead
// of the microphone, and keep the same explanation whatever the microphone state. When nothing is
// missing, the action starts native or web-tab capture for the id passed to resolve.
TEST(MacSourceGatePresentation, AsksForTheMissingPermissionBeforeStarting) {
  const std::optional<std::string> needed = "Permission needed";
  struct Case {
    const char* name;
    bool browser;
    Status mic;
    Status system;
    std::vector<Chip> chips;
    Action action;
    const char* title;
    const char* explanation;
  };
  const Case cases[] = {
      {"native, nothing granted",
       false,
       Status::notDetermined,
       Status::denied,
       {{Chip::Kind::microphone, "Microphone", false, false, needed},
        {Chip::Kind::systemAudio, "System audio", false, false, needed}},
       Action::openMicrophonePermission(),
       "Allow microphone",
       "Microphone permission is required before recording."},
      {"native, microphone unknown",
       false,
       Status::unknown,
       Status::granted,
       {{Chip::Kind::microphone, "Microphone", false, false, needed},
        {Chip::Kind::systemAudio, "System audio", true, true, std::nullopt}},
       Action::openMicrophonePermission(),
       "Allow microphone",
       "Microphone permission is required before recording."},
      {"native, system audio missing",
       false,
       Status::granted,
       Status::denied,
       {{Chip::Kind::microphone, "Microphone", true, true, std::nullopt},
        {Chip::Kind::systemAudio, "System audio", false, false, needed}},
       Action::openSystemAudioPermission(),
       "Allow system audio",
       "System audio permission is required to capture the far end."},
      {"native, both granted",
       false,
       Status::granted,
       Status::granted,
       {{Chip::Kind::microphone, "Microphone", true, true, std::nullopt},
        {Chip::Kind::systemAudio, "System audio", true, true, std::nullopt}},
       Action::startNativeCapture("id-1"),
       "Start capture",
       kConsent},
      {"browser ignores system audio",
       true,
       Status::granted,
       Status::denied,
       {{Chip::Kind::browserTab, "Browser tab", true, true, "Tab-scoped web capture"},
        {Chip::Kind::microphone, "Microphone", true, true, std::nullopt}},
       Action::startWebTabCapture("id-1"),
       "Start capture",
       "This meeting opens tab-scoped web capture, not a broad browser process tap."},
      {"browser, microphone denied",
       true,
       Status::denied,
       Status::granted,
       {{Chip::Kind::browserTab, "Browser tab", true, true, "Tab-scoped web capture"},
        {Chip::Kind::microphone, "Microphone", true, false, needed}},
       Action::openMicrophonePermission(),
       "Allow microphone",
       "This meeting opens tab-scoped web capture, not a broad browser process tap."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "id-1" passed here must match the id inside the expected start actions.
    const auto gate =
        MacSourceGatePresentation::resolve("id-1", c.browser, permissions(c.mic, c.system));
    EXPECT_EQ(gate.chips, c.chips);
    EXPECT_EQ(gate.primaryAction, c.action);
    EXPECT_EQ(gate.primaryTitle, c.title);
    EXPECT_EQ(gate.explanation, c.explanation);
  }
}

TEST(MacComingUpPopoverPresentation, ShowsTheEmptyStateAndTheFixedParts) {
  const test::ScopedTimeZone zone(test::kBerlin);
  const Date now = utc(2025, 12, 1, 23, 30);  // already Tuesday 2 December in Berlin
  const auto ended = meeting("a", "A", now.addingTimeInterval(-3600), now.addingTimeInterval(-60));
  // The only meeting ended a minute ago, so nothing is visible. The count is zero, no rows are
  // built, and the empty title and action take their place. The footer, width and consent copy are
  // still filled.
  const Popover popover = Popover::resolve(std::vector{ended}, {}, {}, now, true, {"a"});
  EXPECT_EQ(popover.header, "Coming up · Tue 2 Dec");
  EXPECT_EQ(popover.countText, "0 meetings");
  EXPECT_EQ(popover.expanded, std::nullopt);
  EXPECT_TRUE(popover.compactRows.empty());
  // Compared byte for byte as UTF-8. The size assertion checks the escape sequences themselves
  // before the content is compared.
  const std::string empty =
      "\u0e22\u0e31\u0e07\u0e44\u0e21\u0e48\u0e21\u0e35\u0e1b\u0e23\u0e30\u0e0a\u0e38\u0e21"
      "\u0e43\u0e19\u0e2d\u0e35\u0e01 60 \u0e19\u0e32\u0e17\u0e35";
  ASSERT_EQ(empty.size(), 73u);
  EXPECT_EQ(popover.emptyTitle, empty);
  EXPECT_EQ(popover.emptyAction, Action::recordWithoutMeeting());
  EXPECT_EQ(popover.footerActions, (std::vector{Action::recordWithoutMeeting(),
                                                Action::seeAllUpcoming(), Action::settings()}));
  EXPECT_EQ(popover.width, 392);
  EXPECT_EQ(popover.consentCopy, kConsent);
}

// Events go in out of order and come back sorted by start: the meeting running since yesterday
// becomes the expanded row, and four compact rows follow. Countdowns run from 09:00 local;
// tomorrow's 24h 30m and Thursday's 53h show that hours are not folded into days. Metadata joins
// platform and participant count with " · ", uses the singular for one participant, adds "browser
// capture" for browser URLs and drops an empty platform.
TEST(MacComingUpPopoverPresentation, BuildsOneRowPerVisibleMeeting) {
  const test::ScopedTimeZone zone(test::kBerlin);
  const Date now = utc(2025, 12, 2, 8, 0);  // Tuesday 09:00 in Berlin
  auto today =
      meeting("today", std::string(200, 't'), utc(2025, 12, 2, 8, 30), utc(2025, 12, 2, 9, 0));
  today.platform = "zoom";
  today.participantCount = 1;
  auto tomorrow = meeting("tomorrow", "T", utc(2025, 12, 3, 8, 30), utc(2025, 12, 3, 9, 0));
  tomorrow.meetingURLKind = MacMeetingURLKind::browser;
  tomorrow.participantCount = 8;
  auto later = meeting("later", "L", utc(2025, 12, 4, 13, 0), utc(2025, 12, 4, 14, 0));
  later.platform = "";
  const auto running = meeting("running", "R", utc(2025, 12, 1, 10, 0), utc(2025, 12, 2, 8, 30));
  auto noEnd = meeting("no-end", "N", utc(2025, 12, 2, 8, 45));
  noEnd.participantCount = 0;
  const std::vector<MacUpcomingEvent> events = {later, tomorrow, today, running, noEnd};

  // With the flag set to true, only the "today" and "later" rows, whose IDs are in the set, show
  // the brief button.
  const Popover popover = Popover::resolve(events, permissions(Status::granted, Status::granted),
                                           {false}, now, true, {"today", "later"});
  EXPECT_EQ(popover.countText, "5 meetings");
  EXPECT_EQ(popover.emptyTitle, std::nullopt);
  ASSERT_TRUE(popover.expanded);
  ASSERT_EQ(popover.compactRows.size(), 4u);
  struct Expected {
    const char* id;
    const char* time;
    const char* metadata;
    const char* countdown;
    bool brief;
  };
  // Popover times use an unspaced en dash, unlike the agenda. They get a "Tomorrow" or weekday
  // prefix only for later local days.
  const Expected expected[] = {
      {"running", "11:00–09:30", "", "Ends in 30m", false},  // began yesterday: no day prefix
      {"today", "09:30–10:00", "zoom · 1 participant", "30m", true},
      {"no-end", "09:45", "0 participants", "45m", false},
      {"tomorrow", "Tomorrow 09:30–10:00", "8 participants · browser capture", "24h 30m", false},
      {"later", "Thu 14:00–15:00", "", "53h", true},
  };
  // Puts the expanded row first, so all five rows are checked in display order against one table.
  std::vector<Popover::Row> rows = {*popover.expanded};
  rows.insert(rows.end(), popover.compactRows.begin(), popover.compactRows.end());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(rows[i].id, e.id);
    EXPECT_EQ(rows[i].countdown, e.countdown);
    EXPECT_EQ(rows[i].metadata, e.metadata);
    EXPECT_EQ(rows[i].openBriefVisible, e.brief);
    ASSERT_TRUE(rows[i].sourceGate);
    EXPECT_EQ(rows[i].primaryAction, rows[i].sourceGate->primaryAction);
    EXPECT_EQ(rows[i].primaryTitle, rows[i].sourceGate->primaryTitle);
  }
  // The 200-character title is kept whole in the popover row.
  EXPECT_EQ(rows[1].title, std::string(200, 't'));
  EXPECT_EQ(rows[3].primaryAction, Action::startWebTabCapture("tomorrow"));
  EXPECT_EQ(rows[4].primaryAction, Action::startNativeCapture("later"));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].timeText, expected[i].time);
}

// With the brief feature off, the listed ID does not show its button. A granted notification
// permission and the opposite preference value produce an equal popover, so neither feeds into it.
TEST(MacComingUpPopoverPresentation, IgnoresPreferencesAndNotificationsAndHidesBriefsWhenOff) {
  const Date now = utc(2025, 12, 2, 8, 0);
  MacCaptureState state;
  state.upcoming.events = {meeting("a", "A", now.addingTimeInterval(600))};
  state.upcoming.f3BriefEnabled = false;
  state.upcoming.nonEmptyBriefEventIDs = {"a"};
  const Popover base = Popover::resolve(state, {true}, now);
  EXPECT_FALSE(base.expanded->openBriefVisible);
  EXPECT_EQ(base.countText, "1 meeting");
  MacCaptureState other = state;
  other.permissions.notifications = Status::granted;
  EXPECT_EQ(Popover::resolve(other, {false}, now), base);
}

// The prefix follows the local calendar day, not elapsed hours. Two minutes across local midnight
// give "Tomorrow", and a start on the same local day gets no prefix although the UTC dates differ.
// Across the spring-forward night, Saturday 23:30 to Monday 00:15 is only 24h45m, yet it is two
// days ahead and shows a weekday.
TEST(MacComingUpPopoverPresentation, PrefixesTheLocalDayOfLaterMeetings) {
  const test::ScopedTimeZone zone(test::kBerlin);
  struct Case {
    const char* name;
    Date now;
    Date start;
    const char* time;
  };
  const Case cases[] = {
      {"near midnight", utc(2026, 1, 5, 22, 59), utc(2026, 1, 5, 23, 1), "Tomorrow 00:01"},
      {"same local day across UTC midnight", utc(2025, 12, 1, 23, 30), utc(2025, 12, 2, 20, 0),
       "21:00"},
      {"spring forward", utc(2026, 3, 28, 22, 30), utc(2026, 3, 29, 22, 15), "Mon 00:15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Popover popover =
        Popover::resolve(std::vector{meeting("a", "A", c.start)}, {}, {}, c.now, false, {});
    ASSERT_TRUE(popover.expanded);
    EXPECT_EQ(popover.expanded->timeText, c.time);
  }
}

}  // namespace
}  // namespace quorvane
