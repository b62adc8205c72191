/*
 * Schedules pre-meeting brief notifications through the notification center and manages their
 * category, permission and pending requests. Each call to the center answers through a completion
 * callback; the coroutines wrap it in a PendingOp, resolve that from the callback and await the
 * answer. schedule registers the brief category before adding a request so its Capture, Open brief
 * and Later actions are available, and cancelPendingBriefs removes earlier brief requests by
 * identifier prefix.
 */
#include "QuorvaneApp/MenuBar/PreMeetingBriefNotificationService.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/Calendar.hpp"

namespace quorvane {

namespace un = usernotifications;

namespace {

un::UNNotificationCategory briefCategory() {
  return {.identifier = std::string(PreMeetingBriefNotificationService::categoryIdentifier),
          .actions = {{"capture", "Capture", un::UNNotificationActionOptionForeground},
                      {"openBrief", "Open brief", un::UNNotificationActionOptionForeground},
                      {"later", "Later", un::UNNotificationActionOptionNone}},
          .intentIdentifiers = {},
          .options = un::UNNotificationCategoryOptionNone};
}

std::optional<std::string> firstEventID(const std::vector<MacPreMeetingBriefAction>& actions) {
  for (const MacPreMeetingBriefAction& action : actions) {
    // The first action with an event ID wins; with none the notification carries no eventID key.
    if (action.eventID) return action.eventID;
  }
  return std::nullopt;
}

bool isBriefToRemove(const std::string& identifier, const std::optional<std::string>& keeping) {
  // With keeping empty every request under the prefix is removed; otherwise the one whose
  // identifier equals keeping survives.
  return identifier.starts_with(PreMeetingBriefNotificationService::requestPrefix) &&
         identifier != keeping;
}

}  // namespace

PreMeetingBriefNotificationService::PreMeetingBriefNotificationService(
    std::shared_ptr<un::UNUserNotificationCenter> center)
    : center_(std::move(center)) {}

void PreMeetingBriefNotificationService::registerCategories() const {
  assertMainThread();
  center_->setNotificationCategories({briefCategory()});
}

MacPermissionStatus PreMeetingBriefNotificationService::permissionStatus(
    un::UNAuthorizationStatus status) {
  switch (status) {
    case un::UNAuthorizationStatus::notDetermined:
      return MacPermissionStatus::notDetermined;
    case un::UNAuthorizationStatus::denied:
      return MacPermissionStatus::denied;
    case un::UNAuthorizationStatus::authorized:
    // Provisional and ephemeral authorization both count as granted.
    case un::UNAuthorizationStatus::provisional:
    case un::UNAuthorizationStatus::ephemeral:
      return MacPermissionStatus::granted;
  }
  return MacPermissionStatus::unknown;  // a status this build does not know
}

Task<MacPermissionStatus> PreMeetingBriefNotificationService::authorizationStatus() const {
  assertMainThread();
  PendingOp<un::UNNotificationSettings> settings;
  center_->getNotificationSettings(
      [settings](un::UNNotificationSettings answer) mutable { settings.resolve(answer); });
  const un::UNNotificationSettings answer = co_await settings.wait();
  co_return permissionStatus(answer.authorizationStatus);
}

Task<void> PreMeetingBriefNotificationService::cancelPendingBriefs(
    std::optional<std::string> keeping) const {
  assertMainThread();
  PendingOp<std::vector<un::UNNotificationRequest>> pending;
  center_->getPendingNotificationRequests(
      [pending](std::vector<un::UNNotificationRequest> requests) mutable {
        pending.resolve(std::move(requests));
      });
  const std::vector<un::UNNotificationRequest> requests = co_await pending.wait();
  std::vector<std::string> identifiers;
  for (const un::UNNotificationRequest& request : requests) {
    if (isBriefToRemove(request.identifier, keeping)) identifiers.push_back(request.identifier);
  }
  // With nothing to remove, the center is not called.
  if (identifiers.empty()) co_return;
  center_->removePendingNotificationRequests(identifiers);
}

Task<void> PreMeetingBriefNotificationService::schedule(
    MacPreMeetingBriefNotificationPlan plan) const {
  assertMainThread();
  // A plan that should not be scheduled, or lacks an identifier or a fire date, is dropped without
  // error.
  if (!plan.shouldSchedule || !plan.identifier || !plan.fireDate) co_return;
  // Registered on each schedule so the category the content names exists before the request is
  // added.
  registerCategories();

  un::UNNotificationContent content;
  content.title = plan.title;
  content.body = plan.body;
  content.categoryIdentifier = std::string(categoryIdentifier);
  content.sound = un::UNNotificationSound::defaultSound;
  // The payload marks the notification as a brief and carries the plan's identifier, which is also
  // the request identifier.
  content.userInfo.emplace("kind", PropertyListValue(std::string("preMeetingBrief")));
  content.userInfo.emplace("identifier", PropertyListValue(*plan.identifier));
  if (const std::optional<std::string> eventID = firstEventID(plan.actions)) {
    content.userInfo.emplace("eventID", PropertyListValue(*eventID));
  }

  // The trigger names the fire date's wall-clock fields in the user's current time zone.
  un::UNCalendarNotificationTrigger trigger;
  if (const std::optional<DateComponents> components =
          Calendar::current().components(*plan.fireDate)) {
    trigger.dateComponents = *components;
  }
  // The trigger fires once.
  trigger.repeats = false;

  PendingOp<std::optional<un::UNError>> added;
  center_->add(
      {.identifier = *plan.identifier, .content = std::move(content), .trigger = trigger},
      [added](std::optional<un::UNError> error) mutable { added.resolve(std::move(error)); });
  const std::optional<un::UNError> error = co_await added.wait();
  // A failure from the center is thrown to whoever awaits schedule.
  if (error) throw *error;
}

}  // namespace quorvane
