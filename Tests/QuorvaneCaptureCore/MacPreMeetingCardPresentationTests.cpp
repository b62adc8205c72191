/*
 * Checks MacPreMeetingCardPresentation::resolve, which picks one upcoming meeting from a card
 * input at a given time and builds the card's texts, actions and menu, or returns the shared
 * hidden card. Every test measures time from kNow and builds events with test::meeting. The tests
 * cover the time window, tie-breaking and dismissal, the lead text, a full card with its menu, and
 * platform naming.
 */
#include "QuorvaneCaptureCore/MacPreMeetingCardPresentation.hpp"

#include <gtest/gtest.h>

#include "QuorvaneCaptureCore/UpcomingEventFixtures.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using test::meeting;
using Card = MacPreMeetingCardPresentation;
using Action = MacPreMeetingCardAction;

// Fixed UTC instant used as now; every event time below is an offset from it.
const Date kNow = test::utc(2025, 12, 2, 8, 0);

MacPreMeetingCardInput inputWith(std::vector<MacUpcomingEvent> events) {
  MacPreMeetingCardInput input;
  input.enabled = true;
  input.events = std::move(events);
  return input;
}

// Returns only the chosen event's id, which is empty when the card is hidden.
std::optional<std::string> cardEventID(const MacPreMeetingCardInput& input) {
  return Card::resolve(input, kNow).eventID;
}

TEST(MacPreMeetingCardPresentation, PicksTheEarliestEligibleMeeting) {
  const auto at = [](double offset, std::optional<double> end = std::nullopt) {
    return meeting("m", "M", kNow.addingTimeInterval(offset),
                   end ? std::optional<Date>(kNow.addingTimeInterval(*end)) : std::nullopt);
  };
  struct Case {
    const char* name;
    MacUpcomingEvent event;
    bool shown;
  };
  // Per these rows, a meeting shows from 120 s before its start to 300 s after it, inclusive at
  // both ends. It drops out once its end is at or before now; a running meeting stays eligible.
  const Case cases[] = {
      {"120 s ahead", at(120), true},        {"121 s ahead", at(121), false},
      {"300 s after start", at(-300), true}, {"300.5 s after start", at(-300.5), false},
      {"ends now", at(-100, 0), false},      {"ended", at(-100, -10), false},
      {"running", at(-100, 600), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cardEventID(inputWith({c.event})).has_value(), c.shown);
  }

  const auto first = meeting("first", "F", kNow.addingTimeInterval(60));
  const auto second = meeting("second", "S", kNow.addingTimeInterval(60));
  const auto earlier = meeting("earlier", "E", kNow.addingTimeInterval(30));
  // Equal start times keep input order, while an earlier start wins regardless of position.
  EXPECT_EQ(cardEventID(inputWith({first, second})), "first");
  EXPECT_EQ(cardEventID(inputWith({first, earlier})), "earlier");
  MacPreMeetingCardInput dismissed = inputWith({first, second});
  dismissed.dismissedEventIDs = {"first"};
  EXPECT_EQ(cardEventID(dismissed), "second");
  dismissed.dismissedEventIDs = {"first", "second"};
  // Once every eligible meeting is dismissed, the result equals the hidden card exactly.
  EXPECT_EQ(Card::resolve(dismissed, kNow), Card::hidden());
}

TEST(MacPreMeetingCardPresentation, StaysHiddenWhenOffOrRecording) {
  MacPreMeetingCardInput input = inputWith({meeting("a", "A", kNow.addingTimeInterval(60))});
  input.enabled = false;
  EXPECT_EQ(Card::resolve(input, kNow), Card::hidden());
  input.enabled = true;
  input.recording = true;
  EXPECT_EQ(Card::resolve(input, kNow), Card::hidden());
  // An empty event list also gives the hidden card.
  EXPECT_EQ(Card::resolve(inputWith({}), kNow), Card::hidden());
  EXPECT_FALSE(Card::hidden().isVisible);
  EXPECT_EQ(Card::hidden().accessibilityLabel, "No meeting starting");
  // hidden returns the same object on every call, so its address is stable.
  EXPECT_EQ(&Card::hidden(), &Card::hidden());
}

TEST(MacPreMeetingCardPresentation, WritesTheLeadText) {
  struct Case {
    double ahead;
    const char* lead;
  };
  // More than 30 s ahead reads "in Nm" (31 s gives 1m, 100 s gives 2m). From 30 s ahead to under
  // 60 s after the start it reads "starting now". After that it counts whole elapsed minutes
  // rounded down (299 s gives 4m).
  const Case cases[] = {
      {31, "in 1m"},
      {100, "in 2m"},
      {30, "starting now"},
      {-59, "starting now"},
      {-60, "started 1m ago"},
      {-299, "started 4m ago"},
      {-300, "started 5m ago"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ahead);
    const Card card =
        Card::resolve(inputWith({meeting("a", "A", kNow.addingTimeInterval(c.ahead))}), kNow);
    // Compares only the text before the first " · " separator; the rest holds times and platform.
    EXPECT_EQ(card.subtitle.substr(0, card.subtitle.find(" · ")), c.lead);
  }
}

TEST(MacPreMeetingCardPresentation, BuildsTextsMenuAndActionsForTheMeetingsId) {
  // Times display in local time, so the zone is pinned to Berlin. 08:01:40 UTC then shows as
  // 09:01, and 100 s ahead reads "in 2m".
  const test::ScopedTimeZone zone(test::kBerlin);
  auto design = meeting("evt-1", "Design review", test::utc(2025, 12, 2, 8, 1, 40),
                        test::utc(2025, 12, 2, 8, 30));
  design.platform = "zoom";
  design.joinURL = URL::fromString("https://zoom.example/j/1");
  MacPreMeetingCardInput input = inputWith({design});
  input.briefEventIDs = {"evt-1"};

  const Card card = Card::resolve(input, kNow);
  EXPECT_TRUE(card.isVisible);
  EXPECT_EQ(card.eventID, "evt-1");
  EXPECT_EQ(card.title, "Design review");
  EXPECT_EQ(card.subtitle, "in 2m · 09:01–09:30 · Zoom");
  EXPECT_EQ(card.primaryTitle, "Start recording");
  EXPECT_EQ(card.primaryAction, Action::record("evt-1"));
  EXPECT_EQ(card.dismissAction, Action::dismiss("evt-1"));
  EXPECT_EQ(card.accessibilityLabel, "Design review, in 2m · 09:01–09:30 · Zoom. Start recording.");
  const std::vector<Card::MenuItem> menu = {
      {"join-and-record", "Join and record", Action::joinAndRecord("evt-1")},
      {"join", "Join without recording", Action::join("evt-1")},
      {"brief", "Open brief", Action::openBrief("evt-1")},
      {"meeting", "Open meeting note", Action::openMeeting("evt-1")},
      {"settings", "Settings\u2026", Action::settings()}};
  EXPECT_EQ(card.menuItems, menu);

  // The rebuilt input has no brief IDs and the event has no join URL, so the brief and both join
  // entries go, leaving only the meeting note and settings. Without an end only the start time
  // shows, and "BROWSER" adds no platform label.
  design.joinURL.reset();
  design.endsAt.reset();
  design.platform = "BROWSER";
  const Card bare = Card::resolve(inputWith({design}), kNow);
  EXPECT_EQ(bare.subtitle, "in 2m · 09:01");
  EXPECT_EQ(bare.menuItems, std::vector<Card::MenuItem>(menu.end() - 2, menu.end()));
}

TEST(MacPreMeetingCardPresentation, NamesThePlatform) {
  struct Case {
    std::optional<std::string> platform;
    std::optional<std::string> label;
  };
  // Known names match regardless of case, with "-" and "_" accepted as separators. "BROWSER",
  // empty and absent give no label. Other names come back lowercased with their spaces kept.
  const Case cases[] = {
      {"Google-Meet", "Google Meet"},
      {"GOOGLE_MEET", "Google Meet"},
      {"meet", "Google Meet"},
      {"ZOOM", "Zoom"},
      {"Teams", "Teams"},
      {"BROWSER", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"MS Teams", "ms teams"},
      {"Webex", "webex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform.value_or("(absent)"));
    auto event = meeting("a", "A", kNow);
    event.platform = c.platform;
    EXPECT_EQ(Card::platformLabel(event), c.label);
  }
}

}  // namespace
}  // namespace quorvane
