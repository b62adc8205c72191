/*
 * Checks the raw string conversions of the Mac capture enums and that MacCaptureState equality
 * takes in its fields. The first test round-trips every phase, permission status and meeting URL
 * kind through rawValue. It also runs one string table against all six parsers at once, so each
 * row states exactly which enums accept that string. The second test builds one populated state,
 * changes one field per case and expects inequality; a separate check shows the brief event IDs
 * compare without regard to order.
 */
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quorvane {
namespace {

using State = MacCaptureState;

TEST(MacCaptureState, RawValuesMatchExactlyOrNotAtAll) {
  using Phase = State::Phase;
  // Thirteen phases, from idle to discarded. Adding or reordering a phase means updating these
  // bounds.
  ASSERT_EQ(State::kAllPhases.size(), 13u);
  EXPECT_EQ(State::kAllPhases.front(), Phase::idle);
  EXPECT_EQ(State::kAllPhases.back(), Phase::discarded);
  for (const Phase phase : State::kAllPhases) {
    EXPECT_EQ(State::phaseFromRaw(rawValue(phase)), phase) << rawValue(phase);
  }
  EXPECT_EQ(rawValue(Phase::uploadQueued), "uploadQueued");

  struct Case {
    const char* raw;
    bool phase;
    bool sourceStatus;
    bool browserTabStatus;
    bool permission;
    bool urlKind;
    bool capturePath;
  };
  // Each bool column says whether that parser accepts the string. Strings shared between enums
  // must parse in each: "capturing" for source and browser tab status, "unknown" for permission
  // and URL kind. Spellings with changed case, hyphens, padding or shortened forms parse in none.
  const Case cases[] = {
      {"uploadQueued", true, false, false, false, false, false},
      {"UploadQueued", false, false, false, false, false, false},
      {"upload-queued", false, false, false, false, false, false},
      {" uploadQueued", false, false, false, false, false, false},
      {"uploadQueued ", false, false, false, false, false, false},
      {"", false, false, false, false, false, false},
      {"lost", false, true, false, false, false, false},
      {"required", false, false, true, false, false, false},
      {"capturing", false, true, true, false, false, false},
      {"notDetermined", false, false, false, true, false, false},
      {"NotDetermined", false, false, false, false, false, false},
      {"not-determined", false, false, false, false, false, false},
      {"unknown", false, false, false, true, true, false},
      {"nativeApp", false, false, false, false, true, false},
      {"native-app", false, false, false, false, false, false},
      {"native", false, false, false, false, false, false},
      {"webTab", false, false, false, false, false, true},
      {"web-tab", false, false, false, false, false, false},
      {"nativeProcess", false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(State::phaseFromRaw(c.raw).has_value(), c.phase);
    EXPECT_EQ(State::sourceStatusFromRaw(c.raw).has_value(), c.sourceStatus);
    EXPECT_EQ(State::browserTabStatusFromRaw(c.raw).has_value(), c.browserTabStatus);
    EXPECT_EQ(macPermissionStatusFromRaw(c.raw).has_value(), c.permission);
    EXPECT_EQ(macMeetingURLKindFromRaw(c.raw).has_value(), c.urlKind);
    EXPECT_EQ(macResolvedCapturePathFromRaw(c.raw).has_value(), c.capturePath);
  }
  for (const MacPermissionStatus status : kAllMacPermissionStatuses) {
    EXPECT_EQ(macPermissionStatusFromRaw(rawValue(status)), status);
    // isGranted holds for the granted status and no other.
    EXPECT_EQ(isGranted(status), status == MacPermissionStatus::granted);
  }
  for (const MacMeetingURLKind kind : kAllMacMeetingURLKinds) {
    EXPECT_EQ(macMeetingURLKindFromRaw(rawValue(kind)), kind);
  }
  EXPECT_EQ(State::sourceStatusFromRaw("lost"), State::SourceStatus::lost);
  EXPECT_EQ(macResolvedCapturePathFromRaw("webTab"), MacResolvedCapturePath::webTab);
}

// Events differ only in id and the derived eventID, so any inequality comes from the field a case
// changes.
MacUpcomingEvent event(const std::string& id) {
  MacUpcomingEvent e;
  e.id = id;
  e.calendarID = "primary";
  e.eventID = "evt-" + id;
  e.seriesKey = "series";
  e.title = "Standup";
  e.startsAt = Date(736000000);
  return e;
}

// Fills enough fields for every case below to have something to change: two events, brief IDs, two
// marks and a recording.
State populated() {
  State s;
  s.schemaVersion = 1;
  s.upcoming.status = "ok";
  s.upcoming.events = {event("a"), event("b")};
  s.upcoming.nonEmptyBriefEventIDs = {"a", "b"};
  s.marks = {{"m1", 1000, std::nullopt}, {"m2", 2000, "intro"}};
  s.recording =
      State::Recording{Date(736000000), std::nullopt, 3000, std::nullopt, 0.25, std::nullopt};
  return s;
}

TEST(MacCaptureState, EveryFieldTakesPartInEquality) {
  // Brief event IDs in reverse order still compare equal. Marks and events, by contrast, are
  // order-sensitive in the cases below.
  State reordered = populated();
  reordered.upcoming.nonEmptyBriefEventIDs = {"b", "a"};
  EXPECT_EQ(reordered, populated());

  struct Case {
    const char* name;
    std::function<void(State&)> change;
  };
  // Several cases set an optional to an empty or default value: an empty title, a zero HUD frame,
  // or endsAt equal to startsAt. These must still differ from leaving the optional absent.
  const Case cases[] = {
      {"level", [](State& s) { s.recording->level = 0.5; }},
      {"settings open", [](State& s) { s.ui.settingsOpen = true; }},
      {"marks order", [](State& s) { std::swap(s.marks[0], s.marks[1]); }},
      {"events order", [](State& s) { std::swap(s.upcoming.events[0], s.upcoming.events[1]); }},
      {"empty title present", [](State& s) { s.title = ""; }},
      {"zero hud frame present", [](State& s) { s.ui.hudFrame = State::Rect{}; }},
      {"uploads pending", [](State& s) { s.compatibilityConditions.uploadsPending = 1; }},
      {"permission", [](State& s) { s.permissions.notifications = MacPermissionStatus::denied; }},
      {"event title", [](State& s) { s.upcoming.events[0].title = "Retro"; }},
      {"event end equal to start",
       [](State& s) { s.upcoming.events[0].endsAt = s.upcoming.events[0].startsAt; }},
      {"event join URL",
       [](State& s) { s.upcoming.events[0].joinURL = URL::fromString("https://meet.example/x"); }},
      {"browser tab",
       [](State& s) { s.actualSources.browserTab = State::BrowserTabStatus::required; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh populated state for each case keeps changes from building up across cases.
    State changed = populated();
    c.change(changed);
    EXPECT_NE(changed, populated());
  }
}

}  // namespace
}  // namespace quorvane
