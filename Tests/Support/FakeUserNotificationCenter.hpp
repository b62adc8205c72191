// The notification centre for tests: the authorisation status and the answers to authorisation
// requests and adds are scripted; every authorisation request, removal and presentation is
// recorded. Pending requests, categories, delivery by the trigger scheduler and the delegate calls
// are the real centre's. Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UserNotifications/UNUserNotificationCenter.hpp"

namespace quorvane::test {

class FakeUserNotificationCenter final : public usernotifications::UNUserNotificationCenter {
 public:
  struct Presentation {
    usernotifications::UNNotification notification;
    usernotifications::UNNotificationPresentationOptions options = 0;
  };

  static std::shared_ptr<FakeUserNotificationCenter> create(MainLoop& loop,
                                                            std::shared_ptr<Clock> clock);

  // What getNotificationSettings reports from now on (not determined at first). Any raw value
  // goes, to stand for a status the application does not know.
  void setAuthorizationStatus(usernotifications::UNAuthorizationStatus status) { status_ = status; }
  // The next requestAuthorization answers `granted` and leaves the status at `statusAfter`. Without
  // a script a request grants and authorises when the status is not determined, and otherwise
  // answers whether the status allows notifications.
  void answerNextAuthorizationRequest(bool granted,
                                      usernotifications::UNAuthorizationStatus statusAfter);
  // The next requestAuthorization fails with `error` and leaves the status as it is.
  void failNextAuthorizationRequest(usernotifications::UNError error);
  // The next add that the centre would accept fails with `error` instead.
  void failNextAdd(usernotifications::UNError error);

  const std::vector<usernotifications::UNAuthorizationOptions>& authorizationRequests() const {
    return authorizationRequests_;
  }
  // The identifier lists of every removePendingNotificationRequests call, in order.
  const std::vector<std::vector<std::string>>& removalCalls() const { return removalCalls_; }
  const std::vector<Presentation>& presentations() const { return presentations_; }

  using UNUserNotificationCenter::categories;
  using UNUserNotificationCenter::deliveredNotifications;
  using UNUserNotificationCenter::pendingRequests;

 private:
  using UNUserNotificationCenter::UNUserNotificationCenter;

  usernotifications::UNAuthorizationStatus doAuthorizationStatus() const override {
    return status_;
  }
  AuthorizationAnswer doRequestAuthorization(
      usernotifications::UNAuthorizationOptions options) override;
  std::optional<usernotifications::UNError> doAdd(
      const usernotifications::UNNotificationRequest& request) override;
  void doRemovePendingNotificationRequests(const std::vector<std::string>& identifiers) override;
  void doPresent(const usernotifications::UNNotification& notification,
                 usernotifications::UNNotificationPresentationOptions options) override;

  struct ScriptedAnswer {
    bool granted = false;
    usernotifications::UNAuthorizationStatus statusAfter{};
    std::optional<usernotifications::UNError> error;
  };

  usernotifications::UNAuthorizationStatus status_ =
      usernotifications::UNAuthorizationStatus::notDetermined;
  std::deque<ScriptedAnswer> authorizationAnswers_;
  std::deque<usernotifications::UNError> addFailures_;
  std::vector<usernotifications::UNAuthorizationOptions> authorizationRequests_;
  std::vector<std::vector<std::string>> removalCalls_;
  std::vector<Presentation> presentations_;
};

}  // namespace quorvane::test
