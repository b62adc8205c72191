/*
 * Chooses at most one upcoming meeting for the "Meeting starting" card and builds the card's texts
 * and actions. resolve hides the card when it is disabled or a capture runs, then asks cardEvent
 * for the eligible meeting with the earliest start. The subtitle joins a lead text, the hour range
 * and an optional platform label. The menu depends on the join link and on the loaded briefs.
 * nextCardEvent gives the same choice as a copy.
 */
#include "QuorvaneCaptureCore/MacPreMeetingCardPresentation.hpp"

#include "Platform/Foundation/Text.hpp"
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"
#include "QuorvaneCaptureCore/PresentationText.hpp"

namespace quorvane {
namespace {

using Action = MacPreMeetingCardAction;

MacPreMeetingCardPresentation makeHidden() {
  MacPreMeetingCardPresentation card;
  card.accessibilityLabel = "No meeting starting";
  return card;
}

std::string leadText(Date start, Date now) {
  // Three bands by seconds until the start: more than 30 ahead gives "in" plus a countdown; down
  // to 60 seconds after the start gives "starting now", so 45 seconds late still reads "starting
  // now"; later gives the elapsed minutes, never below 1.
  const double ahead = start.timeIntervalSince(now);
  if (ahead > 30) return "in " + MacMenuBarUpcomingPresentation::countdownText(now, start);
  if (ahead > -60) return "starting now";
  const std::int64_t minutes = presentation::elapsedUnits(-ahead, 60);
  return "started " + std::to_string(minutes < 1 ? 1 : minutes) + "m ago";
}

std::string subtitleText(const MacUpcomingEvent& event, Date now, const Calendar& calendar) {
  std::vector<std::string> parts = {leadText(event.startsAt, now),
                                    presentation::hourMinuteRange(event, calendar)};
  if (std::optional<std::string> label = MacPreMeetingCardPresentation::platformLabel(event)) {
    parts.push_back(std::move(*label));
  }
  return presentation::joined(parts, presentation::kDotSeparator);
}

std::vector<MacPreMeetingCardPresentation::MenuItem> menuItemsFor(
    const MacUpcomingEvent& event, const MacPreMeetingCardInput& input) {
  std::vector<MacPreMeetingCardPresentation::MenuItem> items;
  // The two join entries appear only when the meeting has a join address, and the brief entry only
  // for ids in briefEventIDs; the meeting-note and settings entries always end the list.
  if (event.joinURL) {
    items.push_back({"join-and-record", "Join and record", Action::joinAndRecord(event.id)});
    items.push_back({"join", "Join without recording", Action::join(event.id)});
  }
  if (input.briefEventIDs.contains(event.id))
    items.push_back({"brief", "Open brief", Action::openBrief(event.id)});
  items.push_back({"meeting", "Open meeting note", Action::openMeeting(event.id)});
  items.push_back({"settings", "Settings…", Action::settings()});
  return items;
}

}  // namespace

const MacPreMeetingCardPresentation& MacPreMeetingCardPresentation::hidden() {
  static const MacPreMeetingCardPresentation card =
      makeHidden();  // the language makes this thread-safe
  return card;
}

std::optional<MacUpcomingEvent> MacPreMeetingCardPresentation::nextCardEvent(
    const MacPreMeetingCardInput& input, Date now, double leadTime, double graceAfterStart) {
  const MacUpcomingEvent* chosen = cardEvent(input, input.events, now, leadTime, graceAfterStart);
  if (chosen == nullptr) return std::nullopt;
  return *chosen;
}

const MacUpcomingEvent* MacPreMeetingCardPresentation::cardEvent(
    const MacPreMeetingCardInput& input, std::span<const MacUpcomingEvent> events, Date now,
    double leadTime, double graceAfterStart) {
  const MacUpcomingEvent* chosen = nullptr;
  for (const MacUpcomingEvent& event : events) {
    // With the card's 120 and 300 seconds, a meeting at 10:00 qualifies from 9:58 through 10:05
    // unless its end has already passed; a meeting without an end relies on the grace alone.
    const bool eligible = !input.dismissedEventIDs.contains(event.id) &&
                          event.startsAt.addingTimeInterval(-leadTime) <= now &&
                          (!event.endsAt || *event.endsAt > now) &&
                          now <= event.startsAt.addingTimeInterval(graceAfterStart);
    // Only a strictly earlier start replaces the choice, so the first listed wins a tie.
    if (eligible && (chosen == nullptr || event.startsAt < chosen->startsAt)) chosen = &event;
  }
  return chosen;
}

std::optional<std::string> MacPreMeetingCardPresentation::platformLabel(
    const MacUpcomingEvent& event) {
  if (!event.platform) return std::nullopt;
  std::string platform = Text::lowercased(*event.platform);
  if (platform == "google_meet" || platform == "google-meet" || platform == "meet")
    return "Google Meet";
  if (platform == "zoom") return "Zoom";
  if (platform == "teams") return "Teams";
  // "browser" and empty text give no label; any other platform is shown lower-cased, so "Webex"
  // shows as "webex".
  if (platform == "browser" || platform.empty()) return std::nullopt;
  return platform;
}

MacPreMeetingCardPresentation MacPreMeetingCardPresentation::resolve(
    const MacPreMeetingCardInput& input, Date now, const Calendar& calendar) {
  return resolve(input, input.events, now, calendar);
}

MacPreMeetingCardPresentation MacPreMeetingCardPresentation::resolve(
    const MacPreMeetingCardInput& input, std::span<const MacUpcomingEvent> events, Date now,
    const Calendar& calendar) {
  // The recording check comes before the choice, so a running or paused capture hides the card
  // even when a meeting is eligible.
  if (!input.enabled || input.recording) return hidden();
  const MacUpcomingEvent* event = cardEvent(input, events, now, leadTime, graceAfterStart);
  if (event == nullptr) return hidden();

  MacPreMeetingCardPresentation card;
  card.isVisible = true;
  card.eventID = event->id;
  card.title = event->title;
  card.subtitle = subtitleText(*event, now, calendar);
  card.primaryTitle = "Start recording";
  card.primaryAction = Action::record(event->id);
  card.menuItems = menuItemsFor(*event, input);
  card.dismissAction = Action::dismiss(event->id);
  card.accessibilityLabel = event->title + ", " + card.subtitle + ". " + card.primaryTitle + ".";
  return card;
}

}  // namespace quorvane
