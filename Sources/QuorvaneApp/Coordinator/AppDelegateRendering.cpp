// The one writer of the capture state, its conditions, the renderer and the recording clock.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"
#include "QuorvaneApp/MenuBar/RecordingHUDController.hpp"
#include "QuorvaneCaptureCore/MacCapturePresentation.hpp"

namespace quorvane {
namespace {

MacCaptureState::Recording freshRecording(Date now) {
  MacCaptureState::Recording recording;
  recording.startedAt = now;
  return recording;
}

bool isRecordingPhase(MacCaptureState::Phase phase) {
  return phase == MacCaptureState::Phase::recording || phase == MacCaptureState::Phase::paused;
}

}  // namespace

void AppDelegate::setCaptureState(MacCaptureState state) {
  assertMainThread();
  if (state == captureState_) return;
  captureState_ = std::move(state);
  renderNativeState();
}

void AppDelegate::setConditions(CaptureConditions conditions) {
  assertMainThread();
  MacCaptureState next = captureState_;
  const bool wasRecording = next.compatibilityConditions.recording;
  next.compatibilityConditions = conditions;
  if (conditions.recording) {
    next.phase =
        conditions.paused ? MacCaptureState::Phase::paused : MacCaptureState::Phase::recording;
    if (!wasRecording || !next.recording) {
      next.recording = freshRecording(dependencies_.clock->now());
      next.sessionID = UUID::random().lowercaseString();
    }
  } else if (isRecordingPhase(next.phase)) {
    next.phase = MacCaptureState::Phase::idle;
    next.actualSources = {};
  }
  setCaptureState(std::move(next));
}

void AppDelegate::renderNativeState() {
  assertMainThread();
  const MacCapturePresentation presentation = MacCapturePresentation::resolve(captureState_);
  if (dictationController_) {
    dictationController_->setMeetingCapturing(presentation.conditions.recording);
  }
  if (status_) status_->update(presentation.conditions);
  if (windowController_) windowController_->publish(presentation.conditions);
  // One moment for every surface of this render.
  const Date now = dependencies_.clock->now();
  renderStatusItem(now);
  renderComingUp(now);
  renderPreMeetingCard(now);
  // The heads-up display is never made in this build; one that existed would hide in every phase.
  if (recordingHUDController_) recordingHUDController_->panel()->orderOut();
  if (!isRecordingPhase(captureState_.phase)) {
    recordingClockTimer_.reset();
    return;
  }
  startRecordingClockIfNeeded();
}

void AppDelegate::renderStatusItem(Date now) {
  if (!status_) return;
  const MacLocalSettings settings = localSettings();
  const MacUpcomingPreferences preferences{settings.showNextMeetingInMenuBar};
  const MacMenuBarUpcomingPresentation upcoming =
      MacMenuBarUpcomingPresentation::resolve(captureState_, preferences, now);
  status_->updateSupplementaryTitle(upcoming.title, upcoming.accessibilityLabel,
                                    upcoming.nextEventID);
  status_->updateUpcomingAgenda(
      MacMenuAgendaPresentation::resolve(captureState_.upcoming.events, now, Calendar::current(),
                                         MacMenuBarUpcomingPresentation::menuAgendaLimit,
                                         MacMenuBarUpcomingPresentation::menuAgendaLookAhead));
  // The item compares the shares itself and renders only when they changed.
  status_->updateRecentShares(settings.showRecentSharesInMenuBar
                                  ? MacRecentSharesPresentation::resolve(recentShares_, now)
                                  : MacRecentSharesPresentation{});
}

void AppDelegate::renderComingUp(Date now) {
  if (!comingUpController_) return;
  comingUpRenderedAt_ = now;
  if (comingUpController_->popover()->isShown()) {
    presentComingUp();
    return;
  }
  // Hidden, the popover needs only its size, which the number of visible meetings decides; a row
  // for each of them is built when it opens, from this same state and moment.
  const std::size_t visible =
      MacMenuBarUpcomingPresentation::visibleEventCount(captureState_.upcoming.events, now);
  comingUpController_->popover()->setContentSize(appkit::NSSize{
      MacComingUpPopoverPresentation{}.width,
      ComingUpContentViewController::preferredHeight(visible > 0, visible > 0 ? visible - 1 : 0)});
}

void AppDelegate::presentComingUp() {
  assertMainThread();
  ComingUpContentViewController& content = *comingUpController_->content();
  content.presentation =
      comingUpPresentation(comingUpRenderedAt_.value_or(dependencies_.clock->now()));
  content.render();
  const double width = content.presentation.width;
  comingUpController_->popover()->setContentSize(
      appkit::NSSize{width, content.preferredHeight(width)});
}

void AppDelegate::startRecordingClockIfNeeded() {
  if (recordingClockTimer_) return;
  recordingClockTimer_ = std::make_unique<RepeatingTimer>(
      loop_, dependencies_.clock, kRecordingClockSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tickRecordingClock();
      });
}

void AppDelegate::tickRecordingClock() {
  // A writer that failed (a full disk) writes nothing more: the capture ends now, through the
  // usual stop, so the person learns it while the meeting runs rather than at their own Stop.
  if (capture_) {
    if (const std::optional<std::string> failure = capture_->writeFailure()) {
      Log::write("the capture writer stopped, so the capture ends: " + *failure);
      stopCapture(true);
      return;
    }
  }
  // The elapsed time counts ticks while recording, not wall time: a paused capture stands still.
  if (captureState_.phase != MacCaptureState::Phase::recording) return;
  MacCaptureState next = captureState_;
  if (!next.recording) {
    next.recording = freshRecording(dependencies_.clock->now());
    setCaptureState(next);
  }
  next.recording->elapsedMS += kRecordingClockStepMS;
  setCaptureState(std::move(next));
}

}  // namespace quorvane
