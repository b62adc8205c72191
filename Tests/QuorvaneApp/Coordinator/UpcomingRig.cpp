/*
 * Wraps the coordinator harness with a fake notification centre that is already authorized, the
 * render log as the dictation dependency, and a separate manual clock for the account. These are
 * created inside the dependency callback, so they exist only once the harness builds the delegate.
 * The helpers build events relative to the manual clock's default start and answer requests in the
 * service's envelope, echoing the request id. Other helpers set the default upcoming answer,
 * launch signed in and wait for the first answer, run a refresh to its end, add a pending
 * notification, and list the refresh routes in the order sent. The destructor detaches the render
 * log and drops the centre before the harness goes.
 */
#include "UpcomingRig.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Support/ManualClock.hpp"
#include "Support/RunUntilDone.hpp"

namespace quorvane::test {

// startsIn is in seconds after the default start, and every event lasts 1800 s. event("b", 600)
// starts 10 minutes after the default start, with eventId "b-event" and a join URL ending in "/b".
MacUpcomingEventDTO UpcomingRig::event(std::string id, double startsIn) {
  const Date start = ManualClock::kDefaultStart.addingTimeInterval(startsIn);
  MacUpcomingEventDTO dto;
  dto.id = id;
  dto.calendarId = "primary";
  dto.eventId = id + "-event";
  dto.seriesKey = "series-" + id;
  dto.title = "Meeting " + id;
  dto.startsAt = *ISO8601::string(start);
  dto.endsAt = *ISO8601::string(start.addingTimeInterval(1800));
  dto.participantCount = 3;
  dto.meetingUrlKind = wire::MacMeetingURLKind::browser;
  dto.joinUrl = "https://meet.example.com/" + id;
  return dto;
}

FakeReply UpcomingRig::envelope(const RecordedRequest& request, std::string_view dataJSON) {
  // Echoes the request's x-request-id header, or an empty id when the request has none.
  return FakeReply::envelope(dataJSON, 1, request.header("x-request-id").value_or(""));
}

UpcomingRig::UpcomingRig(std::function<void(AppDelegate::Dependencies&)> customise)
    : h([this, customise](AppDelegate::Dependencies& dependencies) {
        center = FakeUserNotificationCenter::create(h.loop.loop(), h.loop.clock());
        center->setAuthorizationStatus(usernotifications::UNAuthorizationStatus::authorized);
        dependencies.notificationCenter = center;
        dependencies.dictation = renderLog;
        accountClock = std::make_shared<ManualClock>(h.loop.loop());
        dependencies.account.clock = accountClock;
        // The test's own customisation runs last, so it can replace any of the dependencies above.
        if (customise) customise(dependencies);
      }) {
  // The render log calls back into the delegate. The pointer is cleared first in the destructor.
  renderLog->delegate = h.delegate.get();
  // Until a test says otherwise, the service lists no meetings.
  answerUpcoming({});
}

UpcomingRig::~UpcomingRig() {
  renderLog->delegate = nullptr;
  // The centre's trigger scheduler must go with the coordinator, before the main loop.
  center.reset();
}

void UpcomingRig::answerUpcoming(std::vector<MacUpcomingEventDTO> events) {
  // Events are captured by value, and each call replaces the previous default route answer. Every
  // answer carries the same fixed generatedAt.
  h.service.setDefault(FakeRoute::upcoming, [events](const RecordedRequest& request) {
    MacUpcomingResponseData answer;
    answer.status = MacUpcomingStatus::ok;
    answer.generatedAt = "2024-05-01T09:00:00Z";
    answer.events = events;
    return envelope(request, JSONEncoder().encode(answer));
  });
}

void UpcomingRig::launchSignedIn() {
  h.storeSession();
  h.launch();
  // A failed ASSERT returns only from this helper. The test itself goes on unless it checks
  // HasFatalFailure.
  ASSERT_TRUE(h.settleUntilUpcomingAnswered());
  h.loop.settle();
}

void UpcomingRig::refresh() { runToEnd(delegate().refreshUpcoming()); }

void UpcomingRig::runToEnd(Task<void> task) { runUntilDone(h.loop.loop(), std::move(task)); }

void UpcomingRig::addPendingRequest(std::string identifier) {
  usernotifications::UNNotificationRequest request;
  request.identifier = std::move(identifier);
  // Triggers one hour after now, so the request is still pending when a refresh plans.
  request.trigger.dateComponents = *Calendar::current().components(now().addingTimeInterval(3600));
  center->add(request, [](std::optional<usernotifications::UNError> error) {
    EXPECT_FALSE(error.has_value());
  });
  h.loop.settle();
}

std::vector<FakeRoute> UpcomingRig::refreshRoutes() const {
  std::vector<FakeRoute> routes;
  for (const RecordedRequest& request : h.service.requests()) {
    // Keeps only the five routes a refresh or menu meeting sends, in the order the service
    // received them.
    switch (request.route) {
      case FakeRoute::upcoming:
      case FakeRoute::preferences:
      case FakeRoute::recentShares:
      case FakeRoute::brief:
      case FakeRoute::calendarDraft:
        routes.push_back(request.route);
        break;
      default:
        break;
    }
  }
  return routes;
}

}  // namespace quorvane::test
