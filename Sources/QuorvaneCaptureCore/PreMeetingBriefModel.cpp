/*
 * Builds the pre-meeting brief panel and the notification plan from one MacPreMeetingBriefInput.
 * Both start from hasContent: the panel falls back to the shared hidden brief and the plan to a
 * suppression reason. Helpers skip blank excerpt, action and agenda text so that blank input never
 * yields an empty block. briefActions gives the panel and the notification the same three buttons.
 */
#include "QuorvaneCaptureCore/PreMeetingBriefModel.hpp"

#include <algorithm>

#include "QuorvaneCaptureCore/PresentationText.hpp"

namespace quorvane {
namespace {

using Block = MacPreMeetingBriefBlock;
using Reason = MacPreMeetingBriefNotificationSuppressionReason;

// Indexed by the declared order of the Kind and Reason enums, so a new case must go into its table
// at the same position.
constexpr std::array<std::string_view, 4> kBlockKindNames = {"header", "lastTime", "openActions",
                                                             "agenda"};
constexpr std::array<std::string_view, 7> kReasonNames = {"capabilityDisabled",
                                                          "emptyBrief",
                                                          "serverPreferenceDisabled",
                                                          "notificationPermissionNotGranted",
                                                          "noEvent",
                                                          "tooLate",
                                                          "supersededByCard"};

bool hasExcerpt(const MacPreMeetingBriefInput& input) {
  return input.lastTime && !presentation::isBlank(input.lastTime->excerpt);
}

bool hasAgenda(const MacPreMeetingBriefInput& input) {
  return input.agenda && !presentation::isBlank(input.agenda->text);
}

// Pointers into input.openActions in the service's order; they stay valid only while input lives,
// which holds because each caller uses them within one call.
std::vector<const MacPreMeetingBriefInput::OpenAction*> nonBlankActions(
    const MacPreMeetingBriefInput& input) {
  std::vector<const MacPreMeetingBriefInput::OpenAction*> selected;
  for (const auto& action : input.openActions) {
    if (!presentation::isBlank(action.text)) selected.push_back(&action);
  }
  return selected;
}

// Example: a 09:30 start with platform text P in a browser meeting gives "09:30 · P · browser
// capture"; a missing or empty platform is left out.
std::optional<std::string> headerBody(const std::optional<MacUpcomingEvent>& event,
                                      const Calendar& calendar) {
  if (!event) return std::nullopt;
  std::vector<std::string> parts = {presentation::hourMinuteText(event->startsAt, calendar)};
  if (event->platform && !event->platform->empty()) parts.push_back(*event->platform);
  if (presentation::isBrowserMeeting(*event)) parts.push_back("browser capture");
  return presentation::joined(parts, presentation::kDotSeparator);
}

std::string scopeLabel(const std::optional<MacUpcomingEvent>& event) {
  // A missing event and an event with an empty series key both get the generic label.
  if (!event || event->seriesKey.empty()) return "This meeting series";
  return "Series: " + event->seriesKey;
}

std::string subtitleFor(const std::optional<MacUpcomingEvent>& event, const Calendar& calendar) {
  if (!event) return "Brief from Quorvane context";
  std::string text = presentation::hourMinuteText(event->startsAt, calendar);
  // A present platform adds its separator even when its text is empty.
  if (event->platform) text += std::string(presentation::kDotSeparator) + *event->platform;
  return text;
}

// Needs a non-empty selection, because the block's source and scope labels come from the first
// action.
Block openActionsBlock(const std::vector<const MacPreMeetingBriefInput::OpenAction*>& selected) {
  Block block{
      Block::Kind::openActions,    "OPEN ACTIONS", std::nullopt, {}, selected.front()->sourceLabel,
      selected.front()->scopeLabel};
  for (const auto* action : selected) {
    std::vector<std::string> detail;
    if (action->ownerLabel) detail.push_back(*action->ownerLabel);
    if (action->dueLabel) detail.push_back(*action->dueLabel);
    // Owner and due labels joined by the dot separator; with neither present the text is empty and
    // the item carries no detail.
    std::string joinedDetail = presentation::joined(detail, presentation::kDotSeparator);
    block.items.push_back({action->id, action->text,
                           joinedDetail.empty()
                               ? std::nullopt
                               : std::optional<std::string>(std::move(joinedDetail))});
  }
  return block;
}

// The brief panel's buttons, which the notification offers too.
std::vector<MacPreMeetingBriefAction> briefActions(const MacPreMeetingBriefInput& input) {
  // All three actions carry the same event id, or none when the brief has no event.
  const std::optional<std::string> eventID =
      input.event ? std::optional<std::string>(input.event->id) : std::nullopt;
  return {MacPreMeetingBriefAction::capture(eventID), MacPreMeetingBriefAction::openBrief(eventID),
          MacPreMeetingBriefAction::later(eventID)};
}

// Only the label is set; isVisible stays false and the blocks and actions stay empty.
MacPreMeetingBriefPresentation makeHidden() {
  MacPreMeetingBriefPresentation brief;
  brief.accessibilityLabel = "No pre-meeting brief";
  return brief;
}

MacPreMeetingBriefNotificationPlan suppressed(Reason reason) {
  MacPreMeetingBriefNotificationPlan plan;
  plan.suppressionReason = reason;
  return plan;
}

// Takes the first that holds: the last-time excerpt, a count such as "2 open actions", else the
// agenda text. The plan reaches this only after hasContent passed, so with no excerpt and no
// action the agenda is present and not blank.
std::string notificationBody(const MacPreMeetingBriefInput& input) {
  if (hasExcerpt(input)) return input.lastTime->excerpt;
  const std::size_t open = nonBlankActions(input).size();
  if (open >= 1) return presentation::counted(static_cast<std::int64_t>(open), "open action");
  return input.agenda ? input.agenda->text : std::string();
}

}  // namespace

std::string_view rawValue(MacPreMeetingBriefBlock::Kind kind) {
  return kBlockKindNames[static_cast<std::size_t>(kind)];
}

std::string_view rawValue(MacPreMeetingBriefNotificationSuppressionReason reason) {
  return kReasonNames[static_cast<std::size_t>(reason)];
}

bool MacPreMeetingBriefInput::hasContent() const {
  // Disabled briefs have no content, whatever text the input holds.
  if (!capabilityEnabled) return false;
  const auto nonBlank = [](const OpenAction& action) {
    return !presentation::isBlank(action.text);
  };
  return hasExcerpt(*this) || std::any_of(openActions.begin(), openActions.end(), nonBlank) ||
         hasAgenda(*this);
}

const MacPreMeetingBriefPresentation& MacPreMeetingBriefPresentation::hidden() {
  static const MacPreMeetingBriefPresentation brief =
      makeHidden();  // the language makes this thread-safe
  return brief;
}

MacPreMeetingBriefPresentation MacPreMeetingBriefPresentation::resolve(
    const MacPreMeetingBriefInput& input, const Calendar& calendar) {
  // Returns a copy of the shared hidden brief.
  if (!input.hasContent()) return hidden();

  MacPreMeetingBriefPresentation brief;
  brief.isVisible = true;
  // Without an event the title is "Meeting brief", and the header block is still added, with no
  // body.
  brief.title = input.event ? input.event->title : "Meeting brief";
  brief.blocks.push_back({Block::Kind::header,
                          brief.title,
                          headerBody(input.event, calendar),
                          {},
                          "Calendar",
                          scopeLabel(input.event)});
  // Blocks follow a fixed order of header, last time, open actions and agenda, each kind at most
  // once.
  if (hasExcerpt(input)) {
    brief.blocks.push_back({Block::Kind::lastTime,
                            "LAST TIME",
                            input.lastTime->excerpt,
                            {},
                            input.lastTime->sourceLabel,
                            input.lastTime->scopeLabel});
  }
  if (const auto selected = nonBlankActions(input); !selected.empty())
    brief.blocks.push_back(openActionsBlock(selected));
  if (hasAgenda(input)) {
    brief.blocks.push_back({Block::Kind::agenda,
                            "AGENDA",
                            input.agenda->text,
                            {},
                            input.agenda->sourceLabel,
                            input.agenda->scopeLabel});
  }
  brief.subtitle = subtitleFor(input.event, calendar);
  brief.actions = briefActions(input);
  // Example: title "Design sync", a 09:30 start and no platform give "Design sync. 09:30.
  // Pre-meeting brief."
  brief.accessibilityLabel = brief.title + ". " + brief.subtitle + ". Pre-meeting brief.";
  return brief;
}

MacPreMeetingBriefNotificationPlan MacPreMeetingBriefNotificationPlan::resolve(
    const MacPreMeetingBriefInput& input, bool serverScheduledMeetingNotificationsEnabled,
    MacPermissionStatus notificationPermission, Date now, bool preMeetingCardEnabled) {
  // The checks run in this order and the first that fails names the reason, so an enabled
  // pre-meeting card reports supersededByCard even when briefs are disabled or empty.
  if (preMeetingCardEnabled) return suppressed(Reason::supersededByCard);
  if (!input.capabilityEnabled) return suppressed(Reason::capabilityDisabled);
  if (!input.hasContent()) return suppressed(Reason::emptyBrief);
  if (!serverScheduledMeetingNotificationsEnabled)
    return suppressed(Reason::serverPreferenceDisabled);
  if (!isGranted(notificationPermission))
    return suppressed(Reason::notificationPermissionNotGranted);
  if (!input.event) return suppressed(Reason::noEvent);
  const MacUpcomingEvent& event = *input.event;
  // The notification fires 60 seconds before the start, and that instant must be strictly after
  // now: a 10:00:00 start at 09:59:00 gives a fire date equal to now, so tooLate; one second
  // earlier it is scheduled.
  const Date fireDate = event.startsAt.addingTimeInterval(-60);
  if (!(fireDate > now)) return suppressed(Reason::tooLate);

  MacPreMeetingBriefNotificationPlan plan;
  plan.shouldSchedule = true;
  // Built only from the calendar id and the calendar event id, so the same event yields the same
  // identifier on every resolve.
  plan.identifier = "quorvane.premeeting." + event.calendarID + "." + event.eventID;
  plan.fireDate = fireDate;
  plan.title = "Prepare for " + event.title;
  plan.body = notificationBody(input);
  plan.actions = briefActions(input);
  return plan;
}

}  // namespace quorvane
