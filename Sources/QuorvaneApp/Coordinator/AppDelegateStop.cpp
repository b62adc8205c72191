// The end of a capture. Input stops at once on the main thread; the wait for the writer and the
// teardown of the capture devices run on a worker, and the main thread then handles the report.
// Every stopped capture keeps its own manifest and prepare answer until its report is handled, so a
// capture started meanwhile neither loses its report nor receives another capture's audio.
#include <algorithm>
#include <utility>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

void showNotice(const std::string& message, const std::string& informative) {
  const auto alert = appkit::NSAlert::create();
  alert->setAlertStyle(appkit::NSAlertStyle::informational);
  alert->setMessageText(message);
  alert->setInformativeText(informative);
  alert->addButton("OK");
  alert->runModal();
}

}  // namespace

AppDelegate::CaptureFlow AppDelegate::foregroundFlow() const {
  return CaptureFlow{
      .manifestID = activeManifest_ ? std::optional(activeManifest_->manifestId) : std::nullopt,
      .preparation = activePreparation_};
}

void AppDelegate::stopCapture(bool uploadWhenFinished) {
  assertMainThread();
  if (!capture_) {
    if (!browserMicrophoneRecording_) {
      // Kept for the start in flight: it ends the start, or the recording it began.
      if (captureStartInFlight_) {
        endRequestedDuringStart_ =
            uploadWhenFinished ? EndRequest::stopAndUpload : EndRequest::stopAndKeep;
      }
      return;
    }
    browserMicrophoneRecording_ = false;
    CaptureConditions conditions = this->conditions();
    conditions.paused = false;
    setConditions(conditions);
    conditions.recording = false;
    setConditions(conditions);
    if (uploadWhenFinished) {
      pageEvents_.publishStopMicrophoneOnlyCapture();
    } else {
      pageEvents_.publishDiscardMicrophoneOnlyCapture();
    }
    return;
  }
  std::shared_ptr<CaptureSession> session = std::move(capture_);
  capture_.reset();
  audioStreamingRequested_ = false;
  stopLevelPump();
  if (activeManifest_) transitionManifest(activeManifest_->manifestId, State::finalizing);
  CaptureConditions conditions = this->conditions();
  conditions.paused = false;
  setConditions(conditions);
  const bool needsFinishing = session->stopInput();
  if (needsFinishing) {
    // The phase first: the conditions setter leaves finalizing alone when recording ends.
    MacCaptureState next = captureState_;
    next.phase = MacCaptureState::Phase::finalizing;
    setCaptureState(std::move(next));
  }
  conditions = this->conditions();
  conditions.recording = false;
  setConditions(conditions);
  if (needsFinishing) beginFinishing(std::move(session), uploadWhenFinished, false);
}

void AppDelegate::discardCapture() {
  assertMainThread();
  if (!capture_) {
    if (browserMicrophoneRecording_) {
      stopCapture(false);
    } else if (captureStartInFlight_) {
      endRequestedDuringStart_ = EndRequest::discard;
    }
    return;
  }
  std::shared_ptr<CaptureSession> session = std::move(capture_);
  capture_.reset();
  audioStreamingRequested_ = false;
  stopLevelPump();
  CaptureConditions conditions = this->conditions();
  conditions.paused = false;
  setConditions(conditions);
  const bool needsFinishing = session->stopInput();
  conditions = this->conditions();
  conditions.recording = false;
  setConditions(conditions);
  if (needsFinishing) {
    beginFinishing(std::move(session), false, true);
    return;
  }
  // Nothing is left to finish, but the user still asked for the capture to be gone.
  const CaptureFlow flow = foregroundFlow();
  retireDiscardedManifest(flow.manifestID);
}

void AppDelegate::beginFinishing(std::shared_ptr<CaptureSession> session, bool uploadWhenFinished,
                                 bool discard) {
  finishingCaptures_.push_back(
      FinishingCapture{.session = session, .flow = foregroundFlow(), .discard = discard});
  spawn(loop_,
        [self = shared_from_this(), session = std::move(session), uploadWhenFinished]() mutable {
          return self->awaitFinishedCapture(std::move(session), uploadWhenFinished);
        });
}

Task<void> AppDelegate::awaitFinishedCapture(std::shared_ptr<CaptureSession> session,
                                             bool uploadWhenFinished) {
  // The frame's `session` keeps the session alive until the worker is done with it.
  CaptureSession* const finishing = session.get();
  const CaptureSession::Report report = co_await dependencies_.blockingRunner->run(
      [finishing] { return finishing->finishStopping(); });
  handleFinishedCapture(session, report, uploadWhenFinished);
}

void AppDelegate::handleFinishedCapture(const std::shared_ptr<CaptureSession>& session,
                                        const CaptureSession::Report& report,
                                        bool uploadWhenFinished) {
  const auto found =
      std::find_if(finishingCaptures_.begin(), finishingCaptures_.end(),
                   [&session](const FinishingCapture& entry) { return entry.session == session; });
  if (found == finishingCaptures_.end()) return;
  const FinishingCapture finished = *found;
  finishingCaptures_.erase(found);
  if (!finished.discard) {
    finishCapture(report, uploadWhenFinished, finished.flow);
    return;
  }
  if (report.url) {
    try {
      dependencies_.fileSystem->removeItem(*report.url);
    } catch (const std::exception&) {
      // The manifest's own clean-up below removes the audio file once more.
    }
  }
  retireDiscardedManifest(finished.flow.manifestID);
}

void AppDelegate::retireDiscardedManifest(const std::optional<UUID>& manifestID) {
  if (!manifestID) return;
  std::optional<CaptureSpoolManifest> manifest = manifestWithID(*manifestID);
  if (activeManifest_ && activeManifest_->manifestId == *manifestID) {
    activeManifest_.reset();
    activePreparation_.reset();
  }
  if (manifest) discardManifest(std::move(*manifest), std::nullopt);
}

void AppDelegate::discardManifest(CaptureSpoolManifest manifest,
                                  const std::optional<std::filesystem::path>& file) {
  // A recording manifest cannot move to discarded; failed is open to every state and leads there,
  // so the store deletes the manifest with its audio instead of keeping a recording that is gone.
  // Written with the store directly: a discarded capture shows no upload card.
  const Date now = dependencies_.clock->now();
  manifest.state = State::failed;
  manifest.updatedAt = now;
  try {
    CaptureSpoolManifestStore store(captureDirectory(), dependencies_.fileSystem);
    CaptureSpoolManifestFile discarded{file.value_or(store.manifestURL(manifest.manifestId)),
                                       manifest.transitioning(State::discarded, now)};
    discarded.manifest.cleanupAfter = now;
    store.save(discarded);
    store.removeIfCleanupEligible(discarded, now);
  } catch (const std::exception& error) {
    // The user threw this capture away; what could not be removed stays for the launch sweep.
    Log::write(std::string("could not remove discarded capture: ") + error.what());
  }
}

void AppDelegate::finishCapture(const CaptureSession::Report& report, bool uploadWhenFinished,
                                CaptureFlow flow) {
  assertMainThread();
  const CaptureOutcome outcome = report.outcome();
  if (const std::optional<std::string> refusal = outcome.refusal()) {
    // No flow moves a refused recording on: left finalizing, the next launch would offer it as one
    // the application quit on. Settled before the notice, which a kill may interrupt.
    if (flow.manifestID) {
      if (std::optional<CaptureSpoolManifest> manifest = manifestWithID(*flow.manifestID)) {
        settleUnfinishedCapture(*manifest, kUploadStep,
                                std::string(outcome.title()) + ". " + *refusal, false);
      }
    }
    std::string text = *refusal;
    if (!report.teardown.clean()) text += "\n\nTeardown also failed.";
    if (report.url && report.framesWritten > 0) {
      text += "\n\nWhat was recorded is still at " + report.url->string();
    }
    showNotice(std::string(outcome.title()), text);
    return;
  }
  if (!report.url) return;
  if (uploadWhenFinished) {
    upload(*report.url, report.duration, std::move(flow));
    return;
  }
  keepForSignIn(report, flow);
}

void AppDelegate::keepForSignIn(const CaptureSession::Report& report, const CaptureFlow& flow) {
  // The notice promises an upload after the next sign-in: the manifest takes the recoverable form
  // that the card's Retry and the next launch bring back.
  if (flow.manifestID) {
    transitionManifest(*flow.manifestID, State::queued);
    if (std::optional<CaptureSpoolManifest> manifest = manifestWithID(*flow.manifestID)) {
      manifest->audioFilePath = report.url->string();
      manifest->durationSeconds = report.duration;
      try {
        manifest->audioBytes =
            static_cast<std::int64_t>(dependencies_.fileSystem->attributesOfItem(*report.url).size);
      } catch (const std::exception&) {
        // An unreadable size leaves the byte count as it was.
      }
      saveManifest(*manifest);
      failManifest(*flow.manifestID, kUploadStep, std::string(kNotSignedInText));
    }
  }
  showNotice("Recording stopped",
             "The audio was kept at " + report.url->string() + ". Sign in again to upload it.");
}

}  // namespace quorvane
