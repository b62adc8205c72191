// Briefs: the earliest meeting's brief fetched during the refresh, the brief panel and its actions,
// and the brief notifications with the notification centre's delegate calls.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <exception>
#include <utility>

#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingBriefController.hpp"
#include "QuorvaneApp/MenuBar/StatusItemController.hpp"

namespace quorvane {
namespace {

namespace un = usernotifications;

// Passed to the shared workspace by openNotificationsPane whenever the system prompt cannot be
// used or did not work.
constexpr std::string_view kNotificationsPane =
    "x-apple.systempreferences:com.apple.Notifications-Settings.extension";

// Ignores whether the workspace could open the pane; every caller returns right after it either
// way.
void openNotificationsPane() {
  (void)appkit::NSWorkspace::shared()->open(*URL::fromString(std::string(kNotificationsPane)));
}

// The centre answers through a completion handler; a failure comes back as the thrown UNError.
Task<void> requestAuthorization(const std::shared_ptr<un::UNUserNotificationCenter>& center) {
  // The completion handler settles this with either the grant or the error. The granted flag is
  // discarded after the wait, so callers learn the outcome by reading the authorization status
  // again.
  PendingOp<bool> answer;
  center->requestAuthorization(un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionSound,
                               [answer](bool granted, std::optional<un::UNError> error) mutable {
                                 // An error takes precedence over the granted flag and turns into
                                 // an exception at the wait.
                                 if (error) {
                                   answer.fail(std::make_exception_ptr(*error));
                                   return;
                                 }
                                 answer.resolve(granted);
                               });
  (void)co_await answer.wait();
}

}  // namespace

// ----- the brief of the earliest meeting -----

Task<AppDelegate::BriefInputs> AppDelegate::loadBriefs(std::vector<MacUpcomingEvent> events,
                                                       MacAPIClient api) {
  // Only the earliest-starting event gets a brief. With events at 9:00 and 10:00, just the 9:00
  // one is queried, and an empty list yields no briefs.
  const std::vector<MacUpcomingEvent> sorted = sortedByStart(std::move(events));
  if (sorted.empty()) co_return BriefInputs{};
  const MacUpcomingEvent& event = sorted.front();
  MacBriefQuery query;
  query.meetingId = event.linkedMeetingID;
  query.calendarId = event.calendarID;
  query.eventId = event.eventID;
  query.seriesKey = event.seriesKey;
  std::optional<MacBriefResponseData> answer;
  // A failed fetch is logged and treated like having no brief, so the caller still gets an empty
  // result rather than an exception.
  try {
    answer = co_await api.brief(std::move(query));
  } catch (const std::exception& error) {
    Log::write(std::string("could not load pre-meeting brief: ") + error.what());
    co_return BriefInputs{};
  }
  // The capability flag is always true here. The input is kept only when hasContent reports
  // something to show, and it is then stored under the event's id.
  MacPreMeetingBriefInput input = preMeetingBriefInput(*answer, event, true);
  if (!input.hasContent()) co_return BriefInputs{};
  co_return BriefInputs{{event.id, std::move(input)}};
}

MacPreMeetingBriefInput AppDelegate::preMeetingBriefInput(const MacBriefResponseData& answer,
                                                          const MacUpcomingEvent& event,
                                                          bool capabilityEnabled) {
  MacPreMeetingBriefInput input;
  input.capabilityEnabled = capabilityEnabled;
  input.event = event;
  // A suppressed or empty answer still returns the event and the capability flag, but with no
  // last-time section, actions or agenda.
  if (answer.suppress.value_or(false) || answer.empty.value_or(false)) return input;
  const std::optional<std::string> sourceSeries =
      answer.source ? answer.source->seriesKey : std::nullopt;
  // The scope label prefers the series named by the answer's source over the event's own. With no
  // source and an event series key of weekly, it reads Series: weekly.
  const std::string scope = "Series: " + sourceSeries.value_or(event.seriesKey);
  if (answer.lastTime) {
    const MacBriefResponseData::LastTime& last = *answer.lastTime;
    // The excerpt wins whenever it is sent, even blank.
    const std::string text =
        Text::trimmingWhitespaceAndNewlines(last.excerpt.value_or(last.summary.value_or("")));
    // An excerpt made only of spaces trims to empty and drops the last-time section, even when a
    // summary was also sent.
    if (!text.empty()) {
      input.lastTime = MacPreMeetingBriefInput::LastTime{
          last.meetingId, last.summaryRevisionId, last.title, text, last.sourceLabel, scope};
    }
  }
  for (const MacActionDTO& action : answer.openActions) {
    // Each open action carries its own series label when it has one, and otherwise the brief-wide
    // scope.
    input.openActions.push_back({action.id, action.displayText, action.ownerLabel, action.dueLabel,
                                 action.sourceLabel,
                                 action.seriesKey ? "Series: " + *action.seriesKey : scope});
  }
  if (answer.agenda) {
    // A whitespace-only agenda is left out rather than shown blank.
    const std::string text = Text::trimmingWhitespaceAndNewlines(answer.agenda->text);
    if (!text.empty()) {
      input.agenda = MacPreMeetingBriefInput::Agenda{text, answer.agenda->sourceLabel, scope};
    }
  }
  return input;
}

// ----- the brief panel -----

void AppDelegate::openPreMeetingBrief(const std::string& eventID) {
  assertMainThread();
  // Only events whose brief was stored can open; any other id is ignored.
  const auto found = briefInputsByEventID_.find(eventID);
  if (found == briefInputsByEventID_.end()) return;
  // The presentation is resolved and applied before either way of showing, so the popover and the
  // window show the same content.
  preMeetingBriefController_->update(MacPreMeetingBriefPresentation::resolve(found->second));
  // With a status-item button, the brief appears as a popover anchored to the button's bounds.
  // Without one, it falls back to a centred, front-most window.
  if (const std::shared_ptr<appkit::NSView> button = status_->popoverAnchorView()) {
    preMeetingBriefController_->show(button->bounds(), *button);
    return;
  }
  preMeetingBriefController_->showWindow();
  const std::shared_ptr<appkit::NSWindow>& window = preMeetingBriefController_->window();
  window->center();
  window->makeKeyAndOrderFront();
}

void AppDelegate::showCurrentPreMeetingBrief() {
  assertMainThread();
  // Uses the same earliest-start rule as loadBriefs, so it targets the event whose brief could
  // have been stored. If none was stored, openPreMeetingBrief does nothing.
  const std::vector<MacUpcomingEvent> sorted = sortedByStart(captureState_.upcoming.events);
  if (sorted.empty()) return;
  openPreMeetingBrief(sorted.front().id);
}

void AppDelegate::handlePreMeetingBriefAction(MacPreMeetingBriefAction action) {
  assertMainThread();
  using Kind = MacPreMeetingBriefAction::Kind;
  switch (action.kind) {
    // The panel is closed before starting. An action with no id, or with an id no longer among the
    // upcoming events, starts a capture with an empty context.
    case Kind::capture: {
      preMeetingBriefController_->close();
      const std::optional<MacUpcomingEvent> event =
          action.eventID ? upcomingEvent(*action.eventID) : std::nullopt;
      requestStartCapture(event ? captureContext(*event) : WebBridge::CaptureStartContext{}, false);
      return;
    }
    case Kind::openBrief:
      // Without an event id, the action falls back to the earliest upcoming event.
      if (action.eventID) {
        openPreMeetingBrief(*action.eventID);
        return;
      }
      showCurrentPreMeetingBrief();
      return;
    case Kind::later:
      preMeetingBriefController_->close();
      return;
  }
}

// ----- brief notifications -----

void AppDelegate::assignNotificationPermission(MacPermissionStatus status) {
  // The whole state is copied and replaced through setCaptureState, changing only the notification
  // permission.
  MacCaptureState next = captureState_;
  next.permissions.notifications = status;
  setCaptureState(std::move(next));
}

Task<void> AppDelegate::requestOrOpenNotificationPermission() {
  assertMainThread();
  // The current status is stored first, so the state reflects it even when the pane is opened
  // instead of prompting.
  const MacPermissionStatus status = co_await notificationService_.authorizationStatus();
  assignNotificationPermission(status);
  // Only an undetermined status can still get the system prompt; a granted or denied status sends
  // the user to the settings pane.
  if (status != MacPermissionStatus::notDetermined) {
    openNotificationsPane();
    co_return;
  }
  std::optional<std::string> failure;
  // The error text is kept and acted on after the try, so logging and opening the pane happen
  // outside the handler.
  try {
    co_await requestAuthorization(notificationService_.center());
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // A failed request falls back to the settings pane and skips scheduling.
  if (failure) {
    Log::write("could not request notification permission: " + *failure);
    openNotificationsPane();
    co_return;
  }
  // The status is read again because the request's own answer is discarded. A notification is then
  // scheduled for the earliest brief if its plan allows it.
  assignNotificationPermission(co_await notificationService_.authorizationStatus());
  co_await scheduleNextBriefNotification();
}

Task<void> AppDelegate::scheduleNextBriefNotification() {
  assertMainThread();
  const std::vector<MacUpcomingEvent> sorted = sortedByStart(captureState_.upcoming.events);
  // A brief is looked up only for the earliest event. With no events, or no stored brief for that
  // event, control falls through to cancelling pending briefs.
  const auto brief =
      sorted.empty() ? briefInputsByEventID_.end() : briefInputsByEventID_.find(sorted.front().id);
  std::optional<MacPreMeetingBriefNotificationPlan> plan;
  if (brief != briefInputsByEventID_.end()) {
    // The input and event id are copied before the await, so nothing after it reads through the
    // iterator.
    const MacPreMeetingBriefInput input = brief->second;
    const std::string eventID = brief->first;
    const MacPermissionStatus permission = co_await notificationService_.authorizationStatus();
    assignNotificationPermission(permission);
    // The plan weighs the brief against the server's scheduled-notification preference, the
    // permission just read, the clock's current time and the pre-meeting card flag.
    plan = MacPreMeetingBriefNotificationPlan::resolve(
        input, serverPreferences_.scheduledMeetingNotifications, permission,
        dependencies_.clock->now(), dependencies_.preMeetingCardEnabled);
    // A plan without an identifier counts as nothing to schedule. Like a false shouldSchedule, it
    // ends in the cancellation below.
    if (plan->shouldSchedule && plan->identifier) {
      co_await scheduleBriefNotification(*plan, eventID);
      co_return;
    }
  }
  // Pending briefs are cancelled with no identifier named, and both local records are emptied to
  // match.
  co_await notificationService_.cancelPendingBriefs(std::nullopt);
  scheduledBriefNotificationIDs_.clear();
  briefNotificationEventIDsByIdentifier_.clear();
}

Task<void> AppDelegate::scheduleBriefNotification(MacPreMeetingBriefNotificationPlan plan,
                                                  std::string eventID) {
  const std::string identifier = *plan.identifier;
  // Cancelling by the plan's identifier comes first; then both records are trimmed to hold that
  // identifier alone.
  co_await notificationService_.cancelPendingBriefs(identifier);
  std::erase_if(scheduledBriefNotificationIDs_,
                [&](const std::string& each) { return each != identifier; });
  std::erase_if(briefNotificationEventIDsByIdentifier_,
                [&](const auto& entry) { return entry.first != identifier; });
  // If the identifier is still on record after the trimming, it is not scheduled again.
  if (scheduledBriefNotificationIDs_.contains(identifier)) co_return;
  std::optional<std::string> failure;
  try {
    // On failure neither record changes, so a later scheduling pass finds the identifier
    // unrecorded and tries again.
    co_await notificationService_.schedule(std::move(plan));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) {
    Log::write("could not schedule pre-meeting brief notification: " + *failure);
    co_return;
  }
  scheduledBriefNotificationIDs_.insert(identifier);
  // This identifier-to-event record lets a response find its event when the notification carries
  // no eventID.
  briefNotificationEventIDsByIdentifier_[identifier] = std::move(eventID);
}

void AppDelegate::userNotificationCenterWillPresent(
    un::UNUserNotificationCenter&, const un::UNNotification&,
    std::function<void(un::UNNotificationPresentationOptions)> completionHandler) {
  // Every notification is presented as a banner with sound, including while the app is frontmost.
  completionHandler(un::UNNotificationPresentationOptionBanner |
                    un::UNNotificationPresentationOptionSound);
}

void AppDelegate::userNotificationCenterDidReceive(un::UNUserNotificationCenter&,
                                                   const un::UNNotificationResponse& response,
                                                   std::function<void()> completionHandler) {
  const un::UNNotificationRequest& request = response.notification.request;
  std::optional<std::string> eventID;
  // The eventID entry is used only when it holds a string. Anything else leaves the hint empty,
  // and the recorded mapping is consulted later.
  const auto hint = request.content.userInfo.find("eventID");
  if (hint != request.content.userInfo.end()) {
    if (const std::string* text = hint->second.get<std::string>()) eventID = *text;
  }
  // Handling runs as a task on the main loop that holds a strong reference to the delegate. The
  // completion handler travels with the task and is called only after handling finishes.
  spawn(loop_, [self = shared_from_this(), identifier = request.identifier,
                action = response.actionIdentifier, eventID = std::move(eventID),
                done = std::move(completionHandler)] {
    return self->answerNotificationResponse(identifier, action, eventID, done);
  });
}

Task<void> AppDelegate::answerNotificationResponse(std::string identifier,
                                                   std::string actionIdentifier,
                                                   std::optional<std::string> eventIDHint,
                                                   std::function<void()> completionHandler) {
  co_await handlePreMeetingNotificationResponse(std::move(identifier), std::move(actionIdentifier),
                                                std::move(eventIDHint));
  completionHandler();
}

Task<void> AppDelegate::handlePreMeetingNotificationResponse(
    std::string identifier, std::string actionIdentifier, std::optional<std::string> eventIDHint) {
  assertMainThread();
  // Later and dismissal end handling with nothing opened or started.
  if (actionIdentifier == "later" ||
      actionIdentifier == un::UNNotificationDismissActionIdentifier) {
    co_return;
  }
  std::optional<std::string> eventID = std::move(eventIDHint);
  // Without a hint, the identifier recorded at scheduling supplies the event; an identifier that
  // was never recorded ends handling.
  if (!eventID) {
    const auto recorded = briefNotificationEventIDsByIdentifier_.find(identifier);
    if (recorded == briefNotificationEventIDsByIdentifier_.end()) co_return;
    eventID = recorded->second;
  }
  // A missing brief or missing event triggers one refresh of the upcoming events before the id is
  // acted on.
  if (!briefInputsByEventID_.contains(*eventID) || !upcomingEvent(*eventID)) {
    co_await refreshUpcoming();
  }
  // A capture action starts recording only if the event exists after the refresh. Any other
  // action, the default tap included, opens the brief, which does nothing when none is stored.
  if (actionIdentifier == "capture") {
    if (const std::optional<MacUpcomingEvent> event = upcomingEvent(*eventID)) {
      requestStartCapture(captureContext(*event), false);
    }
    co_return;
  }
  openPreMeetingBrief(*eventID);
}

}  // namespace quorvane
