// The pre-meeting brief notifications: registers the brief category with its three actions,
// reports the notification authorisation as a `MacPermissionStatus`, removes pending brief requests
// that are no longer wanted and schedules one calendar-triggered request for a plan. It keeps no
// schedule of its own: the plan decides, and the coordinator remembers what it scheduled.
//
// Each asynchronous operation suspends once while the centre answers and resumes on the main loop;
// overlapping calls are harmless. `schedule` throws the centre's `UNError` unchanged. Created once
// by the coordinator; main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/UserNotifications/UNUserNotificationCenter.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "QuorvaneCaptureCore/PreMeetingBriefModel.hpp"

namespace quorvane {

class PreMeetingBriefNotificationService {
 public:
  static constexpr std::string_view categoryIdentifier = "quorvane.premeetingBrief";
  // Every brief request's identifier starts with this.
  static constexpr std::string_view requestPrefix = "quorvane.premeeting.";

  explicit PreMeetingBriefNotificationService(
      std::shared_ptr<usernotifications::UNUserNotificationCenter> center);

  const std::shared_ptr<usernotifications::UNUserNotificationCenter>& center() const {
    return center_;
  }

  // Replaces the centre's categories with the one brief category.
  void registerCategories() const;
  Task<MacPermissionStatus> authorizationStatus() const;
  // Removes every pending brief request except `keeping`; other requests are never touched, and
  // nothing is removed (no call at all) when no request qualifies.
  Task<void> cancelPendingBriefs(std::optional<std::string> keeping) const;
  // Adds the plan's request; nothing when the plan is not to be scheduled or lacks its identifier
  // or fire date.
  Task<void> schedule(MacPreMeetingBriefNotificationPlan plan) const;

  static MacPermissionStatus permissionStatus(usernotifications::UNAuthorizationStatus status);

 private:
  const std::shared_ptr<usernotifications::UNUserNotificationCenter> center_;
};

}  // namespace quorvane
