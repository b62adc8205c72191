// The one writer of the capture state, its conditions, the renderer and the recording clock.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/UUID.hpp"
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
  // Seam (dictation controller port): setMeetingCapturing(presentation.conditions.recording).
  // Seam (status item): its conditions become presentation.conditions, then it renders.
  // Seam (main web window): publish(presentation.conditions).
  const Date now = dependencies_.clock->now();
  const MacUpcomingPreferences preferences{localSettings().showNextMeetingInMenuBar};
  const MacMenuBarUpcomingPresentation upcoming =
      MacMenuBarUpcomingPresentation::resolve(captureState_, preferences, now);
  const MacMenuAgendaPresentation agenda =
      MacMenuAgendaPresentation::resolve(captureState_.upcoming.events, now, Calendar::current(),
                                         MacMenuBarUpcomingPresentation::menuAgendaLimit,
                                         MacMenuBarUpcomingPresentation::menuAgendaLookAhead);
  // Seam (status item): supplementary title, label and event id from `upcoming`, the agenda, and
  // the recent shares (empty when hidden by the setting) stored and rendered only on a change.
  (void)presentation;
  (void)upcoming;
  (void)agenda;
  // Seam (coming-up popover): its content takes comingUpPresentation(now) and renders.
  renderPreMeetingCard(now);
  if (!isRecordingPhase(captureState_.phase)) {
    recordingClockTimer_.reset();
    return;
  }
  startRecordingClockIfNeeded();
}

void AppDelegate::startRecordingClockIfNeeded() {
  if (recordingClockTimer_) return;
  recordingClockTimer_ = std::make_unique<RepeatingTimer>(
      loop_, dependencies_.clock, kRecordingClockSeconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tickRecordingClock();
      });
}

void AppDelegate::tickRecordingClock() {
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
