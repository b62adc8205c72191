// The status-menu agenda of MacUpcomingPresentation.hpp.
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

#include "QuorvaneCaptureCore/PresentationText.hpp"

namespace quorvane {
namespace {

// Gives the start time alone when there is no end; otherwise the start, an en dash with a space on
// each side, and the end, each in the calendar's short time format.
std::string timeRangeText(const MacUpcomingEvent& event, const Calendar& calendar) {
  std::string text = calendar.shortTimeText(event.startsAt);
  if (event.endsAt) {
    text += " ";
    text += presentation::kEnDash;
    text += " " + calendar.shortTimeText(*event.endsAt);
  }
  return text;
}

std::string dayHeader(Date date, int dayOffset, const Calendar& calendar) {
  // Offsets of zero or less read Today; resolve passes 0 when the day offset cannot be computed,
  // so such a meeting also lands under Today.
  if (dayOffset <= 0) return "Today";
  if (dayOffset == 1) return "Tomorrow";
  // Day two and later use the calendar's template date in its own locale.
  return calendar.templateDateText(date, "EEE d MMM");
}

MacMenuAgendaPresentation::Row row(const MacUpcomingEvent& event, const Calendar& calendar) {
  // The shown title is cut to rowTitleLimit, while fullTitle keeps the whole title.
  return {event.id,
          MacMenuBarUpcomingPresentation::truncate(event.title,
                                                   MacMenuAgendaPresentation::rowTitleLimit),
          event.title, timeRangeText(event, calendar), event.linkedMeetingID};
}

}  // namespace

// Without a full title it copies the title already moved in; members initialise in declaration
// order, and title is declared before fullTitle, so this->title is already set when it is copied.
MacMenuAgendaPresentation::Row::Row(std::string id, std::string title,
                                    std::optional<std::string> fullTitle, std::string timeText,
                                    std::optional<std::string> meetingID)
    : id(std::move(id)),
      title(std::move(title)),
      fullTitle(fullTitle ? std::move(*fullTitle) : this->title),
      timeText(std::move(timeText)),
      meetingID(std::move(meetingID)) {}

// True when no section has rows, including when there are no sections at all.
bool MacMenuAgendaPresentation::isEmpty() const {
  for (const Section& section : sections) {
    if (!section.rows.empty()) return false;
  }
  return true;
}

std::optional<std::string> MacMenuAgendaPresentation::nearestEventID() const {
  // Returns the first row of the first section, which resolve fills with the nearest meeting.
  if (sections.empty() || sections.front().rows.empty()) return std::nullopt;
  return sections.front().rows.front().id;
}

MacMenuAgendaPresentation MacMenuAgendaPresentation::resolve(
    std::span<const MacUpcomingEvent> events, Date now, const Calendar& calendar,
    std::int64_t limit, double lookAhead) {
  const std::vector<const MacUpcomingEvent*> agenda =
      MacMenuBarUpcomingPresentation::menuAgendaEventsIn(events, now, limit, lookAhead);
  MacMenuAgendaPresentation presentation;
  // An empty agenda, whether from a bad limit, a bad look-ahead or no visible meetings, gives no
  // sections at all.
  if (agenda.empty()) return presentation;

  // The first meeting always gets its own "nearest" section with the agenda headline, even when
  // later meetings fall on the same day.
  presentation.sections.push_back(
      {"nearest",
       MacMenuBarUpcomingPresentation::agendaHeadline(*agenda.front(), now),
       {row(*agenda.front(), calendar)}});
  for (std::size_t i = 1; i < agenda.size(); ++i) {
    const MacUpcomingEvent& event = *agenda[i];
    // Calendar days between the local dates, never elapsed seconds / 86400: days around a clock
    // change are 23 or 25 hours long, and an evening meeting tomorrow is less than a day away.
    const int dayOffset = calendar.daysBetween(now, event.startsAt).value_or(0);
    const std::string id = "day-" + std::to_string(dayOffset);
    // Only the last section is checked, which groups correctly because the agenda is sorted by
    // start; e.g. offsets 1, 1, 2 give day-1 with two rows, then day-2. The "nearest" id never
    // matches, so the second meeting always opens a day section.
    if (presentation.sections.back().id == id) {
      presentation.sections.back().rows.push_back(row(event, calendar));
    } else {
      presentation.sections.push_back(
          {id, dayHeader(event.startsAt, dayOffset, calendar), {row(event, calendar)}});
    }
  }
  return presentation;
}

}  // namespace quorvane
