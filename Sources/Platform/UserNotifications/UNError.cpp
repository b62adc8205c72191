/*
 * Each factory builds a UNError of one Kind with its fixed English description. The constructor is
 * private, so these factories are the only way to create one.
 */
#include "Platform/UserNotifications/UNError.hpp"

#include <utility>

namespace quorvane::usernotifications {

UNError::UNError(Kind kind, std::string description)
    : kind_(kind), description_(std::move(description)) {}

UNError UNError::notificationsNotAllowed() {
  return UNError(Kind::notificationsNotAllowed,
                 "Notifications are not allowed for this application.");
}

UNError UNError::notificationInvalidNoDate() {
  return UNError(Kind::notificationInvalidNoDate,
                 "The notification's trigger names no date that is still to come.");
}

}  // namespace quorvane::usernotifications
