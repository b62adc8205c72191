// The "Meeting starting" card: whether it shows, for which meeting, its texts, the primary action,
// the "More options" menu and the dismiss action, from the upcoming meetings and the current time.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {

struct MacPreMeetingCardInput {
  bool enabled = false;                  // signed in and the server allows meeting notifications
  std::vector<MacUpcomingEvent> events;  // in the coordinator's order
  bool recording = false;                // a capture runs (natively or in the page), paused or not
  std::set<std::string> dismissedEventIDs;
  std::set<std::string> briefEventIDs;  // meetings whose brief is loaded

  bool operator==(const MacPreMeetingCardInput&) const = default;
};

// Every case but settings carries the meeting's id (never its calendar event id).
struct MacPreMeetingCardAction {
  enum class Kind { joinAndRecord, record, join, openBrief, openMeeting, dismiss, settings };
  Kind kind = Kind::settings;
  std::string eventID;

  static MacPreMeetingCardAction joinAndRecord(std::string eventID) {
    return {Kind::joinAndRecord, std::move(eventID)};
  }
  static MacPreMeetingCardAction record(std::string eventID) {
    return {Kind::record, std::move(eventID)};
  }
  static MacPreMeetingCardAction join(std::string eventID) {
    return {Kind::join, std::move(eventID)};
  }
  static MacPreMeetingCardAction openBrief(std::string eventID) {
    return {Kind::openBrief, std::move(eventID)};
  }
  static MacPreMeetingCardAction openMeeting(std::string eventID) {
    return {Kind::openMeeting, std::move(eventID)};
  }
  static MacPreMeetingCardAction dismiss(std::string eventID) {
    return {Kind::dismiss, std::move(eventID)};
  }
  static MacPreMeetingCardAction settings() { return {Kind::settings, {}}; }
  bool operator==(const MacPreMeetingCardAction&) const = default;
};

struct MacPreMeetingCardPresentation {
  struct MenuItem {
    std::string id;  // stable key of the entry
    std::string title;
    MacPreMeetingCardAction action;

    bool operator==(const MenuItem&) const = default;
  };

  static constexpr double leadTime = 120;         // seconds before the start the card may appear
  static constexpr double graceAfterStart = 300;  // seconds after the start it may still appear

  bool isVisible = false;
  std::optional<std::string> eventID;
  std::string title;
  std::string subtitle;
  std::string primaryTitle;
  std::optional<MacPreMeetingCardAction> primaryAction;
  std::vector<MenuItem> menuItems;
  std::optional<MacPreMeetingCardAction> dismissAction;
  std::string accessibilityLabel;

  bool operator==(const MacPreMeetingCardPresentation&) const = default;

  // The invisible card, made once (safely from any thread) and shared.
  static const MacPreMeetingCardPresentation& hidden();
  // Times of day are those of the calendar's time zone.
  static MacPreMeetingCardPresentation resolve(const MacPreMeetingCardInput& input, Date now,
                                               const Calendar& calendar = Calendar::current());
  // The same with the meetings read from `events` in place of the input's own list, for a caller
  // that holds them already: the coordinator resolves the card at every render, and a copy of
  // every meeting each time would cost more than the rest of the card.
  static MacPreMeetingCardPresentation resolve(const MacPreMeetingCardInput& input,
                                               std::span<const MacUpcomingEvent> events, Date now,
                                               const Calendar& calendar = Calendar::current());
  // The meeting the card is about: not dismissed, within the lead time before its start and the
  // grace after it, not ended; the earliest start wins and the first listed wins a tie.
  static std::optional<MacUpcomingEvent> nextCardEvent(const MacPreMeetingCardInput& input,
                                                       Date now, double leadTime,
                                                       double graceAfterStart);
  // The display name of the meeting platform ("Google Meet", "Zoom", "Teams", or the lower-cased
  // text).
  static std::optional<std::string> platformLabel(const MacUpcomingEvent& event);

 private:
  // nextCardEvent over `events`, pointing into them; null for none.
  static const MacUpcomingEvent* cardEvent(const MacPreMeetingCardInput& input,
                                           std::span<const MacUpcomingEvent> events, Date now,
                                           double leadTime, double graceAfterStart);
};

}  // namespace quorvane
