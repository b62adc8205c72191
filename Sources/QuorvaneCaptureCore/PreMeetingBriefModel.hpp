// The pre-meeting brief: what was said last time in the series, the open action items and the
// agenda, turned into the brief panel's blocks and actions; and the plan for the notification that
// announces a brief one minute before its meeting, or the reason none is scheduled. Pure functions;
// any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {

struct MacPreMeetingBriefInput {
  struct LastTime {
    std::string meetingID;
    std::optional<std::string> summaryRevisionID;
    std::optional<std::string> title;
    std::string excerpt;
    std::string sourceLabel;
    std::string scopeLabel;

    bool operator==(const LastTime&) const = default;
  };

  struct OpenAction {
    std::string id;
    std::string text;
    std::optional<std::string> ownerLabel;
    std::optional<std::string> dueLabel;
    std::string sourceLabel;
    std::string scopeLabel;

    bool operator==(const OpenAction&) const = default;
  };

  struct Agenda {
    std::string text;
    std::string sourceLabel;
    std::string scopeLabel;

    bool operator==(const Agenda&) const = default;
  };

  bool capabilityEnabled = false;
  std::optional<MacUpcomingEvent> event;
  std::optional<LastTime> lastTime;
  std::vector<OpenAction> openActions;  // in the service's order
  std::optional<Agenda> agenda;

  // Briefs are enabled and the last-time excerpt, some action text or the agenda is not blank.
  bool hasContent() const;
  bool operator==(const MacPreMeetingBriefInput&) const = default;
};

struct MacPreMeetingBriefBlock {
  enum class Kind { header, lastTime, openActions, agenda };

  struct Item {
    std::string id;
    std::string text;
    std::optional<std::string> detail;

    bool operator==(const Item&) const = default;
  };

  Kind kind = Kind::header;  // also the block's identity: at most one block of each kind
  std::string title;
  std::optional<std::string> body;
  std::vector<Item> items;
  std::string sourceLabel;
  std::string scopeLabel;

  bool operator==(const MacPreMeetingBriefBlock&) const = default;
};

std::string_view rawValue(MacPreMeetingBriefBlock::Kind kind);

// Each case carries the meeting's id, or none for a brief without a meeting.
struct MacPreMeetingBriefAction {
  enum class Kind { capture, openBrief, later };
  Kind kind = Kind::capture;
  std::optional<std::string> eventID;

  static MacPreMeetingBriefAction capture(std::optional<std::string> eventID) {
    return {Kind::capture, std::move(eventID)};
  }
  static MacPreMeetingBriefAction openBrief(std::optional<std::string> eventID) {
    return {Kind::openBrief, std::move(eventID)};
  }
  static MacPreMeetingBriefAction later(std::optional<std::string> eventID) {
    return {Kind::later, std::move(eventID)};
  }
  bool operator==(const MacPreMeetingBriefAction&) const = default;
};

struct MacPreMeetingBriefPresentation {
  bool isVisible = false;
  std::string title;
  std::string subtitle;
  std::vector<MacPreMeetingBriefBlock> blocks;  // display order
  std::vector<MacPreMeetingBriefAction> actions;
  std::string accessibilityLabel;

  bool operator==(const MacPreMeetingBriefPresentation&) const = default;

  // The invisible brief, made once (safely from any thread) and shared.
  static const MacPreMeetingBriefPresentation& hidden();
  // Times of day are those of the calendar's time zone.
  static MacPreMeetingBriefPresentation resolve(const MacPreMeetingBriefInput& input,
                                                const Calendar& calendar = Calendar::current());
};

enum class MacPreMeetingBriefNotificationSuppressionReason {
  capabilityDisabled,
  emptyBrief,
  serverPreferenceDisabled,
  notificationPermissionNotGranted,
  noEvent,
  tooLate,
  supersededByCard,
};

inline constexpr std::array<MacPreMeetingBriefNotificationSuppressionReason, 7>
    kAllMacPreMeetingBriefNotificationSuppressionReasons = {
        MacPreMeetingBriefNotificationSuppressionReason::capabilityDisabled,
        MacPreMeetingBriefNotificationSuppressionReason::emptyBrief,
        MacPreMeetingBriefNotificationSuppressionReason::serverPreferenceDisabled,
        MacPreMeetingBriefNotificationSuppressionReason::notificationPermissionNotGranted,
        MacPreMeetingBriefNotificationSuppressionReason::noEvent,
        MacPreMeetingBriefNotificationSuppressionReason::tooLate,
        MacPreMeetingBriefNotificationSuppressionReason::supersededByCard};

std::string_view rawValue(MacPreMeetingBriefNotificationSuppressionReason reason);

struct MacPreMeetingBriefNotificationPlan {
  bool shouldSchedule = false;
  std::optional<std::string>
      identifier;                // "quorvane.premeeting." + calendar id + "." + calendar event id
  std::optional<Date> fireDate;  // one minute before the start
  std::string title;
  std::string body;
  std::vector<MacPreMeetingBriefAction> actions;
  std::optional<MacPreMeetingBriefNotificationSuppressionReason>
      suppressionReason;  // exactly when not scheduled

  bool operator==(const MacPreMeetingBriefNotificationPlan&) const = default;

  static MacPreMeetingBriefNotificationPlan resolve(const MacPreMeetingBriefInput& input,
                                                    bool serverScheduledMeetingNotificationsEnabled,
                                                    MacPermissionStatus notificationPermission,
                                                    Date now, bool preMeetingCardEnabled);
};

}  // namespace quorvane
