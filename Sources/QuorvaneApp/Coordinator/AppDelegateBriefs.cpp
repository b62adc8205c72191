// The pre-meeting brief panel's actions and the brief notifications.
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

namespace quorvane {

void AppDelegate::handlePreMeetingBriefAction(MacPreMeetingBriefAction) {
  assertMainThread();
  Log::write("brief actions are not built yet");
}

void AppDelegate::userNotificationCenterWillPresent(
    usernotifications::UNUserNotificationCenter&, const usernotifications::UNNotification&,
    std::function<void(usernotifications::UNNotificationPresentationOptions)> completionHandler) {
  Log::write("brief notifications are not built yet");
  completionHandler(usernotifications::UNNotificationPresentationOptionNone);
}

void AppDelegate::userNotificationCenterDidReceive(usernotifications::UNUserNotificationCenter&,
                                                   const usernotifications::UNNotificationResponse&,
                                                   std::function<void()> completionHandler) {
  Log::write("brief notification responses are not built yet");
  completionHandler();
}

}  // namespace quorvane
