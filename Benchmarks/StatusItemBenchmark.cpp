// One native-state render's worth of menu-bar drawing: the status item rendered with a 12-row
// agenda, 5 recent shares and the recording glyph at 2x (bitmap, label and the whole menu rebuilt),
// plus one render and sizing of the coming-up popover, as the coordinator does at every change of
// the capture state (about 20 times a second while the level pump runs). The figure is
// "percent_of_tick": the time of one such render as a percentage of the 50 ms level-pump tick (the
// floor is <= 2, the aim <= 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"
#include "QuorvaneApp/MenuBar/StatusItemController.hpp"

namespace {

using namespace quorvane;

constexpr double kTickSeconds = 0.050;

MacMenuAgendaPresentation agenda() {
  MacMenuAgendaPresentation result;
  for (int day = 0; day < 2; ++day) {
    MacMenuAgendaPresentation::Section section{
        "day-" + std::to_string(day), day == 0 ? "Today" : "Tomorrow", {}};
    for (int i = 0; i < 6; ++i) {
      const std::string id = "evt-" + std::to_string(day * 6 + i);
      section.rows.emplace_back(id, "Weekly sync of the platform team " + std::to_string(i),
                                "Weekly sync of the platform team, occurrence " + id, "09:30–10:00",
                                "meeting-" + id);
    }
    result.sections.push_back(std::move(section));
  }
  return result;
}

MacRecentSharesPresentation shares() {
  MacRecentSharesPresentation result;
  for (int i = 0; i < 5; ++i) {
    result.rows.push_back({"artifact-" + std::to_string(i),
                           "Shared notes from the design review " + std::to_string(i),
                           std::to_string(i + 1) + "h ago"});
  }
  return result;
}

MacComingUpPopoverPresentation popoverPresentation() {
  MacComingUpPopoverPresentation presentation;
  presentation.header = "Coming up";
  presentation.countText = "5 today";
  const auto row = [](const std::string& id) {
    MacComingUpPopoverPresentation::Row r;
    r.id = id;
    r.timeText = "09:30";
    r.title = "Weekly sync of the platform team";
    r.metadata = "Zoom · 6 people";
    r.countdown = "in 25 min";
    r.primaryAction = MacPopoverAction::startNativeCapture(id);
    r.primaryTitle = "Record";
    return r;
  };
  presentation.expanded = row("evt-0");
  presentation.expanded->sourceGate = MacSourceGatePresentation{
      {{MacSourceChipPresentation::Kind::microphone, "Microphone", true, true, std::nullopt},
       {MacSourceChipPresentation::Kind::systemAudio, "System audio", true, false, std::nullopt}},
      MacPopoverAction::openSystemAudioPermission(),
      "Allow system audio",
      "Records both sides."};
  presentation.expanded->openBriefVisible = true;
  for (int i = 1; i <= 4; ++i) presentation.compactRows.push_back(row("evt-" + std::to_string(i)));
  presentation.footerActions = {MacPopoverAction::seeAllUpcoming(), MacPopoverAction::settings()};
  presentation.consentCopy = "Let people know you record.";
  return presentation;
}

void BM_StatusItemAndPopoverRender(benchmark::State& state) {
  MainLoop loop;
  appkit::NSScreen::setScreens({appkit::NSScreen::standard()});  // backing scale 2
  auto statusItem = StatusItemController::create({}, *URL::fromString("https://app.example.com"),
                                                 *URL::fromString("https://app.example.com"),
                                                 {.hasUpdateFeed = true});
  statusItem->updateUpcomingAgenda(agenda());
  statusItem->updateRecentShares(shares());
  statusItem->updateSupplementaryTitle("Weekly sync in 25m", "Weekly sync in 25 minutes", "evt-0");
  auto popover = ComingUpPopoverController::create();
  popover->content()->view();
  const MacComingUpPopoverPresentation presentation = popoverPresentation();
  CaptureConditions conditions;
  conditions.signedIn = true;
  conditions.recording = true;

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    conditions.uploadsPending ^= 1;  // a new capture state at every tick
    statusItem->update(conditions);
    popover->content()->presentation = presentation;
    popover->content()->render();
    popover->popover()->setContentSize(
        {presentation.width, popover->content()->preferredHeight(presentation.width)});
    benchmark::DoNotOptimize(statusItem->item()->menu());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["percent_of_tick"] =
      seconds / static_cast<double>(state.iterations()) / kTickSeconds * 100;
}
BENCHMARK(BM_StatusItemAndPopoverRender);

}  // namespace

BENCHMARK_MAIN();
