/*
 * Builds the text beside the status-bar icon and the meeting rules that the agenda and popover
 * reuse. visibleEventsIn drops meetings that are already over and sorts the rest by start.
 * menuAgendaEventsIn, the copying wrappers and resolve all begin from that list, so its order
 * decides which meeting comes first. resolve first asks the capture and menu-bar presentations
 * whether the icon's shape looks like a capture, and if so shows the recording clock instead of
 * any meeting. Otherwise the first visible meeting supplies the title, label, ids and countdown.
 */
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

#include <algorithm>
#include <cmath>

#include "QuorvaneCaptureCore/MacCapturePresentation.hpp"
#include "QuorvaneCaptureCore/MenuBarState.hpp"
#include "QuorvaneCaptureCore/PresentationText.hpp"
#include "QuorvaneCaptureCore/RecordingHUDModel.hpp"

namespace quorvane {
namespace {

// The limit passed to truncate for the meeting title beside the icon; the separator and countdown
// are appended after the cut, so they are never shortened.
constexpr std::int64_t kTitleLimit = 24;

// The end comes first and the moment to count from second, which is why countdownText calls it as
// (to, from).
std::string minutesUntil(Date end, Date now) {
  return presentation::durationText(presentation::countdownMinutes(end.timeIntervalSince(now)));
}

// A strict weak order even for a start that is not a number (placed last), so the sort stays sound.
bool startsEarlier(const MacUpcomingEvent& a, const MacUpcomingEvent& b) {
  const double x = a.startsAt.timeIntervalSinceReferenceDate();
  const double y = b.startsAt.timeIntervalSinceReferenceDate();
  // When either start is NaN, a counts as earlier only if a is a number and b is not; two NaN
  // starts are equivalent, so they gather at the end and, under the stable sort, keep their input
  // order.
  if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
  return x < y;
}

bool isVisible(const MacUpcomingEvent& event, Date now) {
  // A meeting without an end stays visible until its start passes; the test is inclusive, so a
  // meeting ending exactly at now is still listed.
  return event.endsAt.value_or(event.startsAt) >= now;
}

// Dereferences every pointer, so the events they point into must still be alive; the input order
// is kept.
std::vector<MacUpcomingEvent> copies(const std::vector<const MacUpcomingEvent*>& events) {
  std::vector<MacUpcomingEvent> copied;
  copied.reserve(events.size());
  for (const MacUpcomingEvent* event : events) copied.push_back(*event);
  return copied;
}

MacMenuBarUpcomingPresentation recordingClock(const MacCaptureState& capture) {
  // Without recording details the clock shows the text for zero seconds; elapsedMS becomes
  // fractional seconds, e.g. 90500 ms gives 90.5.
  const double seconds =
      capture.recording ? static_cast<double>(capture.recording->elapsedMS) / 1000 : 0;
  const std::string elapsed = RecordingHUDPresentation::formatElapsed(seconds);
  MacMenuBarUpcomingPresentation presentation;
  presentation.title = elapsed;
  presentation.accessibilityLabel =
      "Recording " + capture.title.value_or("Recording") + ", elapsed " + elapsed;
  return presentation;
}

}  // namespace

bool MacMenuBarUpcomingPresentation::isInProgress(const MacUpcomingEvent& event, Date now) {
  // Both comparisons are strict, so at the exact start or end instant the meeting is not running
  // and the countdown helpers fall back to the start countdown, which reads "now".
  return event.endsAt.has_value() && (event.startsAt < now) && (now < *event.endsAt);
}

std::vector<const MacUpcomingEvent*> MacMenuBarUpcomingPresentation::visibleEventsIn(
    std::span<const MacUpcomingEvent> events, Date now) {
  std::vector<const MacUpcomingEvent*> visible;
  // The pointers target the span's own elements, so the caller's storage must outlive the returned
  // vector.
  visible.reserve(events.size());
  for (const MacUpcomingEvent& event : events) {
    if (isVisible(event, now)) visible.push_back(&event);
  }
  const auto earlier = [](const MacUpcomingEvent* a, const MacUpcomingEvent* b) {
    return startsEarlier(*a, *b);
  };
  // The service lists its meetings in order already: a stable sort would leave them as they are,
  // and the check costs a fraction of it.
  if (!std::is_sorted(visible.begin(), visible.end(), earlier)) {
    // Stable, so meetings with equal starts keep the order the caller gave.
    std::stable_sort(visible.begin(), visible.end(), earlier);
  }
  return visible;
}

std::size_t MacMenuBarUpcomingPresentation::visibleEventCount(
    std::span<const MacUpcomingEvent> events, Date now) {
  // Uses the same visibility test as visibleEventsIn but skips building and sorting the list.
  return static_cast<std::size_t>(std::ranges::count_if(
      events, [now](const MacUpcomingEvent& event) { return isVisible(event, now); }));
}

std::vector<const MacUpcomingEvent*> MacMenuBarUpcomingPresentation::menuAgendaEventsIn(
    std::span<const MacUpcomingEvent> events, Date now, std::int64_t limit, double lookAhead) {
  // A NaN look-ahead fails the >= 0 test, so it also yields an empty agenda.
  if (limit < 1 || !(lookAhead >= 0)) return {};
  // Dates are doubles, so a huge look-ahead only reaches infinity: every meeting is within it.
  const Date horizon = now.addingTimeInterval(lookAhead);
  std::vector<const MacUpcomingEvent*> agenda;
  for (const MacUpcomingEvent* event : visibleEventsIn(events, now)) {
    // The limit caps the meetings kept, not those scanned: with limit 2 the loop stops once two
    // meetings inside the horizon have been collected.
    if (static_cast<std::int64_t>(agenda.size()) == limit) break;
    // Inclusive, so a meeting starting exactly at now + lookAhead is kept; a running meeting began
    // before now and therefore always falls within the horizon.
    if (event->startsAt <= horizon) agenda.push_back(event);
  }
  return agenda;
}

std::vector<MacUpcomingEvent> MacMenuBarUpcomingPresentation::visibleEvents(
    std::span<const MacUpcomingEvent> events, Date now) {
  return copies(visibleEventsIn(events, now));
}

std::vector<MacUpcomingEvent> MacMenuBarUpcomingPresentation::menuAgendaEvents(
    std::span<const MacUpcomingEvent> events, Date now, std::int64_t limit, double lookAhead) {
  return copies(menuAgendaEventsIn(events, now, limit, lookAhead));
}

std::string MacMenuBarUpcomingPresentation::countdownText(Date from, Date to) {
  // A zero or negative interval, such as a start that has already been reached, reads "now".
  if (to.timeIntervalSince(from) <= 0) return "now";
  return minutesUntil(to, from);
}

std::string MacMenuBarUpcomingPresentation::menuCountdownText(const MacUpcomingEvent& event,
                                                              Date now) {
  // While the meeting runs the countdown targets its end with a " left" suffix; otherwise it
  // targets the start.
  if (isInProgress(event, now)) return minutesUntil(*event.endsAt, now) + " left";
  return countdownText(now, event.startsAt);
}

std::string MacMenuBarUpcomingPresentation::popoverCountdownText(const MacUpcomingEvent& event,
                                                                 Date now) {
  if (isInProgress(event, now)) return "Ends in " + minutesUntil(*event.endsAt, now);
  return countdownText(now, event.startsAt);
}

std::string MacMenuBarUpcomingPresentation::agendaHeadline(const MacUpcomingEvent& event,
                                                           Date now) {
  if (isInProgress(event, now)) return "Ends in " + minutesUntil(*event.endsAt, now);
  // Reached only when the meeting is not running: a start at or before now, or one that is not a
  // number, reads "Starting now".
  if (!(event.startsAt.timeIntervalSince(now) > 0)) return "Starting now";
  // The start is strictly ahead here, so countdownText never returns "now" and the headline reads,
  // for example, "Starts in 12m".
  return "Starts in " + countdownText(now, event.startsAt);
}

std::string MacMenuBarUpcomingPresentation::truncate(std::string_view text, std::int64_t limit) {
  return presentation::truncated(text, limit);
}

MacMenuBarUpcomingPresentation MacMenuBarUpcomingPresentation::resolve(
    const MacCaptureState& capture, std::span<const MacUpcomingEvent> upcoming,
    const MacUpcomingPreferences& preferences, Date now) {
  // Deriving the clock from the same capture and menu-bar shape means the clock appears exactly
  // when the icon looks like a capture.
  const CaptureConditions conditions = MacCapturePresentation::resolve(capture).conditions;
  if (looksLikeCapture(MenuBarPresentation::resolve(conditions).shape))
    return recordingClock(capture);
  // The preference gates only the meeting text; the recording clock above is shown regardless of
  // it.
  if (!preferences.showNextMeetingInMenuBar) return {};
  const std::vector<const MacUpcomingEvent*> visible = visibleEventsIn(upcoming, now);
  if (visible.empty()) return {};

  // The list is sorted by start, so the front is the earliest meeting not yet over; a running
  // meeting that began earlier comes before one that starts later.
  const MacUpcomingEvent& event = *visible.front();
  const std::string countdown = menuCountdownText(event, now);
  const char* kind = isInProgress(event, now) ? "Current meeting" : "Next meeting";
  MacMenuBarUpcomingPresentation presentation;
  presentation.title =
      truncate(event.title, kTitleLimit) + std::string(presentation::kDotSeparator) + countdown;
  presentation.accessibilityLabel = std::string(kind) + " " + event.title + ", " + countdown;
  presentation.nextEventID = event.id;
  presentation.meetingID = event.linkedMeetingID;
  presentation.countdown = countdown;
  return presentation;
}

MacMenuBarUpcomingPresentation MacMenuBarUpcomingPresentation::resolve(
    const MacCaptureState& state, const MacUpcomingPreferences& preferences, Date now) {
  // Reads the meetings from the capture state's own upcoming list.
  return resolve(state, state.upcoming.events, preferences, now);
}

}  // namespace quorvane
