// The actions a person can take on a notification, grouped by category: a request's content names
// its category, and the centre shows that category's actions with the notification. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::usernotifications {

// Bits of UNNotificationAction::options.
using UNNotificationActionOptions = std::uint64_t;
inline constexpr UNNotificationActionOptions UNNotificationActionOptionNone = 0;
inline constexpr UNNotificationActionOptions UNNotificationActionOptionAuthenticationRequired =
    1 << 0;
inline constexpr UNNotificationActionOptions UNNotificationActionOptionDestructive = 1 << 1;
// Choosing the action brings the application to the front.
inline constexpr UNNotificationActionOptions UNNotificationActionOptionForeground = 1 << 2;

// Bits of UNNotificationCategory::options.
using UNNotificationCategoryOptions = std::uint64_t;
inline constexpr UNNotificationCategoryOptions UNNotificationCategoryOptionNone = 0;

struct UNNotificationAction {
  std::string identifier;
  std::string title;
  UNNotificationActionOptions options = UNNotificationActionOptionNone;

  bool operator==(const UNNotificationAction&) const = default;
};

struct UNNotificationCategory {
  std::string identifier;
  std::vector<UNNotificationAction> actions;  // in the order they are shown
  std::vector<std::string> intentIdentifiers;
  UNNotificationCategoryOptions options = UNNotificationCategoryOptionNone;

  bool operator==(const UNNotificationCategory&) const = default;
};

}  // namespace quorvane::usernotifications
