/*
 * Checks three parts of the pre-meeting brief model: whether an input counts as having content,
 * how `Brief::resolve` turns an input into ordered blocks, titles, actions and an accessibility
 * label, and how `Plan::resolve` decides whether to schedule a notification and what it says.
 * Small builders (`action`, `lastTime`, `briefWith`, `completeBrief`) fill in fixed source and
 * scope labels, so expected blocks can be written out literally. Scheduling cases all measure from
 * the fixed instant `kNow`. The time-zone test pins a zone so the formatted start time is the same
 * on every machine. The suppression table is ordered so each row shows one reason winning over the
 * reasons after it.
 */
#include "QuorvaneCaptureCore/PreMeetingBriefModel.hpp"

#include <gtest/gtest.h>

#include "QuorvaneCaptureCore/UpcomingEventFixtures.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using Input = MacPreMeetingBriefInput;
using Block = MacPreMeetingBriefBlock;
using Brief = MacPreMeetingBriefPresentation;
using Action = MacPreMeetingBriefAction;
using Plan = MacPreMeetingBriefNotificationPlan;
using Reason = MacPreMeetingBriefNotificationSuppressionReason;

// Fixed "current" instant for every scheduling case; `completeBrief` places the meeting start at
// an offset from it.
const Date kNow = test::utc(2025, 12, 2, 8, 0);

// The scope is always "Series", which is why the open-actions block expects that scope label. The
// source defaults to "Actions" and is overridden where a test must tell which action's source
// labels the block.
Input::OpenAction action(std::string id, std::string text, std::string source = "Actions") {
  Input::OpenAction a;
  a.id = std::move(id);
  a.text = std::move(text);
  a.sourceLabel = std::move(source);
  a.scopeLabel = "Series";
  return a;
}

// Fixed meeting ID and labels; the expected last-time block copies "Last summary" and "Weekly"
// from here.
Input::LastTime lastTime(std::string excerpt) {
  Input::LastTime last;
  last.meetingID = "m-0";
  last.excerpt = std::move(excerpt);
  last.sourceLabel = "Last summary";
  last.scopeLabel = "Weekly";
  return last;
}

// Turns the capability on, so visibility then depends only on content. A given agenda gets the
// labels "Calendar notes" and "This meeting"; `nullopt` leaves the agenda absent.
Input briefWith(std::optional<Input::LastTime> last, std::vector<Input::OpenAction> actions,
                std::optional<std::string> agenda) {
  Input input;
  input.capabilityEnabled = true;
  input.lastTime = std::move(last);
  input.openActions = std::move(actions);
  if (agenda) input.agenda = Input::Agenda{*agenda, "Calendar notes", "This meeting"};
  return input;
}

// Reduces a brief to its block kinds, so tests can assert block order without comparing every
// field.
std::vector<Block::Kind> kindsOf(const Brief& brief) {
  std::vector<Block::Kind> kinds;
  for (const auto& block : brief.blocks) kinds.push_back(block.kind);
  return kinds;
}

TEST(MacPreMeetingBriefInput, HasContentOnlyWithSomethingNotBlank) {
  struct Case {
    const char* name;
    Input input;
    bool content;
  };
  // Every field has content but the capability is off, so a hidden result shows that the
  // capability check overrides content.
  Input off = briefWith(lastTime("x"), {action("1", "a")}, "agenda");
  off.capabilityEnabled = false;
  // Spaces, tabs, newlines, no-break, ideographic and line-separator spaces all count as blank,
  // but a zero-width space counts as content. One non-blank action among blank ones is enough for
  // a brief to show.
  const Case cases[] = {
      {"capability off", off, false},
      {"all blank", briefWith(lastTime(" \t\n"), {action("1", "\n")}, "  "), false},
      {"no-break and ideographic spaces", briefWith(std::nullopt, {}, "\u00a0\u3000\u2028"), false},
      {"zero-width space is content", briefWith(std::nullopt, {}, "\u200b"), true},
      {"excerpt", briefWith(lastTime("x"), {}, std::nullopt), true},
      {"one action", briefWith(std::nullopt, {action("1", " "), action("2", "b")}, std::nullopt),
       true},
      {"agenda", briefWith(std::nullopt, {}, "Plan"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.input.hasContent(), c.content);
    // Whether the resolved brief is visible must follow `hasContent` in every case.
    EXPECT_EQ(Brief::resolve(c.input).isVisible, c.content);
  }
  // A disabled capability must give exactly the `hidden()` value, not just `isVisible == false`.
  EXPECT_EQ(Brief::resolve(off), Brief::hidden());
  EXPECT_EQ(Brief::hidden().accessibilityLabel, "No pre-meeting brief");
}

TEST(MacPreMeetingBriefPresentation, BuildsBlocksInOrderWithUntrimmedTexts) {
  EXPECT_EQ(kindsOf(Brief::resolve(briefWith(std::nullopt, {}, "Plan"))),
            (std::vector{Block::Kind::header, Block::Kind::agenda}));

  // Three owner/due combinations check item details: owner alone gives "Ann", both give "Ann ·
  // Fri", due alone gives "Fri", and neither gives no detail.
  Input::OpenAction owned = action("2", "A", "S2");
  owned.ownerLabel = "Ann";
  Input::OpenAction both = action("3", "B", "S3");
  both.ownerLabel = "Ann";
  both.dueLabel = "Fri";
  Input::OpenAction due = action("4", "C", "S4");
  due.dueLabel = "Fri";
  // Action "1" has blank text and must be dropped from the items. The block's source label is then
  // "S2", taken from the first kept action, not "Actions". The excerpt and agenda texts keep their
  // surrounding whitespace.
  const Brief brief = Brief::resolve(briefWith(
      lastTime("  x \n"), {action("1", " "), owned, both, due, action("5", "D")}, " Plan "));
  ASSERT_EQ(kindsOf(brief), (std::vector{Block::Kind::header, Block::Kind::lastTime,
                                         Block::Kind::openActions, Block::Kind::agenda}));
  // Block fields in order: kind, heading, body, items, source label, scope label.
  EXPECT_EQ(brief.blocks[1],
            (Block{Block::Kind::lastTime, "LAST TIME", "  x \n", {}, "Last summary", "Weekly"}));
  const std::vector<Block::Item> items = {
      {"2", "A", "Ann"}, {"3", "B", "Ann · Fri"}, {"4", "C", "Fri"}, {"5", "D", std::nullopt}};
  EXPECT_EQ(brief.blocks[2],
            (Block{Block::Kind::openActions, "OPEN ACTIONS", std::nullopt, items, "S2", "Series"}));
  EXPECT_EQ(brief.blocks[3],
            (Block{Block::Kind::agenda, "AGENDA", " Plan ", {}, "Calendar notes", "This meeting"}));
}

TEST(MacPreMeetingBriefPresentation, DescribesTheMeetingOrItsAbsence) {
  // With no event, the brief uses a generic title and subtitle, a header scoped to "This meeting
  // series", and actions that carry no event ID.
  const Brief anonymous = Brief::resolve(briefWith(std::nullopt, {}, "Plan"));
  EXPECT_EQ(anonymous.title, "Meeting brief");
  EXPECT_EQ(anonymous.subtitle, "Brief from Quorvane context");
  EXPECT_EQ(anonymous.blocks[0], (Block{Block::Kind::header,
                                        "Meeting brief",
                                        std::nullopt,
                                        {},
                                        "Calendar",
                                        "This meeting series"}));
  EXPECT_EQ(anonymous.actions,
            (std::vector{Action::capture(std::nullopt), Action::openBrief(std::nullopt),
                         Action::later(std::nullopt)}));
  EXPECT_EQ(anonymous.accessibilityLabel,
            "Meeting brief. Brief from Quorvane context. Pre-meeting brief.");

  // Pins the process time zone. The event starts at 13:05 UTC and the brief is expected to show
  // 14:05, so start times are formatted in local time.
  const test::ScopedTimeZone zone(test::kBerlin);
  Input input = briefWith(std::nullopt, {}, "Plan");
  input.event = test::meeting("evt-1", "Weekly sync", test::utc(2025, 12, 2, 13, 5));
  input.event->platform = "zoom";
  input.event->meetingURLKind = MacMeetingURLKind::browser;
  input.event->seriesKey = "weekly-sync";
  const Brief brief = Brief::resolve(input);
  EXPECT_EQ(brief.title, "Weekly sync");
  // The header body joins time, platform and "browser capture" with " · ". The subtitle has only
  // time and platform.
  EXPECT_EQ(brief.blocks[0].body, "14:05 · zoom · browser capture");
  EXPECT_EQ(brief.blocks[0].scopeLabel, "Series: weekly-sync");
  EXPECT_EQ(brief.subtitle, "14:05 · zoom");
  EXPECT_EQ(brief.accessibilityLabel, "Weekly sync. 14:05 · zoom. Pre-meeting brief.");
  EXPECT_EQ(brief.actions, (std::vector{Action::capture("evt-1"), Action::openBrief("evt-1"),
                                        Action::later("evt-1")}));

  // An empty platform and series key with a native-app URL shrink the header body to the time
  // alone and make the scope fall back. The subtitle still adds the separator before the empty
  // platform, giving "14:05 · ".
  input.event->platform = "";
  input.event->meetingURLKind = MacMeetingURLKind::nativeApp;
  input.event->seriesKey = "";
  const Brief plain = Brief::resolve(input);
  EXPECT_EQ(plain.blocks[0].body, "14:05");
  EXPECT_EQ(plain.blocks[0].scopeLabel, "This meeting series");
  EXPECT_EQ(plain.subtitle, "14:05 · ");
}

// A brief with all three kinds of content and an event starting `startsIn` seconds after `kNow`.
// Its calendar and event IDs feed the notification identifier.
Input completeBrief(double startsIn) {
  Input input = briefWith(lastTime("Shipped v2"),
                          {action("1", "a"), action("2", "b"), action("3", "c")}, "Plan");
  input.event = test::meeting("evt-1", "Weekly sync", kNow.addingTimeInterval(startsIn));
  input.event->calendarID = "primary";
  input.event->eventID = "abc123";
  return input;
}

TEST(MacPreMeetingBriefNotificationPlan, GivesTheFirstReasonThatApplies) {
  struct Case {
    const char* name;
    Input input;
    bool server;
    MacPermissionStatus permission;
    bool card;
    std::optional<Reason> reason;
  };
  // A default input has the capability off and no content; expecting `capabilityDisabled` shows
  // that reason is checked before `emptyBrief`.
  Input offAndEmpty;
  Input noEvent = completeBrief(600);
  noEvent.event.reset();
  const auto granted = MacPermissionStatus::granted;
  // Rows run in precedence order: card, capability, content, server preference, permission, event,
  // timing. A notification fires 60 s before the start, so a 60 s lead fires exactly at `kNow` and
  // counts as too late, while 61 s fires one second ahead and is scheduled.
  const Case cases[] = {
      {"card in use", completeBrief(600), true, granted, true, Reason::supersededByCard},
      {"capability before content", offAndEmpty, true, granted, false, Reason::capabilityDisabled},
      {"empty", briefWith(std::nullopt, {}, " "), true, granted, false, Reason::emptyBrief},
      {"preference before permission", completeBrief(600), false, MacPermissionStatus::denied,
       false, Reason::serverPreferenceDisabled},
      {"not determined", completeBrief(600), true, MacPermissionStatus::notDetermined, false,
       Reason::notificationPermissionNotGranted},
      {"unknown", completeBrief(600), true, MacPermissionStatus::unknown, false,
       Reason::notificationPermissionNotGranted},
      {"no event", noEvent, true, granted, false, Reason::noEvent},
      {"fires exactly now", completeBrief(60), true, granted, false, Reason::tooLate},
      {"fires in a second", completeBrief(61), true, granted, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Plan plan = Plan::resolve(c.input, c.server, c.permission, kNow, c.card);
    EXPECT_EQ(plan.suppressionReason, c.reason);
    EXPECT_EQ(plan.shouldSchedule, !c.reason);
    // A suppressed plan must equal a default `Plan` with only the reason set, so no identifier,
    // date, text or action is filled in.
    if (c.reason) {
      Plan suppressed;
      suppressed.suppressionReason = c.reason;
      EXPECT_EQ(plan, suppressed);
    }
  }
}

TEST(MacPreMeetingBriefNotificationPlan, SchedulesOneMinuteBeforeTheStart) {
  const Plan plan =
      Plan::resolve(completeBrief(61), true, MacPermissionStatus::granted, kNow, false);
  // The identifier is built from calendar ID "primary" and event ID "abc123". The fire date is the
  // 61 s start minus 60 s, which is `kNow` + 1.
  EXPECT_EQ(plan.identifier, "quorvane.premeeting.primary.abc123");
  EXPECT_EQ(plan.fireDate, kNow.addingTimeInterval(1));
  EXPECT_EQ(plan.title, "Prepare for Weekly sync");
  // A non-blank last-time excerpt is used as the body ahead of actions and agenda.
  EXPECT_EQ(plan.body, "Shipped v2");
  EXPECT_EQ(plan.actions, (std::vector{Action::capture("evt-1"), Action::openBrief("evt-1"),
                                       Action::later("evt-1")}));

  struct Case {
    const char* name;
    std::optional<Input::LastTime> last;
    std::vector<Input::OpenAction> actions;
    std::optional<std::string> agenda;
    const char* body;
  };
  // A blank excerpt falls through to a count of non-blank actions: three given with one blank
  // gives "2 open actions", and one action gives the singular form. With no excerpt and no
  // actions, the agenda text is the body, untrimmed.
  const Case cases[] = {
      {"blank excerpt, two actions",
       lastTime(" "),
       {action("1", "a"), action("2", " "), action("3", "c")},
       "Plan",
       "2 open actions"},
      {"one action", std::nullopt, {action("1", "a")}, std::nullopt, "1 open action"},
      {"agenda only, untrimmed", std::nullopt, {}, " Plan \n", " Plan \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input input = completeBrief(600);
    input.lastTime = c.last;
    input.openActions = c.actions;
    input.agenda = c.agenda ? std::optional(Input::Agenda{*c.agenda, "s", "s"}) : std::nullopt;
    EXPECT_EQ(Plan::resolve(input, true, MacPermissionStatus::granted, kNow, false).body, c.body);
  }
}

TEST(MacPreMeetingBriefNotificationSuppressionReason, RawValuesAreTheCaseNames) {
  const char* names[] = {"capabilityDisabled",
                         "emptyBrief",
                         "serverPreferenceDisabled",
                         "notificationPermissionNotGranted",
                         "noEvent",
                         "tooLate",
                         "supersededByCard"};
  // Compares names index by index, so the test fails if the order of the array changes.
  for (std::size_t i = 0; i < kAllMacPreMeetingBriefNotificationSuppressionReasons.size(); ++i) {
    EXPECT_EQ(rawValue(kAllMacPreMeetingBriefNotificationSuppressionReasons[i]), names[i]);
  }
}

}  // namespace
}  // namespace quorvane
