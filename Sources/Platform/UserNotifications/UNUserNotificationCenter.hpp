// The application's notification centre: the person's authorisation, the categories of actions,
// the requests waiting for their trigger, and delivery to the application's delegate. It keeps the
// platform's calling shape: questions answer through completion handlers, which always run on the
// main loop at a later turn, never inside the call, so an awaiting caller wraps them in a
// PendingOp.
//
// Pending requests are delivered by a NotificationTriggerScheduler on the main loop when the
// injected clock reaches their trigger date: the request leaves the pending list, joins the
// delivered ones, the delegate is asked how to present it (userNotificationCenterWillPresent) and
// the backend shows it with the options the delegate answers. A person acting on a delivered
// notification reaches the delegate through respond() (tests, or the terminal in the running
// application).
//
// Backends: standard() is the Linux one, which logs each notification it shows as a "[quorvane] "
// line and has nothing to ask the person (always authorised); tests use FakeUserNotificationCenter.
//
// Owned by the application (std::shared_ptr); the main loop outlives it. Main thread only; never
// throws; a refused request is reported through its completion handler as a UNError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.hpp"
#include "Platform/UserNotifications/UNError.hpp"
#include "Platform/UserNotifications/UNNotificationCategory.hpp"
#include "Platform/UserNotifications/UNNotificationRequest.hpp"

namespace quorvane {
class MainLoop;
}

namespace quorvane::usernotifications {

class NotificationTriggerScheduler;
class UNUserNotificationCenter;

// Whether the person lets the application post notifications. Any other raw value reads as a
// status this stand-in does not know (a fake may report one).
enum class UNAuthorizationStatus : std::int64_t {
  notDetermined = 0,
  denied = 1,
  authorized = 2,
  provisional = 3,
  ephemeral = 4,
};

// Bits of requestAuthorization's options.
using UNAuthorizationOptions = std::uint64_t;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionBadge = 1 << 0;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionSound = 1 << 1;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionAlert = 1 << 2;

// Bits of the delegate's answer to "will present".
using UNNotificationPresentationOptions = std::uint64_t;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionNone = 0;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionBadge = 1 << 0;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionSound = 1 << 1;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionList = 1 << 3;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionBanner = 1 << 4;

struct UNNotificationSettings {
  UNAuthorizationStatus authorizationStatus = UNAuthorizationStatus::notDetermined;

  bool operator==(const UNNotificationSettings&) const = default;
};

// The application's side of delivery. The centre holds its delegate weakly. Each method receives a
// completion handler that must be called once (later calls are ignored); the centre's reaction
// waits for it.
class UNUserNotificationCenterDelegate {
 public:
  virtual ~UNUserNotificationCenterDelegate() = default;

  // A notification arrives while the application runs; the handler receives how to show it. The
  // default shows nothing.
  virtual void userNotificationCenterWillPresent(
      UNUserNotificationCenter& center, const UNNotification& notification,
      std::function<void(UNNotificationPresentationOptions)> completionHandler);
  // The person clicked, dismissed or chose an action of a delivered notification; call the
  // handler once the response has been handled. The default only calls it.
  virtual void userNotificationCenterDidReceive(UNUserNotificationCenter& center,
                                                const UNNotificationResponse& response,
                                                std::function<void()> completionHandler);
};

class UNUserNotificationCenter : public std::enable_shared_from_this<UNUserNotificationCenter> {
 public:
  using AuthorizationHandler = std::function<void(bool granted, std::optional<UNError> error)>;
  using SettingsHandler = std::function<void(UNNotificationSettings settings)>;
  using CategoriesHandler = std::function<void(std::vector<UNNotificationCategory> categories)>;
  using AddHandler = std::function<void(std::optional<UNError> error)>;
  using RequestsHandler = std::function<void(std::vector<UNNotificationRequest> requests)>;
  using NotificationsHandler = std::function<void(std::vector<UNNotification> notifications)>;

  virtual ~UNUserNotificationCenter();
  UNUserNotificationCenter(const UNUserNotificationCenter&) = delete;
  UNUserNotificationCenter& operator=(const UNUserNotificationCenter&) = delete;

  // The Linux centre (see LoggingUserNotificationCenter), delivering on `loop` by `clock`.
  static std::shared_ptr<UNUserNotificationCenter> standard(MainLoop& loop,
                                                            std::shared_ptr<Clock> clock);

  // Absent when none was set or it is gone.
  std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;
  void setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate);

  // Asks the person, when the backend has to, whether the application may notify with `options`.
  void requestAuthorization(UNAuthorizationOptions options, AuthorizationHandler completionHandler);
  void getNotificationSettings(SettingsHandler completionHandler);

  // Replaces every category of the application (an identifier given twice keeps the last one).
  void setNotificationCategories(std::vector<UNNotificationCategory> categories);
  void getNotificationCategories(CategoriesHandler completionHandler);

  // Schedules a request, replacing a pending one with the same identifier. Fails with
  // notificationsNotAllowed unless the status is authorized, provisional or ephemeral, and with
  // notificationInvalidNoDate when the trigger names no date after now (it could never fire).
  void add(UNNotificationRequest request, AddHandler completionHandler);
  // The requests still waiting for their trigger, in the order they were added.
  void getPendingNotificationRequests(RequestsHandler completionHandler);
  // Unknown identifiers are ignored. Delivered notifications stay.
  void removePendingNotificationRequests(const std::vector<std::string>& identifiers);
  void getDeliveredNotifications(NotificationsHandler completionHandler);

  // The person acts on the delivered notification of `requestIdentifier` (the latest one, when it
  // was delivered more than once): the delegate receives the response. `onHandled` runs when the
  // delegate calls its completion handler (at once without a delegate). False, and nothing
  // happens, when no delivered notification has that identifier.
  bool respond(const std::string& requestIdentifier, std::string actionIdentifier,
               std::function<void()> onHandled = {});

 protected:
  struct AuthorizationAnswer {
    bool granted = false;
    std::optional<UNError> error;
  };

  UNUserNotificationCenter(MainLoop& loop, std::shared_ptr<Clock> clock);

  // What the centre holds now, for backends and fakes that show it.
  const std::vector<UNNotificationCategory>& categories() const { return categories_; }
  const std::vector<UNNotificationRequest>& pendingRequests() const { return pending_; }
  const std::vector<UNNotification>& deliveredNotifications() const { return delivered_; }

 private:
  // What differs between backends.
  virtual UNAuthorizationStatus doAuthorizationStatus() const = 0;
  virtual AuthorizationAnswer doRequestAuthorization(UNAuthorizationOptions options) = 0;
  // The backend's own refusal of a request the front door accepted; none to accept it.
  virtual std::optional<UNError> doAdd(const UNNotificationRequest& request) = 0;
  // Told after pending requests were removed (the identifiers as the caller gave them).
  virtual void doRemovePendingNotificationRequests(const std::vector<std::string>& identifiers) = 0;
  // Shows a delivered notification the way the delegate asked.
  virtual void doPresent(const UNNotification& notification,
                         UNNotificationPresentationOptions options) = 0;

  // Delivers every pending request whose trigger date has come, earliest first, then waits for
  // the next one.
  void deliverDueRequests();
  void deliver(UNNotification notification);
  void scheduleNextDelivery();
  // Runs `job` at a later turn of the main loop.
  void later(std::function<void()> job) const;

  MainLoop& loop_;
  const std::shared_ptr<Clock> clock_;
  std::weak_ptr<UNUserNotificationCenterDelegate> delegate_;
  std::vector<UNNotificationCategory> categories_;
  std::vector<UNNotificationRequest> pending_;
  std::vector<UNNotification> delivered_;
  std::unique_ptr<NotificationTriggerScheduler> scheduler_;
};

}  // namespace quorvane::usernotifications
