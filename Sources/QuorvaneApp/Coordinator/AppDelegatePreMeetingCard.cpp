// The "Meeting starting" card: its input, its render and its 15 s tick, dismissals and the actions
// it hands back.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <utility>

#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"

namespace quorvane {

MacPreMeetingCardInput AppDelegate::preMeetingCardInput() const {
  // The card's full input is the input without events, plus the upcoming events from the capture
  // state.
  MacPreMeetingCardInput input = preMeetingCardInputWithoutEvents();
  input.events = captureState_.upcoming.events;
  return input;
}

MacPreMeetingCardInput AppDelegate::preMeetingCardInputWithoutEvents() const {
  const MacCaptureState::Phase phase = captureState_.phase;
  MacPreMeetingCardInput input;
  input.enabled = captureState_.compatibilityConditions.signedIn &&
                  serverPreferences_.scheduledMeetingNotifications;
  // A paused native capture counts as recording, as does the page's own microphone recording.
  input.recording = phase == MacCaptureState::Phase::recording ||
                    phase == MacCaptureState::Phase::paused || browserMicrophoneRecording_;
  input.dismissedEventIDs = dismissedCardEventIDs_;
  // Only the event IDs that have a brief are passed on, not the briefs themselves.
  for (const auto& [eventID, brief] : briefInputsByEventID_) input.briefEventIDs.insert(eventID);
  return input;
}

void AppDelegate::renderPreMeetingCard(Date now) {
  assertMainThread();
  if (!preMeetingCardController_) return;
  // The meetings are read where the state holds them: every render resolves the card.
  preMeetingCardController_->setPresentation(MacPreMeetingCardPresentation::resolve(
      preMeetingCardInputWithoutEvents(), captureState_.upcoming.events, now));
  // A hidden presentation orders the panel out instead of rendering it, so a card that stops
  // qualifying leaves the screen at the next render.
  if (!preMeetingCardController_->presentation().isVisible) {
    preMeetingCardController_->panel()->orderOut();
    return;
  }
  preMeetingCardController_->render();
  preMeetingCardController_->show();
}

void AppDelegate::startPreMeetingCardTicks() {
  // Assigning here destroys any earlier timer, and the weak capture keeps the timer from holding
  // the delegate alive.
  preMeetingCardTimer_ = std::make_unique<RepeatingTimer>(
      loop_, dependencies_.clock, kPreMeetingCardTickSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->renderPreMeetingCard(self->dependencies_.clock->now());
      });
}

void AppDelegate::dismissCard(std::string eventID) {
  assertMainThread();
  dismissedCardEventIDs_.insert(std::move(eventID));
  // Meetings that left the list are forgotten here, so the set never outgrows the agenda.
  std::erase_if(dismissedCardEventIDs_,
                [this](const std::string& each) { return !upcomingEvent(each).has_value(); });
  renderPreMeetingCard(dependencies_.clock->now());
}

void AppDelegate::handlePreMeetingCardAction(MacPreMeetingCardAction action) {
  assertMainThread();
  using Kind = MacPreMeetingCardAction::Kind;
  const std::optional<MacUpcomingEvent> event = upcomingEvent(action.eventID);
  switch (action.kind) {
    case Kind::joinAndRecord:
      // An event that has left the list by the time of the click makes the action do nothing.
      if (!event) return;
      dismissCard(action.eventID);
      // The result of opening the link is ignored: recording is requested even if the link does
      // not open.
      if (event->joinURL) (void)appkit::NSWorkspace::shared()->open(*event->joinURL);
      requestStartCapture(captureContext(*event), false);
      return;
    case Kind::record:
      if (!event) return;
      dismissCard(action.eventID);
      requestStartCapture(captureContext(*event), false);
      return;
    case Kind::join:
      if (!event || !event->joinURL) return;
      dismissCard(action.eventID);
      (void)appkit::NSWorkspace::shared()->open(*event->joinURL);
      return;
    case Kind::openBrief:
      // Opening the brief leaves the card in place, and so does opening settings.
      openPreMeetingBrief(action.eventID);
      return;
    case Kind::openMeeting:
      dismissCard(action.eventID);
      openMenuMeeting(action.eventID);
      return;
    case Kind::dismiss:
      dismissCard(action.eventID);
      return;
    case Kind::settings:
      openSettings();
      return;
  }
}

}  // namespace quorvane
