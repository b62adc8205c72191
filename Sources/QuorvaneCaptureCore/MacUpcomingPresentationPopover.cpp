// The coming-up popover and the source gate of MacUpcomingPresentation.hpp.
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

#include "QuorvaneCaptureCore/PresentationText.hpp"

namespace quorvane {
namespace {

using Chip = MacSourceChipPresentation;

constexpr const char* kConsentCopy =
    "Recording will be visible in Quorvane while it is running. Tell participants before you "
    "start.";
constexpr const char* kPermissionNeeded = "Permission needed";
constexpr const char* kTabExplanation =
    "This meeting opens tab-scoped web capture, not a broad browser process tap.";
// "No meetings in the next 60 minutes"; the one text of the interface that is not in English.
constexpr const char* kEmptyTitle = "ยังไม่มีประชุมในอีก 60 นาที";

// The caller decides selected; available follows the grant, and a chip without permission carries
// the "Permission needed" detail.
Chip permissionChip(Chip::Kind kind, const char* title, bool selected, bool granted) {
  return {kind, title, selected, granted,
          granted ? std::nullopt : std::optional<std::string>(kPermissionNeeded)};
}

// Meetings on today or an earlier day, and those whose day offset cannot be computed, show the
// bare range; tomorrow gets the "Tomorrow" prefix and later days the weekday.
std::string timeText(const MacUpcomingEvent& event, Date now, const Calendar& calendar) {
  std::string range = presentation::hourMinuteRange(event, calendar);
  const std::optional<int> dayOffset = calendar.daysBetween(now, event.startsAt);
  if (!dayOffset || *dayOffset < 1) return range;
  const std::string prefix =
      *dayOffset == 1 ? "Tomorrow" : presentation::weekdayText(event.startsAt, calendar);
  return prefix + " " + range;
}

std::string metadata(const MacUpcomingEvent& event) {
  std::vector<std::string> parts;
  // An empty platform string is skipped rather than added as an empty part.
  if (event.platform && !event.platform->empty()) parts.push_back(*event.platform);
  if (event.participantCount)
    parts.push_back(presentation::counted(*event.participantCount, "participant"));
  // The parts run in the order platform, participant count, browser capture; any of them may be
  // missing, so the joined text can be empty.
  if (presentation::isBrowserMeeting(event)) parts.push_back("browser capture");
  return presentation::joined(parts, presentation::kDotSeparator);
}

}  // namespace

std::string_view rawValue(MacSourceChipPresentation::Kind kind) {
  switch (kind) {
    case Chip::Kind::microphone:
      return "microphone";
    case Chip::Kind::systemAudio:
      return "systemAudio";
    case Chip::Kind::browserTab:
      return "browserTab";
  }
  // Reached only for a value outside the enumerators, and yields an empty view.
  return {};
}

MacPopoverAction MacPopoverAction::startNativeCapture(std::optional<std::string> eventID) {
  return {Kind::startNativeCapture, std::move(eventID), {}};
}

MacPopoverAction MacPopoverAction::startWebTabCapture(std::optional<std::string> eventID) {
  return {Kind::startWebTabCapture, std::move(eventID), {}};
}

MacPopoverAction MacPopoverAction::openBrief(std::string eventID) {
  return {Kind::openBrief, std::move(eventID), {}};
}

// The only action that carries a reason; it carries no event id.
MacPopoverAction MacPopoverAction::disabled(std::string reason) {
  return {Kind::disabled, {}, std::move(reason)};
}

MacSourceGatePresentation MacSourceGatePresentation::resolve(
    std::optional<std::string> eventID, bool browserCaptureRequired,
    const MacPermissionState& permissions) {
  const bool mic = isGranted(permissions.microphone);
  const bool system = isGranted(permissions.systemAudio);
  MacSourceGatePresentation gate;
  // Unlike the native path, the microphone chip here is selected even when it has not been
  // granted, and the tab chip is always selected and available.
  if (browserCaptureRequired) {
    // A tab capture never needs system audio, so only the microphone can hold it back.
    gate.chips = {{Chip::Kind::browserTab, "Browser tab", true, true, "Tab-scoped web capture"},
                  permissionChip(Chip::Kind::microphone, "Microphone", true, mic)};
    // Without the microphone, the primary button opens the microphone permission instead of
    // starting the tab capture.
    gate.primaryAction = mic ? MacPopoverAction::startWebTabCapture(std::move(eventID))
                             : MacPopoverAction::openMicrophonePermission();
    gate.primaryTitle = mic ? "Start capture" : "Allow microphone";
    gate.explanation = kTabExplanation;
    return gate;
  }
  // Native chips are selected only when granted, so a missing permission shows as a chip that is
  // both unselected and unavailable.
  gate.chips = {permissionChip(Chip::Kind::microphone, "Microphone", mic, mic),
                permissionChip(Chip::Kind::systemAudio, "System audio", system, system)};
  // The microphone is asked for first: with neither permission granted the button requests the
  // microphone, and the system-audio request appears only after the microphone is granted.
  if (!mic) {
    gate.primaryAction = MacPopoverAction::openMicrophonePermission();
    gate.primaryTitle = "Allow microphone";
    gate.explanation = "Microphone permission is required before recording.";
  } else if (!system) {
    gate.primaryAction = MacPopoverAction::openSystemAudioPermission();
    gate.primaryTitle = "Allow system audio";
    gate.explanation = "System audio permission is required to capture the far end.";
  } else {
    gate.primaryAction = MacPopoverAction::startNativeCapture(std::move(eventID));
    gate.primaryTitle = "Start capture";
    gate.explanation = kConsentCopy;
  }
  return gate;
}

MacComingUpPopoverPresentation MacComingUpPopoverPresentation::resolve(
    std::span<const MacUpcomingEvent> upcoming, const MacPermissionState& permissions,
    const MacUpcomingPreferences& /*preferences: not consulted*/, Date now, bool f3BriefEnabled,
    const std::set<std::string>& nonEmptyBriefEventIDs, const Calendar& calendar) {
  const std::vector<const MacUpcomingEvent*> events =
      MacMenuBarUpcomingPresentation::visibleEventsIn(upcoming, now);
  MacComingUpPopoverPresentation popover;
  // Each visible meeting gets a row with its own source gate, in start order; the first becomes
  // the expanded row and the rest become compact rows.
  for (const MacUpcomingEvent* visible : events) {
    const MacUpcomingEvent& event = *visible;
    // Browser meetings get the tab gate and others the native gate, with the event id carried into
    // the start action.
    MacSourceGatePresentation gate = MacSourceGatePresentation::resolve(
        event.id, presentation::isBrowserMeeting(event), permissions);
    // A braced initialiser runs left to right, so the gate's primary action and title are copied
    // before the gate itself is moved in. The brief button needs both the feature flag and this
    // event id in the set of non-empty briefs.
    Row row{event.id,
            timeText(event, now, calendar),
            event.title,
            metadata(event),
            MacMenuBarUpcomingPresentation::popoverCountdownText(event, now),
            gate.primaryAction,
            gate.primaryTitle,
            std::move(gate),
            f3BriefEnabled && nonEmptyBriefEventIDs.contains(event.id)};
    if (popover.expanded) {
      popover.compactRows.push_back(std::move(row));
    } else {
      popover.expanded = std::move(row);
    }
  }
  // The header date comes from now rather than from a meeting, so the header is filled even when
  // there are no meetings.
  popover.header = "Coming up" + std::string(presentation::kDotSeparator) +
                   presentation::dayMonthText(now, calendar);
  // Counts every visible meeting, including the expanded one.
  popover.countText = presentation::counted(static_cast<std::int64_t>(events.size()), "meeting");
  // The empty title is set only when no meeting is visible; the empty action keeps its default of
  // recording without a meeting.
  if (events.empty()) popover.emptyTitle = kEmptyTitle;
  // The footer holds the same three actions in every case, whether or not meetings are listed.
  popover.footerActions = {MacPopoverAction::recordWithoutMeeting(),
                           MacPopoverAction::seeAllUpcoming(), MacPopoverAction::settings()};
  popover.consentCopy = kConsentCopy;
  return popover;
}

MacComingUpPopoverPresentation MacComingUpPopoverPresentation::resolve(
    const MacCaptureState& state, const MacUpcomingPreferences& preferences, Date now,
    const Calendar& calendar) {
  // Takes the events, permissions, brief flag and brief ids from the capture state; the
  // preferences are passed along but not consulted.
  return resolve(state.upcoming.events, state.permissions, preferences, now,
                 state.upcoming.f3BriefEnabled, state.upcoming.nonEmptyBriefEventIDs, calendar);
}

}  // namespace quorvane
