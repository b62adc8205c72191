/*
 * Answers the centre's seams from scripted queues and records what it is asked. Authorization
 * answers and add failures each sit in a deque that is consumed from the front, one entry per
 * call. status_ is what doAuthorizationStatus reports, and unscripted authorization requests read
 * it and may change it.
 */
#include "Support/FakeUserNotificationCenter.hpp"

#include <utility>

namespace quorvane::test {

using usernotifications::UNAuthorizationStatus;

std::shared_ptr<FakeUserNotificationCenter> FakeUserNotificationCenter::create(
    MainLoop& loop, std::shared_ptr<Clock> clock) {
  // Plain new because the inherited constructor is private, out of make_shared's reach.
  return std::shared_ptr<FakeUserNotificationCenter>(
      new FakeUserNotificationCenter(loop, std::move(clock)));
}

void FakeUserNotificationCenter::answerNextAuthorizationRequest(bool granted,
                                                                UNAuthorizationStatus statusAfter) {
  authorizationAnswers_.push_back({granted, statusAfter, std::nullopt});
}

void FakeUserNotificationCenter::failNextAuthorizationRequest(usernotifications::UNError error) {
  // Stores the current status, but doRequestAuthorization returns on the error before applying it,
  // so the status stays as it is.
  authorizationAnswers_.push_back({false, status_, std::move(error)});
}

void FakeUserNotificationCenter::failNextAdd(usernotifications::UNError error) {
  addFailures_.push_back(std::move(error));
}

FakeUserNotificationCenter::AuthorizationAnswer FakeUserNotificationCenter::doRequestAuthorization(
    usernotifications::UNAuthorizationOptions options) {
  // Every request is recorded, scripted or not.
  authorizationRequests_.push_back(options);
  if (authorizationAnswers_.empty()) {
    // Unscripted: notDetermined becomes authorized and the answer is true; denied stays denied and
    // the answer is false.
    if (status_ == UNAuthorizationStatus::notDetermined)
      status_ = UNAuthorizationStatus::authorized;
    const bool allowed = status_ == UNAuthorizationStatus::authorized ||
                         status_ == UNAuthorizationStatus::provisional ||
                         status_ == UNAuthorizationStatus::ephemeral;
    return {allowed, std::nullopt};
  }
  ScriptedAnswer answer = std::move(authorizationAnswers_.front());
  authorizationAnswers_.pop_front();
  if (answer.error) return {false, std::move(answer.error)};
  status_ = answer.statusAfter;
  return {answer.granted, std::nullopt};
}

std::optional<usernotifications::UNError> FakeUserNotificationCenter::doAdd(
    const usernotifications::UNNotificationRequest&) {
  // No failure queued means the add is accepted.
  if (addFailures_.empty()) return std::nullopt;
  usernotifications::UNError error = std::move(addFailures_.front());
  addFailures_.pop_front();
  return error;
}

void FakeUserNotificationCenter::doRemovePendingNotificationRequests(
    const std::vector<std::string>& identifiers) {
  removalCalls_.push_back(identifiers);
}

void FakeUserNotificationCenter::doPresent(
    const usernotifications::UNNotification& notification,
    usernotifications::UNNotificationPresentationOptions options) {
  presentations_.push_back({notification, options});
}

}  // namespace quorvane::test
