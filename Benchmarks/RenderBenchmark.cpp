// One native-state render of the launched coordinator with 50 (and 1,000) upcoming meetings and 10
// recent shares from the loopback service: the capture presentation, the status item (conditions,
// the next meeting's title, the 12-row agenda, the shares), the state event to the main window's
// page, the coming-up popover's render and sizing and the card, over the real controllers. The
// coordinator renders at every change of the capture state, about 20 times a second while the level
// pump runs. The figure is "percent_of_tick": one render as a percentage of the 50 ms level-pump
// tick (the floor is <= 2, the aim <= 0.5), beside "meetings", the number of upcoming meetings it
// rendered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/ManualClock.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using namespace quorvane;
using test::FakeReply;
using test::FakeRoute;
using test::RecordedRequest;

constexpr double kTickSeconds = 0.050;
constexpr int kShares = 10;

FakeReply envelope(const RecordedRequest& request, std::string_view dataJSON) {
  return FakeReply::envelope(dataJSON, 1, request.header("x-request-id").value_or(""));
}

// Every half hour from ten minutes after the harness clock's start.
MacUpcomingResponseData meetings(int count) {
  MacUpcomingResponseData answer;
  answer.status = MacUpcomingStatus::ok;
  answer.generatedAt = *ISO8601::string(test::ManualClock::kDefaultStart);
  for (int i = 0; i < count; ++i) {
    const Date start = test::ManualClock::kDefaultStart.addingTimeInterval(600 + 1800.0 * i);
    MacUpcomingEventDTO event;
    event.id = "evt-" + std::to_string(i);
    event.calendarId = "primary";
    event.eventId = event.id + "-event";
    event.seriesKey = "series-" + std::to_string(i % 7);
    event.title = "Weekly sync of the platform team " + std::to_string(i);
    event.startsAt = *ISO8601::string(start);
    event.endsAt = *ISO8601::string(start.addingTimeInterval(1500));
    event.participantCount = 6;
    event.meetingUrlKind = wire::MacMeetingURLKind::browser;
    event.joinUrl = "https://meet.example.com/" + event.id;
    answer.events.push_back(std::move(event));
  }
  return answer;
}

MacRecentSharesResponseData shares() {
  MacRecentSharesResponseData answer;
  for (int i = 0; i < kShares; ++i) {
    answer.artifacts.push_back(
        {"artifact-" + std::to_string(i),
         "Shared notes from the design review " + std::to_string(i),
         "notes-" + std::to_string(i) + ".md",
         *ISO8601::string(test::ManualClock::kDefaultStart.addingTimeInterval(-3600.0 * (i + 1)))});
  }
  return answer;
}

void BM_RenderNativeState(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  appkit::NSScreen::setScreens({appkit::NSScreen::standard()});  // backing scale 2
  const test::PrivateHome home;
  test::CoordinatorHarness h([&](AppDelegate::Dependencies& dependencies) {
    dependencies.applicationSupport = home.applicationSupport();
  });
  h.service.setDefault(FakeRoute::upcoming, [count](const RecordedRequest& request) {
    return envelope(request, JSONEncoder().encode(meetings(count)));
  });
  h.service.setDefault(FakeRoute::recentShares, [](const RecordedRequest& request) {
    return envelope(request, JSONEncoder().encode(shares()));
  });
  h.storeSession();
  h.launch();
  AppDelegate& delegate = *h.delegate;
  const bool loaded = h.settleUntil([&] {
    return delegate.captureState().upcoming.events.size() == static_cast<std::size_t>(count) &&
           delegate.recentShares().size() == kShares;
  });
  const std::shared_ptr<webkit::WKWebView>& web = delegate.windowController()->web();
  if (!loaded || !web) {
    state.SkipWithError("the launch did not load the meetings, the shares and the main page");
    return;
  }
  web->commitNavigation();  // the page is up: every render publishes to it

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    delegate.renderNativeState();
    benchmark::DoNotOptimize(delegate.status()->item()->menu());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["percent_of_tick"] =
      seconds / static_cast<double>(state.iterations()) / kTickSeconds * 100;
  state.counters["meetings"] = static_cast<double>(delegate.captureState().upcoming.events.size());
  state.counters["menu_items"] =
      static_cast<double>(delegate.status()->item()->menu()->numberOfItems());
}
BENCHMARK(BM_RenderNativeState)->Arg(50)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
