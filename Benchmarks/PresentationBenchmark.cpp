// One full render's worth of presentation work: every presentation resolved once from a capture
// state with 50 upcoming meetings, 20 recent shares and an upload card, as the coordinator does up
// to 20 times a second while the level pump runs. Run for a recording and for an idle state, where
// the menu-bar title sorts the meetings and truncates their titles. The figure is
// "percent_of_tick": the time of one full resolve as a percentage of the 50 ms level-pump tick (the
// target is <= 1). Building the inputs is the coordinator's work and stays out of the timing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "QuorvaneCaptureCore/MacCapturePresentation.hpp"
#include "QuorvaneCaptureCore/MacPreMeetingCardPresentation.hpp"
#include "QuorvaneCaptureCore/MacRecentSharePresentation.hpp"
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"
#include "QuorvaneCaptureCore/MenuBarState.hpp"
#include "QuorvaneCaptureCore/PreMeetingBriefModel.hpp"
#include "QuorvaneCaptureCore/RecordingHUDModel.hpp"
#include "QuorvaneCaptureCore/UploadRecapModel.hpp"

namespace {

using namespace quorvane;

// Worked example: one resolve taking 0.5 ms gives 0.0005 / 0.050 * 100 = 1, exactly the
// percent_of_tick target.
constexpr double kTickSeconds = 0.050;

// Holds the inputs for every presenter, built once before timing starts. The fixed `now` keeps
// event offsets and share ages the same on every run.
struct Snapshot {
  MacCaptureState state;
  std::vector<MacRecentShare> shares;
  MacUploadCardSnapshot upload;
  MacPreMeetingBriefInput brief;
  RecordingHUDSnapshot hud;
  MacPreMeetingCardInput card;
  Date now = Date::fromUnixTime(1764662400);  // 2025-12-02T08:00:00Z
};

Snapshot makeSnapshot(MacCaptureState::Phase phase) {
  Snapshot s;
  s.state.schemaVersion = 1;
  s.state.compatibilityConditions.signedIn = true;
  s.state.phase = phase;
  s.state.title = "Quarterly planning with the product and design teams";
  // Only the recording case gets a Recording value. The idle case leaves it empty, so the two runs
  // differ here as well as in phase.
  if (phase == MacCaptureState::Phase::recording) {
    s.state.recording = MacCaptureState::Recording{};
    s.state.recording->elapsedMS = 1234000;
  }
  s.state.permissions.microphone = MacPermissionStatus::granted;
  s.state.permissions.systemAudio = MacPermissionStatus::granted;
  s.state.upcoming.f3BriefEnabled = true;
  // The moduli spread the events over seven series, two platforms, both URL kinds and participant
  // counts from 0 to 8, so the presenters meet mixed inputs.
  for (int i = 0; i < 50; ++i) {
    MacUpcomingEvent event;
    event.id = "evt-" + std::to_string(i);
    event.calendarID = "primary";
    event.eventID = "google-calendar-event-" + std::to_string(i);
    event.seriesKey = "series-" + std::to_string(i % 7);
    event.title = "Weekly sync of the platform team, occurrence " + std::to_string(i);
    // Events start 30 minutes before now and then every 45 minutes. Event 0 runs from -1800 s to
    // exactly now, event 1 starts 900 s ahead, and event 49 starts 130500 s ahead.
    event.startsAt = s.now.addingTimeInterval(-1800 + i * 2700.0);
    event.endsAt = event.startsAt.addingTimeInterval(1800);
    event.participantCount = i % 9;
    event.platform = i % 3 == 0 ? "google_meet" : "zoom";
    event.meetingURLKind = i % 5 == 0 ? MacMeetingURLKind::browser : MacMeetingURLKind::nativeApp;
    event.linkedMeetingID = "meeting-" + std::to_string(i);
    event.joinURL = URL::fromString("https://meet.example.com/abc-defg-hij");
    // Ids evt-0, evt-4, …, evt-48 get a non-empty brief, which is 13 of the 50.
    if (i % 4 == 0) s.state.upcoming.nonEmptyBriefEventIDs.insert(event.id);
    s.state.upcoming.events.push_back(std::move(event));
  }
  // The 20 shares are aged from 0 s to 95000 s in steps of 5000 s.
  for (int i = 0; i < 20; ++i) {
    s.shares.push_back({"artifact-" + std::to_string(i),
                        "Shared notes from the design review " + std::to_string(i),
                        s.now.addingTimeInterval(-i * 5000.0)});
  }
  // The phase is uploading, so the upload card presenter gets an in-progress upload to resolve.
  s.upload = {"3f1c2a9e-0000-4000-8000-000000000001",
              "Design review",
              3725.5,
              MacUploadPhase::uploading,
              0.42,
              "/home/user/.local/share/Quorvane/Captures/3F1C2A9E.wav",
              false};
  s.brief.capabilityEnabled = true;
  // The brief is built on event 0, the one whose end equals now.
  s.brief.event = s.state.upcoming.events.front();
  s.brief.lastTime = MacPreMeetingBriefInput::LastTime{
      "m-1", std::nullopt, std::nullopt, "We agreed to ship v2.", "Last summary", "Weekly sync"};
  s.brief.openActions = {{"a1", "Write the migration plan", "Ann", "Fri", "Actions", "Series"},
                         {"a2", "Review the budget", std::nullopt, "Mon", "Actions", "Series"}};
  s.brief.agenda =
      MacPreMeetingBriefInput::Agenda{"Roadmap, hiring, budget", "Calendar", "This meeting"};
  s.hud.meetingTitle = s.state.title;
  s.hud.elapsedSeconds = 1234;
  s.hud.sources = {{RecordingHUDSourceKind::microphone, RecordingHUDSourceState::active()},
                   {RecordingHUDSourceKind::systemAudio, RecordingHUDSourceState::silent()}};
  s.hud.audioLevel = 0.3;
  s.card.enabled = true;
  // The card reuses the state's events and brief ids, so the card and the menu-bar presenters see
  // the same meetings.
  s.card.events = s.state.upcoming.events;
  s.card.briefEventIDs = s.state.upcoming.nonEmptyBriefEventIDs;
  return s;
}

// Capture is resolved first because the menu-bar presenter takes its conditions. Every result goes
// through DoNotOptimize so the compiler cannot drop any presenter's work as unused.
void resolveEverything(const Snapshot& s) {
  const Calendar calendar = Calendar::current();  // once per render, as the coordinator does
  const MacUpcomingPreferences preferences{true};
  const auto capture = MacCapturePresentation::resolve(s.state);
  benchmark::DoNotOptimize(MenuBarPresentation::resolve(capture.conditions));
  benchmark::DoNotOptimize(MacMenuBarUpcomingPresentation::resolve(s.state, preferences, s.now));
  benchmark::DoNotOptimize(MacMenuAgendaPresentation::resolve(
      s.state.upcoming.events, s.now, calendar, MacMenuBarUpcomingPresentation::menuAgendaLimit,
      MacMenuBarUpcomingPresentation::menuAgendaLookAhead));
  benchmark::DoNotOptimize(MacRecentSharesPresentation::resolve(s.shares, s.now));
  benchmark::DoNotOptimize(
      MacComingUpPopoverPresentation::resolve(s.state, preferences, s.now, calendar));
  benchmark::DoNotOptimize(MacPreMeetingCardPresentation::resolve(s.card, s.now, calendar));
  benchmark::DoNotOptimize(MacPreMeetingBriefPresentation::resolve(s.brief, calendar));
  benchmark::DoNotOptimize(MacPreMeetingBriefNotificationPlan::resolve(
      s.brief, true, MacPermissionStatus::granted, s.now, true));
  benchmark::DoNotOptimize(RecordingHUDPresentation::resolve(s.hud));
  benchmark::DoNotOptimize(MacUploadCardPresentation::resolve(s.upload));
  // Capture is only read as an input above, so it is passed here too so that its resolve still
  // counts as used.
  benchmark::DoNotOptimize(capture);
}

// The clock brackets the whole loop rather than each pass, so loop overhead is included. Dividing
// by iterations gives the mean per resolve. The snapshot is built before `start`, which keeps its
// cost out of the figure.
void BM_ResolveEveryPresentation(benchmark::State& state, MacCaptureState::Phase phase) {
  const Snapshot snapshot = makeSnapshot(phase);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) resolveEverything(snapshot);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["percent_of_tick"] =
      seconds / static_cast<double>(state.iterations()) / kTickSeconds * 100;
}
// One registration per phase. BENCHMARK_CAPTURE passes the phase as the extra argument and appends
// the case name to the benchmark's name.
BENCHMARK_CAPTURE(BM_ResolveEveryPresentation, recording, MacCaptureState::Phase::recording);
BENCHMARK_CAPTURE(BM_ResolveEveryPresentation, idle, MacCaptureState::Phase::idle);

}  // namespace

// The stock main runs both cases under whatever command-line flags it is given.
BENCHMARK_MAIN();
