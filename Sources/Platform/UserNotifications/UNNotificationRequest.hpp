// What the application asks the centre to deliver (a request: identifier, content, trigger), what
// the centre delivers (a notification: the request and when it arrived) and what a person does with
// it (a response: the notification and the action chosen). Plain values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/PropertyListValue.hpp"
#include "Platform/UserNotifications/UNCalendarNotificationTrigger.hpp"

namespace quorvane::usernotifications {

enum class UNNotificationSound { defaultSound };

struct UNNotificationContent {
  std::string title;
  std::string subtitle;
  std::string body;
  std::string categoryIdentifier;  // empty: no category, so no actions
  std::optional<UNNotificationSound> sound;
  PropertyListValue::Dictionary userInfo;

  bool operator==(const UNNotificationContent&) const = default;
};

struct UNNotificationRequest {
  std::string identifier;  // a second request with the same identifier replaces the first
  UNNotificationContent content;
  UNCalendarNotificationTrigger trigger;

  bool operator==(const UNNotificationRequest&) const = default;
};

struct UNNotification {
  Date date;  // when it was delivered
  UNNotificationRequest request;

  bool operator==(const UNNotification&) const = default;
};

// The action identifier of a response to a click on the notification itself, and of a dismissal.
inline constexpr std::string_view UNNotificationDefaultActionIdentifier =
    "UNNotificationDefaultActionIdentifier";
inline constexpr std::string_view UNNotificationDismissActionIdentifier =
    "UNNotificationDismissActionIdentifier";

struct UNNotificationResponse {
  UNNotification notification;
  std::string actionIdentifier;  // an action of the category, or one of the two above

  bool operator==(const UNNotificationResponse&) const = default;
};

}  // namespace quorvane::usernotifications
