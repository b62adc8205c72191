/*
 * Implements the centre's shared behaviour. Each public call checks the main thread, updates the
 * centre's own lists, asks the backend through its do* hooks, and answers its completion handler
 * through later(), so the handler runs at a later turn of the main loop. Requests wait in pending_
 * until the NotificationTriggerScheduler, woken by scheduleNextDelivery at the earliest trigger
 * date, calls deliverDueRequests. Those requests move to delivered_ and pass through deliver,
 * which asks the delegate and then calls doPresent. Every path that changes pending_ ends with
 * scheduleNextDelivery, so the scheduler's wake date follows the earliest pending trigger.
 */
#include "Platform/UserNotifications/UNUserNotificationCenter.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/UserNotifications/LoggingUserNotificationCenter.hpp"
#include "Platform/UserNotifications/NotificationTriggerScheduler.hpp"

namespace quorvane::usernotifications {
namespace {

// Only these three statuses allow posting; notDetermined, denied and any unknown raw value refuse.
bool allowsNotifications(UNAuthorizationStatus status) {
  return status == UNAuthorizationStatus::authorized ||
         status == UNAuthorizationStatus::provisional || status == UNAuthorizationStatus::ephemeral;
}

// Wraps a completion handler so that only its first call counts, as the delegate contract says.
template <class... Args>
std::function<void(Args...)> once(std::function<void(Args...)> handler) {
  // The handler sits in a shared slot, so every copy of the returned function sees the same state
  // and the first call empties it for all of them.
  auto slot = std::make_shared<std::function<void(Args...)>>(std::move(handler));
  return [slot](Args... args) {
    // Both an emptied slot and a handler that was empty from the start make the call do nothing.
    if (!*slot) return;
    // The handler is moved out and the slot cleared before the call, so a handler that calls its
    // own wrapper again finds the slot empty and still runs only once.
    const std::function<void(Args...)> call = std::move(*slot);
    *slot = nullptr;
    call(std::move(args)...);
  };
}

}  // namespace

void UNUserNotificationCenterDelegate::userNotificationCenterWillPresent(
    UNUserNotificationCenter&, const UNNotification&,
    std::function<void(UNNotificationPresentationOptions)> completionHandler) {
  // Because this answers synchronously, doPresent runs before deliver returns.
  completionHandler(UNNotificationPresentationOptionNone);
}

void UNUserNotificationCenterDelegate::userNotificationCenterDidReceive(
    UNUserNotificationCenter&, const UNNotificationResponse&,
    std::function<void()> completionHandler) {
  // Because this answers at once, respond's onHandled runs before respond returns.
  completionHandler();
}

// The scheduler is given the member clock_, not the parameter, because the parameter was already
// moved into clock_, which is declared earlier and so is initialised first. scheduler_ is declared
// last, so it is destroyed first and cannot call deliverDueRequests through `this` after the lists
// are gone.
UNUserNotificationCenter::UNUserNotificationCenter(MainLoop& loop, std::shared_ptr<Clock> clock)
    : loop_(loop),
      clock_(std::move(clock)),
      scheduler_(std::make_unique<NotificationTriggerScheduler>(
          loop, clock_, [this] { deliverDueRequests(); })) {}

UNUserNotificationCenter::~UNUserNotificationCenter() = default;

std::shared_ptr<UNUserNotificationCenter> UNUserNotificationCenter::standard(
    MainLoop& loop, std::shared_ptr<Clock> clock) {
  return LoggingUserNotificationCenter::create(loop, std::move(clock));
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
  return delegate_.lock();
}

void UNUserNotificationCenter::setDelegate(
    std::weak_ptr<UNUserNotificationCenterDelegate> delegate) {
  // The centre keeps only a weak reference, so the caller must keep the delegate alive.
  assertMainThread();
  delegate_ = std::move(delegate);
}

void UNUserNotificationCenter::requestAuthorization(UNAuthorizationOptions options,
                                                    AuthorizationHandler completionHandler) {
  assertMainThread();
  // The backend is asked synchronously; only the answer is deferred, so the handler never runs
  // inside this call.
  AuthorizationAnswer answer = doRequestAuthorization(options);
  later([handler = std::move(completionHandler), answer = std::move(answer)] {
    handler(answer.granted, answer.error);
  });
}

void UNUserNotificationCenter::getNotificationSettings(SettingsHandler completionHandler) {
  assertMainThread();
  // The status is read now, not when the handler runs.
  const UNNotificationSettings settings{doAuthorizationStatus()};
  later([handler = std::move(completionHandler), settings] { handler(settings); });
}

void UNUserNotificationCenter::setNotificationCategories(
    std::vector<UNNotificationCategory> categories) {
  assertMainThread();
  // Clearing first makes the call replace the categories rather than merge with them.
  categories_.clear();
  for (UNNotificationCategory& category : categories) {
    // An earlier entry with the same identifier is dropped before the new one is appended. For
    // example, [A1, B, A2] gives [A1], then [A1, B], then [B, A2].
    std::erase_if(categories_, [&](const UNNotificationCategory& kept) {
      return kept.identifier == category.identifier;
    });
    categories_.push_back(std::move(category));
  }
}

void UNUserNotificationCenter::getNotificationCategories(CategoriesHandler completionHandler) {
  assertMainThread();
  // The lambda takes a copy of the categories, so changes made before it runs do not reach this
  // answer.
  later(
      [handler = std::move(completionHandler), categories = categories_] { handler(categories); });
}

void UNUserNotificationCenter::add(UNNotificationRequest request, AddHandler completionHandler) {
  assertMainThread();
  std::optional<UNError> error;
  // The checks run in order and the first failure wins; doAdd is consulted only when authorisation
  // and the date both pass.
  if (!allowsNotifications(doAuthorizationStatus())) {
    error = UNError::notificationsNotAllowed();
  } else if (!request.trigger.nextTriggerDate(clock_->now())) {
    error = UNError::notificationInvalidNoDate();
  } else {
    error = doAdd(request);
  }
  if (!error) {
    // A replaced request is removed and the new one appended, so it moves to the end of the
    // pending order.
    std::erase_if(pending_, [&](const UNNotificationRequest& waiting) {
      return waiting.identifier == request.identifier;
    });
    pending_.push_back(std::move(request));
    // The new request may now be the earliest one waiting.
    scheduleNextDelivery();
  }
  // The handler is deferred even when the request was refused; it receives nullopt on success.
  later([handler = std::move(completionHandler), error = std::move(error)] { handler(error); });
}

void UNUserNotificationCenter::getPendingNotificationRequests(RequestsHandler completionHandler) {
  assertMainThread();
  later([handler = std::move(completionHandler), requests = pending_] { handler(requests); });
}

void UNUserNotificationCenter::removePendingNotificationRequests(
    const std::vector<std::string>& identifiers) {
  assertMainThread();
  // Identifiers that match no pending request simply remove nothing.
  std::erase_if(pending_, [&](const UNNotificationRequest& waiting) {
    return std::find(identifiers.begin(), identifiers.end(), waiting.identifier) !=
           identifiers.end();
  });
  // The backend receives the caller's whole list, including identifiers that matched nothing.
  doRemovePendingNotificationRequests(identifiers);
  // The removed requests may have included the earliest one, so the wake date may change.
  scheduleNextDelivery();
}

void UNUserNotificationCenter::getDeliveredNotifications(NotificationsHandler completionHandler) {
  assertMainThread();
  later([handler = std::move(completionHandler), delivered = delivered_] { handler(delivered); });
}

bool UNUserNotificationCenter::respond(const std::string& requestIdentifier,
                                       std::string actionIdentifier,
                                       std::function<void()> onHandled) {
  assertMainThread();
  // The search runs from the back, and deliver appends, so it finds the most recent delivery with
  // this identifier.
  const auto found = std::find_if(delivered_.rbegin(), delivered_.rend(), [&](const auto& shown) {
    return shown.request.identifier == requestIdentifier;
  });
  if (found == delivered_.rend()) return false;
  // An empty onHandled becomes a no-op, so the once wrapper always holds a callable. A delegate
  // that calls the handler twice still runs onHandled only once.
  std::function<void()> handled = once(onHandled ? std::move(onHandled) : [] {});
  const std::shared_ptr<UNUserNotificationCenterDelegate> receiver = delegate();
  if (!receiver) {
    handled();
    return true;
  }
  // The action identifier is passed on as given; it is not checked against the categories.
  const UNNotificationResponse response{*found, std::move(actionIdentifier)};
  receiver->userNotificationCenterDidReceive(*this, response, std::move(handled));
  return true;
}

void UNUserNotificationCenter::deliverDueRequests() {
  // A single `now` serves the whole pass, and every due request is stamped with it rather than
  // with its own trigger date.
  const Date now = clock_->now();
  std::vector<std::pair<Date, UNNotificationRequest>> due;
  std::vector<UNNotificationRequest> waiting;
  // A request is due when its trigger date is at or before now; a request with no trigger date
  // stays pending.
  for (UNNotificationRequest& request : pending_) {
    const std::optional<Date> at = request.trigger.triggerDate();
    if (at && at->timeIntervalSince(now) <= 0) {
      due.emplace_back(*at, std::move(request));
    } else {
      waiting.push_back(std::move(request));
    }
  }
  // pending_ is replaced before any delivery, so a request the delegate adds during deliver lands
  // in the new list and is not lost.
  pending_ = std::move(waiting);
  // Earliest first, and stable, so equal dates keep their pending order. For trigger dates 5, 3
  // and 5, the order becomes 3, then the two 5s in the order they were added.
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a.first.timeIntervalSince(b.first) < 0;
  });
  for (auto& [at, request] : due) deliver(UNNotification{now, std::move(request)});
  // This covers what is still waiting, including anything added while delivering.
  scheduleNextDelivery();
}

void UNUserNotificationCenter::deliver(UNNotification notification) {
  // The notification is recorded before the delegate is asked, so respond can find it even during
  // userNotificationCenterWillPresent.
  delivered_.push_back(notification);
  const std::shared_ptr<UNUserNotificationCenterDelegate> receiver = delegate();
  if (!receiver) {
    doPresent(notification, UNNotificationPresentationOptionNone);
    return;
  }
  // The delegate may answer later; the centre may be gone by then.
  std::function<void(UNNotificationPresentationOptions)> present =
      once(std::function<void(UNNotificationPresentationOptions)>(
          [weak = weak_from_this(), notification](UNNotificationPresentationOptions options) {
            // If the centre is gone when the delegate answers, the answer is dropped.
            if (const auto self = weak.lock()) self->doPresent(notification, options);
          }));
  // Only the delegate's first answer reaches doPresent.
  receiver->userNotificationCenterWillPresent(*this, notification, std::move(present));
}

void UNUserNotificationCenter::scheduleNextDelivery() {
  // The earliest trigger date among pending requests; this stays nullopt when none has a date or
  // nothing is pending.
  std::optional<Date> earliest;
  for (const UNNotificationRequest& request : pending_) {
    const std::optional<Date> at = request.trigger.triggerDate();
    if (at && (!earliest || at->timeIntervalSince(*earliest) < 0)) earliest = at;
  }
  // If the scheduler is already set for this date, including when both are nullopt, it is not set
  // again.
  if (earliest == scheduler_->wakeDate()) return;
  scheduler_->wake(earliest);
}

void UNUserNotificationCenter::later(std::function<void()> job) const {
  // Posting to the loop is what keeps completion handlers from ever running inside the call that
  // received them.
  loop_.post(std::move(job));
}

}  // namespace quorvane::usernotifications
