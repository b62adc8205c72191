/*
 * Derives what the native surfaces show from one capture state in a single pass, reading nothing
 * else, so equal states give equal presentations. resolve calls the helpers for the capture path,
 * the HUD and the source warning. It then copies the stored compatibility conditions and
 * overwrites five of them from the phase, the actual sources and the upload.
 */
#include "QuorvaneCaptureCore/MacCapturePresentation.hpp"

namespace quorvane {
namespace {

using Phase = MacCaptureState::Phase;
using Source = MacCaptureState::SourceStatus;
using Tab = MacCaptureState::BrowserTabStatus;

MacResolvedCapturePath capturePathOf(const MacCaptureState& state) {
  const bool browserEvent = state.calendarEvent && state.calendarEvent->browserCaptureRequired;
  const bool tabActive = state.actualSources.browserTab == Tab::required ||
                         state.actualSources.browserTab == Tab::capturing;
  // Any one of three signals picks the web tab: a calendar event that needs browser capture, a
  // requested browser tab, or a tab that is required or already capturing.
  if (browserEvent || state.requestedSources.browserTab || tabActive)
    return MacResolvedCapturePath::webTab;
  return MacResolvedCapturePath::nativeProcess;
}

bool phaseShowsHUD(Phase phase) {
  switch (phase) {
    case Phase::recording:
    case Phase::paused:
    case Phase::finalizing:
    case Phase::uploadQueued:
    case Phase::uploading:
    case Phase::failed:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> sourceWarningOf(const MacCaptureState& state) {
  if (state.phase != Phase::recording) return std::nullopt;
  const Source mic = state.actualSources.mic;
  const Source system = state.actualSources.system;
  // The two specific messages need one source lost while the other still captures; both lost, or
  // one lost with the other unavailable, falls to the generic message.
  if (system == Source::lost && mic == Source::capturing) {
    return "System audio was lost; microphone is still recording.";
  }
  if (system == Source::capturing && mic == Source::lost) {
    return "Microphone was lost; system audio is still recording.";
  }
  if (system == Source::lost || mic == Source::lost)
    return "A requested recording source was lost.";
  return std::nullopt;
}

bool phaseCountsAsPendingUpload(Phase phase) {
  return phase == Phase::uploadQueued || phase == Phase::uploading || phase == Phase::uploaded ||
         phase == Phase::transcribing;
}

}  // namespace

MacCapturePresentation MacCapturePresentation::resolve(const MacCaptureState& state) {
  MacCapturePresentation presentation;
  presentation.capturePath = capturePathOf(state);
  // The UI flag can add the HUD in other phases but cannot hide it in the six listed ones.
  presentation.hudVisible = phaseShowsHUD(state.phase) || state.ui.hudVisible;
  presentation.sourceWarning = sourceWarningOf(state);
  presentation.uploadCardVisible = state.phase == Phase::failed && state.upload.has_value();
  presentation.recapCardVisible = state.phase == Phase::recapReady && state.recap.has_value();

  CaptureConditions& c = presentation.conditions;
  // The copy must come first: the five assignments below replace stored values, and the other
  // eight conditions pass through unchanged.
  c = state.compatibilityConditions;
  c.paused = state.phase == Phase::paused;
  c.recording = state.phase == Phase::recording || state.phase == Phase::paused;
  c.farEndSilent = state.actualSources.system == Source::lost;
  // Yields only 0 or 1, since the state holds at most one upload; for example, an upload in the
  // transcribing phase gives 1.
  c.uploadsPending = state.upload && phaseCountsAsPendingUpload(state.phase) ? 1 : 0;
  c.uploadFailing = state.phase == Phase::failed && state.upload && state.upload->lastError;
  return presentation;
}

}  // namespace quorvane
