// Captures the page's own microphone recorder makes: browser meetings, and meetings whose audio the
// native side cannot record. The draft is prepared on the service as usual, then the spool manifest
// is retired (no audio will be written for it here) and the page is told to record.
#include <utility>

#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/Coordinator/NativeCaptureStartError.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

namespace quorvane {
namespace {

constexpr std::string_view kBrowserStep = "prepare_browser_capture";
constexpr std::string_view kSignInAgainText = "Sign in again before starting a recording.";
constexpr std::string_view kBrowserPrepareFailedText =
    "Quorvane could not prepare that browser-tab recording.";

}  // namespace

std::string AppDelegate::draftPagePath(const std::string& meetingID, MacCaptureFallback fallback) {
  return "/meetings/new?draft=" + meetingID +
         "&mode=record&source=mic&why=" + std::string(rawValue(fallback));
}

Task<void> AppDelegate::prepareAndOpenWebTab(std::optional<std::string> meetingID,
                                             std::optional<MacPrepareCalendarInput> calendar,
                                             bool initiatedByWeb) {
  const Date now = dependencies_.clock->now();
  const std::string title = calendar ? calendar->title : "Recording \u2014 " + titleText(now);
  const CapturePrepareRetryContext retryContext{
      .meetingId = meetingID ? UUID::fromString(*meetingID) : std::nullopt,
      .calendarId = calendar ? std::optional(calendar->calendarId) : std::nullopt,
      .eventId = calendar ? std::optional(calendar->eventId) : std::nullopt,
      .seriesKey = calendar ? std::optional(calendar->seriesKey) : std::nullopt,
      .capturePath = "web-tab",
      .requestedSources = {.microphone = true, .systemAudio = false},
      .now = now,
      .recoveryWindow = kCaptureRecoveryWindowSeconds};
  const CaptureSpoolManifest manifest = reuseOrMakeManifest(retryContext, title);
  CapturePrepareIntent intent{
      .manifestID = manifest.manifestId,
      .request =
          prepareRequest(manifest, meetingID, title, std::move(calendar), MacCapturePath::webTab)};
  const PrepareOutcome outcome = co_await prepareCapture(intent);
  if (outcome.failure) {
    if (!outcome.failure->notSignedIn) {
      Log::write("could not prepare browser-tab capture: " + outcome.failure->text);
    }
    failStart(intent.manifestID, kBrowserStep, outcome.failure->text,
              outcome.failure->notSignedIn ? std::string(kSignInAgainText)
                                           : outcome.failure->pageMessage);
    co_return;
  }
  if (abandonStartForEndRequest(intent.manifestID)) co_return;
  if (!recordPreparedCapture(intent.manifestID, *outcome.preparation)) {
    failStart(intent.manifestID, kBrowserStep,
              NativeCaptureStartError::invalidPreparedCaptureID().description(),
              std::string(kBrowserPrepareFailedText));
    co_return;
  }
  handPreparedCaptureToWeb(*outcome.preparation, MacCaptureFallback::browserMeeting,
                           initiatedByWeb);
}

void AppDelegate::handPreparedCaptureToWeb(const MeetingUploader::CapturePreparation& preparation,
                                           MacCaptureFallback fallback, bool initiatedByWeb) {
  if (activeManifest_) {
    try {
      const Date now = dependencies_.clock->now();
      CaptureSpoolManifest retired =
          activeManifest_->transitioning(CaptureSpoolManifestState::discarded, now);
      retired.cleanupAfter = now;
      const CaptureSpoolManifestStore store(captureDirectory(), dependencies_.fileSystem);
      store.save(retired);
      store.removeIfCleanupEligible(retired, now);
    } catch (const std::exception& error) {
      Log::write(std::string("could not retire web-handoff manifest: ") + error.what());
    }
  }
  activeManifest_.reset();
  activePreparation_.reset();
  // The start that hands over tells the page before it ends (after the microphone question).
  pendingHandOff_ = HandOff{.meetingID = preparation.meetingID,
                            .fallback = fallback,
                            .initiatedByWeb = initiatedByWeb,
                            .epoch = accountEpoch_};
}

Task<void> AppDelegate::tellPageToRecord(HandOff handOff) {
  co_await ensureMicrophoneAsked();
  if (handOff.epoch != accountEpoch_) {
    // The draft belongs to the account that was signed in when it was prepared.
    Log::write("web hand-off dropped: the account changed while the microphone was asked");
    co_return;
  }
  // Its manifest is already retired: nothing is left to abandon but the telling.
  if (abandonStartForEndRequest(std::nullopt)) co_return;
  if (handOff.initiatedByWeb) {
    pageEvents_.publishMicrophoneOnlyCapture(handOff.meetingID, handOff.fallback);
    co_return;
  }
  // Opening alone would load the draft in a window nobody sees.
  windowController_->show();
  windowController_->open(draftPagePath(handOff.meetingID, handOff.fallback));
}

}  // namespace quorvane
