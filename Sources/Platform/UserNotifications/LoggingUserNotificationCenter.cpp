/*
 * Backend hooks of a notification centre that reports itself authorised, grants every
 * authorisation request and accepts requests without keeping them. The only visible effect is
 * presentation, which writes one log line per notification.
 */
#include "Platform/UserNotifications/LoggingUserNotificationCenter.hpp"

#include <string>

#include "Platform/Foundation/Log.hpp"

namespace quorvane::usernotifications {

// Uses new because the inherited constructor is private, which std::make_shared cannot reach.
std::shared_ptr<LoggingUserNotificationCenter> LoggingUserNotificationCenter::create(
    MainLoop& loop, std::shared_ptr<Clock> clock) {
  return std::shared_ptr<LoggingUserNotificationCenter>(
      new LoggingUserNotificationCenter(loop, std::move(clock)));
}

UNAuthorizationStatus LoggingUserNotificationCenter::doAuthorizationStatus() const {
  return UNAuthorizationStatus::authorized;
}

LoggingUserNotificationCenter::AuthorizationAnswer
LoggingUserNotificationCenter::doRequestAuthorization(UNAuthorizationOptions) {
  return {.granted = true, .error = std::nullopt};
}

// No error: every request that reaches this hook is accepted.
std::optional<UNError> LoggingUserNotificationCenter::doAdd(const UNNotificationRequest&) {
  return std::nullopt;
}

// This class keeps no requests, so there is nothing to remove.
void LoggingUserNotificationCenter::doRemovePendingNotificationRequests(
    const std::vector<std::string>&) {}

// The presentation options are ignored.
void LoggingUserNotificationCenter::doPresent(const UNNotification& notification,
                                              UNNotificationPresentationOptions) {
  // Shown whatever the delegate answered: the log is the only place a person could see it.
  const UNNotificationContent& content = notification.request.content;
  Log::write("notification " + notification.request.identifier + ": " + content.title + " - " +
             content.body);
}

}  // namespace quorvane::usernotifications
