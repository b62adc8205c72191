// The upcoming meetings on the native surfaces: the text beside the status-bar icon (the recording
// clock or the next meeting with its countdown), the status-menu agenda, and the coming-up popover
// with the source gate of each meeting. MacMenuBarUpcomingPresentation also carries the rules the
// other surfaces share: which meetings are still visible and in what order, the minute and
// countdown texts, the agenda headline and title truncation. Pure functions of their arguments and
// the `now` passed in; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {

struct MacMenuBarUpcomingPresentation {
  static constexpr std::int64_t menuAgendaLimit = 12;
  static constexpr double menuAgendaLookAhead = 172800;  // seconds: 48 hours

  std::optional<std::string> title;  // beside the icon; none: the icon stands alone
  std::string accessibilityLabel = "Quorvane";
  std::optional<std::string> nextEventID;
  std::optional<std::string> meetingID;  // the linked service meeting of that event
  std::optional<std::string> countdown;

  bool operator==(const MacMenuBarUpcomingPresentation&) const = default;

  // The recording clock while the capture shape looks like a capture; otherwise, when the
  // preference allows it, the first visible meeting with its countdown; otherwise the empty
  // presentation.
  static MacMenuBarUpcomingPresentation resolve(const MacCaptureState& capture,
                                                std::span<const MacUpcomingEvent> upcoming,
                                                const MacUpcomingPreferences& preferences,
                                                Date now);
  static MacMenuBarUpcomingPresentation resolve(const MacCaptureState& state,
                                                const MacUpcomingPreferences& preferences,
                                                Date now);

  // A meeting runs when it has an end, began strictly before `now` and ends strictly after it.
  static bool isInProgress(const MacUpcomingEvent& event, Date now);
  // The meetings whose end (or start, without an end) is at or after `now`, by start; meetings with
  // the same start keep their input order.
  static std::vector<MacUpcomingEvent> visibleEvents(std::span<const MacUpcomingEvent> events,
                                                     Date now);
  // The first `limit` visible meetings that start at or before now + lookAhead; none for a limit
  // below 1 or a look-ahead that is negative or not a number.
  static std::vector<MacUpcomingEvent> menuAgendaEvents(std::span<const MacUpcomingEvent> events,
                                                        Date now, std::int64_t limit,
                                                        double lookAhead);
  // The same two lists as pointers into `events`, which must outlive them: every render walks the
  // meetings several times and copying them each time is wasted work.
  static std::vector<const MacUpcomingEvent*> visibleEventsIn(
      std::span<const MacUpcomingEvent> events, Date now);
  static std::vector<const MacUpcomingEvent*> menuAgendaEventsIn(
      std::span<const MacUpcomingEvent> events, Date now, std::int64_t limit, double lookAhead);
  // How many meetings visibleEventsIn would list, without listing them.
  static std::size_t visibleEventCount(std::span<const MacUpcomingEvent> events, Date now);
  // "now" when `to` is not after `from`, else the minutes between ("12m", "1h", "1h 30m").
  static std::string countdownText(Date from, Date to);
  static std::string menuCountdownText(const MacUpcomingEvent& event,
                                       Date now);  // "26m left" while running
  static std::string popoverCountdownText(const MacUpcomingEvent& event,
                                          Date now);  // "Ends in 26m" while running
  static std::string agendaHeadline(const MacUpcomingEvent& event, Date now);
  static std::string truncate(std::string_view text, std::int64_t limit);
};

struct MacMenuAgendaPresentation {
  static constexpr std::int64_t rowTitleLimit = 44;

  struct Row {
    std::string id;     // the meeting's id
    std::string title;  // cut to rowTitleLimit characters
    std::string fullTitle;
    std::string timeText;  // in the calendar's locale and time zone
    std::optional<std::string> meetingID;

    Row() = default;
    Row(std::string id, std::string title, std::optional<std::string> fullTitle,
        std::string timeText, std::optional<std::string> meetingID);
    bool operator==(const Row&) const = default;
  };

  struct Section {
    std::string id;  // "nearest", or "day-" and the calendar-day offset ("day-0", "day--1")
    std::string header;
    std::vector<Row> rows;

    bool operator==(const Section&) const = default;
  };

  std::vector<Section> sections;

  bool isEmpty() const;
  std::optional<std::string> nearestEventID() const;
  bool operator==(const MacMenuAgendaPresentation&) const = default;

  static MacMenuAgendaPresentation resolve(std::span<const MacUpcomingEvent> events, Date now,
                                           const Calendar& calendar, std::int64_t limit,
                                           double lookAhead);
};

// Everything the coming-up popover can ask the coordinator to do. The event id is carried by the
// two starts (optional) and by openBrief (always); the reason only by disabled.
struct MacPopoverAction {
  enum class Kind {
    startNativeCapture,
    startWebTabCapture,
    openBrief,
    disabled,
    openMicrophonePermission,
    openSystemAudioPermission,
    recordWithoutMeeting,
    seeAllUpcoming,
    settings,
  };
  Kind kind = Kind::recordWithoutMeeting;
  std::optional<std::string> eventID;
  std::string reason;

  static MacPopoverAction startNativeCapture(std::optional<std::string> eventID);
  static MacPopoverAction startWebTabCapture(std::optional<std::string> eventID);
  static MacPopoverAction openBrief(std::string eventID);
  static MacPopoverAction disabled(std::string reason);
  static MacPopoverAction openMicrophonePermission() {
    return {Kind::openMicrophonePermission, {}, {}};
  }
  static MacPopoverAction openSystemAudioPermission() {
    return {Kind::openSystemAudioPermission, {}, {}};
  }
  static MacPopoverAction recordWithoutMeeting() { return {Kind::recordWithoutMeeting, {}, {}}; }
  static MacPopoverAction seeAllUpcoming() { return {Kind::seeAllUpcoming, {}, {}}; }
  static MacPopoverAction settings() { return {Kind::settings, {}, {}}; }
  bool operator==(const MacPopoverAction&) const = default;
};

struct MacSourceChipPresentation {
  enum class Kind { microphone, systemAudio, browserTab };

  Kind kind = Kind::microphone;  // also the chip's identity within a gate
  std::string title;
  bool selected = false;   // takes part in the capture
  bool available = false;  // can be used now
  std::optional<std::string> detail;

  bool operator==(const MacSourceChipPresentation&) const = default;
};

std::string_view rawValue(MacSourceChipPresentation::Kind kind);

// Which sources a meeting's capture uses and whether the primary button asks for a permission first
// or starts the capture.
struct MacSourceGatePresentation {
  std::vector<MacSourceChipPresentation> chips;  // always two
  MacPopoverAction primaryAction;
  std::string primaryTitle;
  std::string explanation;

  bool operator==(const MacSourceGatePresentation&) const = default;

  static MacSourceGatePresentation resolve(std::optional<std::string> eventID,
                                           bool browserCaptureRequired,
                                           const MacPermissionState& permissions);
};

struct MacComingUpPopoverPresentation {
  struct Row {
    std::string id;
    std::string timeText;  // "09:30–10:00", "Tomorrow 09:30–10:00", "Wed 14:00–15:00"
    std::string title;     // whole, never cut
    std::string metadata;  // may be empty
    std::string countdown;
    MacPopoverAction primaryAction;
    std::string primaryTitle;
    std::optional<MacSourceGatePresentation> sourceGate;
    bool openBriefVisible = false;

    bool operator==(const Row&) const = default;
  };

  double width = 392;
  std::string header;
  std::string countText;
  std::optional<Row> expanded;  // the first visible meeting
  std::vector<Row> compactRows;
  std::optional<std::string> emptyTitle;
  MacPopoverAction emptyAction = MacPopoverAction::recordWithoutMeeting();
  std::vector<MacPopoverAction> footerActions;
  std::string consentCopy;

  bool operator==(const MacComingUpPopoverPresentation&) const = default;

  // `preferences` and the notification permission do not change the result. Times and days are
  // those of the calendar's time zone.
  static MacComingUpPopoverPresentation resolve(std::span<const MacUpcomingEvent> upcoming,
                                                const MacPermissionState& permissions,
                                                const MacUpcomingPreferences& preferences, Date now,
                                                bool f3BriefEnabled,
                                                const std::set<std::string>& nonEmptyBriefEventIDs,
                                                const Calendar& calendar = Calendar::current());
  static MacComingUpPopoverPresentation resolve(const MacCaptureState& state,
                                                const MacUpcomingPreferences& preferences, Date now,
                                                const Calendar& calendar = Calendar::current());
};

}  // namespace quorvane
