// The Linux notification centre: there is no person to ask and no desktop service to talk to, so
// it is always authorised, accepts every valid request, and shows a delivered notification as one
// "[quorvane] " line of the system log (request identifier, title and body).
#pragma once

#include <memory>

#include "Platform/UserNotifications/UNUserNotificationCenter.hpp"

namespace quorvane::usernotifications {

class LoggingUserNotificationCenter final : public UNUserNotificationCenter {
 public:
  static std::shared_ptr<LoggingUserNotificationCenter> create(MainLoop& loop,
                                                               std::shared_ptr<Clock> clock);

 private:
  using UNUserNotificationCenter::UNUserNotificationCenter;

  UNAuthorizationStatus doAuthorizationStatus() const override;
  AuthorizationAnswer doRequestAuthorization(UNAuthorizationOptions options) override;
  std::optional<UNError> doAdd(const UNNotificationRequest& request) override;
  void doRemovePendingNotificationRequests(const std::vector<std::string>& identifiers) override;
  void doPresent(const UNNotification& notification,
                 UNNotificationPresentationOptions options) override;
};

}  // namespace quorvane::usernotifications
