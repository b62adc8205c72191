// The "Meeting starting" card: its input, its render and its 15 s tick.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"

namespace quorvane {

MacPreMeetingCardInput AppDelegate::preMeetingCardInput() const {
  const MacCaptureState::Phase phase = captureState_.phase;
  MacPreMeetingCardInput input;
  input.enabled = captureState_.compatibilityConditions.signedIn &&
                  serverPreferences_.scheduledMeetingNotifications;
  input.events = captureState_.upcoming.events;
  input.recording = phase == MacCaptureState::Phase::recording ||
                    phase == MacCaptureState::Phase::paused || browserMicrophoneRecording_;
  input.dismissedEventIDs = dismissedCardEventIDs_;
  input.briefEventIDs = briefEventIDs_;
  return input;
}

void AppDelegate::renderPreMeetingCard(Date now) {
  assertMainThread();
  if (!preMeetingCardController_) return;
  preMeetingCardController_->setPresentation(
      MacPreMeetingCardPresentation::resolve(preMeetingCardInput(), now));
  if (!preMeetingCardController_->presentation().isVisible) {
    preMeetingCardController_->panel()->orderOut();
    return;
  }
  preMeetingCardController_->render();
  preMeetingCardController_->show();
}

void AppDelegate::handlePreMeetingCardAction(MacPreMeetingCardAction) {
  assertMainThread();
  Log::write("card actions are not built yet");
}

void AppDelegate::startPreMeetingCardTicks() {
  preMeetingCardTimer_ = std::make_unique<RepeatingTimer>(
      loop_, dependencies_.clock, kPreMeetingCardTickSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->renderPreMeetingCard(self->dependencies_.clock->now());
      });
}

}  // namespace quorvane
