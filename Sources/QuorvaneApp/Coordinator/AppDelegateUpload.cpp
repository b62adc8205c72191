// A finished recording on its way to the service: the manifest walks through queued and uploading,
// the uploader stores the audio, records it on the meeting and starts transcription, and the
// capture ends with its meeting page, or leaves a failed manifest that the card's Retry and the
// next launch bring back. Each upload works on the capture it was started for. A recording with no
// prepared meeting (one the launch took up) has the meeting its upload makes, and whose it is,
// written into its manifest first, so every attempt by that person, after a kill too, makes that
// one meeting and stores one object.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/Coordinator/WebPath.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

void showNotSignedIn(const std::optional<std::filesystem::path>& localCopy) {
  const auto alert = appkit::NSAlert::create();
  alert->setAlertStyle(appkit::NSAlertStyle::informational);
  alert->setMessageText("Not signed in");
  if (localCopy) alert->setInformativeText("The recording is kept at " + localCopy->string());
  alert->addButton("OK");
  alert->runModal();
}

// The meeting an upload makes belongs to the person it may have been made under. The database
// refuses that id to anyone else as well, while hiding the row from them: someone else going on
// into it would have their audio stored for a meeting that never reaches their account. So
// another person's upload of the recording makes a meeting of its own. True when it changed the
// manifest.
bool keepMeetingFor(CaptureSpoolManifest& manifest, const UUID& user) {
  if (manifest.userId == user) return false;
  if (manifest.userId) manifest.meetingId = UUID::random();
  manifest.userId = user;
  return true;
}

}  // namespace

bool AppDelegate::isForeground(const CaptureFlow& flow) const {
  if (!flow.manifestID) return !activeManifest_;
  return activeManifest_ && activeManifest_->manifestId == *flow.manifestID;
}

bool AppDelegate::captureIsLive() const {
  return capture_ || captureStartInFlight_ || browserMicrophoneRecording_;
}

MeetingUploader AppDelegate::uploader(std::string accessToken) const {
  return MeetingUploader{.config = *config_,
                         .accessToken = std::move(accessToken),
                         .session = dependencies_.account.session,
                         .clock = dependencies_.clock};
}

bool AppDelegate::showsUploadOf(const CaptureFlow& flow) const {
  return flow.manifestID && captureState_.upload &&
         captureState_.upload->manifestID == flow.manifestID->lowercaseString();
}

void AppDelegate::settleUploadDisplay(const CaptureFlow& flow) {
  if (isForeground(flow) || !showsUploadOf(flow)) return;
  const std::optional<CaptureSpoolManifest> manifest = manifestWithID(*flow.manifestID);
  if (manifest && manifest->state == State::failed && manifest->audioFilePath) {
    mirrorUpload(*manifest, flow.preparation);
    return;
  }
  releaseUploadDisplay(flow);
}

void AppDelegate::releaseUploadDisplay(const CaptureFlow& flow) {
  if (!showsUploadOf(flow)) return;
  using Phase = MacCaptureState::Phase;
  MacCaptureState next = captureState_;
  next.upload.reset();
  next.lastError.reset();
  if (next.phase == Phase::uploadQueued || next.phase == Phase::uploading ||
      next.phase == Phase::failed) {
    next.phase = Phase::idle;
  }
  setCaptureState(std::move(next));
  const std::string cardID = flow.manifestID->lowercaseString();
  if (!uploadRecapController_ || !uploadRecapController_->card() ||
      uploadRecapController_->card()->id != cardID) {
    return;
  }
  uploadRecapController_->clear();
  if (uploadRecapPanel_) uploadRecapPanel_->orderOut();
}

void AppDelegate::changeUploadsPending(int delta) {
  CaptureConditions conditions = this->conditions();
  conditions.uploadsPending = std::max<std::int64_t>(conditions.uploadsPending + delta, 0);
  setConditions(conditions);
}

void AppDelegate::setUploadFailing(bool failing) {
  CaptureConditions conditions = this->conditions();
  conditions.uploadFailing = failing;
  setConditions(conditions);
}

void AppDelegate::upload(const std::filesystem::path& url, double duration, CaptureFlow flow) {
  assertMainThread();
  flow.accountEpoch = accountEpoch_;
  std::optional<std::string> unsent;
  if (flow.manifestID) {
    uploadsInFlight_.insert(*flow.manifestID);
    if (std::optional<CaptureSpoolManifest> manifest = manifestWithID(*flow.manifestID)) {
      try {
        manifest = manifest->transitioning(State::queued, dependencies_.clock->now());
      } catch (const CaptureSpoolManifestTransitionError&) {
        // The state stays; the recording's facts are written all the same.
      }
      manifest->audioFilePath = url.string();
      manifest->durationSeconds = duration;
      try {
        manifest->audioBytes =
            static_cast<std::int64_t>(dependencies_.fileSystem->attributesOfItem(url).size);
      } catch (const std::exception&) {
        // An unreadable size leaves the byte count as it was.
      }
      // Without a prepare answer the upload makes the meeting itself. Its id is on disk before
      // anything is sent: an attempt cut short anywhere, by a kill as well, is tried again on the
      // same meeting and the same stored object instead of making a second of each. Sent without
      // it, a meeting made now would be made again by the next attempt.
      const bool makesMeeting = !flow.preparation;
      if (makesMeeting && !manifest->meetingId) manifest->meetingId = UUID::random();
      if (!saveManifest(*manifest) && makesMeeting) unsent = std::string(kSaveFailureText);
    }
  }
  changeUploadsPending(+1);
  spawn(loop_, [self = shared_from_this(), url, duration, flow = std::move(flow),
                unsent = std::move(unsent)]() mutable {
    return self->uploadTask(std::move(url), duration, std::move(flow), std::move(unsent));
  });
}

Task<void> AppDelegate::uploadTask(std::filesystem::path url, double duration, CaptureFlow flow,
                                   std::optional<std::string> unsent) {
  std::optional<std::string> failure = std::move(unsent);
  std::optional<std::string> pendingMeetingID;
  std::optional<MeetingUploader::Result> result;
  try {
    std::optional<StoredSession> session;
    if (!failure) session = co_await auth_->refreshIfNeeded();
    if (session) {
      std::optional<std::string> ownMeetingID;
      if (flow.manifestID) {
        if (std::optional<CaptureSpoolManifest> manifest = manifestWithID(*flow.manifestID)) {
          try {
            manifest = manifest->transitioning(State::uploading, dependencies_.clock->now());
          } catch (const CaptureSpoolManifestTransitionError&) {
            // The state stays; the attempt still counts.
          }
          manifest->uploadAttempt += 1;
          const std::optional<std::string> subject = MeetingUploader::userID(session->accessToken);
          const std::optional<UUID> user = subject ? UUID::fromString(*subject) : std::nullopt;
          const bool owned = !flow.preparation && user && keepMeetingFor(*manifest, *user);
          // Whose meeting it is must be on disk before the meeting can be made.
          if (!saveManifest(*manifest) && owned) {
            throw std::runtime_error(std::string(kSaveFailureText));
          }
          if (!flow.preparation) {
            // A token naming no user cannot say whose the meeting is: none is made.
            if (!user) throw MeetingUploader::UploadError::badToken();
            if (manifest->meetingId) ownMeetingID = manifest->meetingId->lowercaseString();
          }
        }
      }
      const std::string title = flow.preparation
                                    ? flow.preparation->title
                                    : "Recording \u2014 " + titleText(dependencies_.clock->now());
      MeetingUploader storing = uploader(session->accessToken);
      if (flow.manifestID) {
        // The task holds the coordinator for as long as the upload runs.
        storing.onAudioStored = [this,
                                 id = *flow.manifestID](const MeetingUploader::Result& stored) {
          recordStoredAudio(id, stored);
        };
      }
      result = co_await storing.upload(url, title, duration, flow.preparation, ownMeetingID);
    }
  } catch (const MeetingUploader::UploadError& error) {
    if (error.kind() == MeetingUploader::UploadError::Kind::transcriptionStartPending) {
      pendingMeetingID = error.meetingID();
    } else {
      failure = error.description();
    }
  } catch (const std::exception& error) {
    failure = error.what();
  }

  if (result) {
    finishUploadedRecording(url, result->meetingID, flow);
  } else if (pendingMeetingID) {
    setUploadFailing(true);
    if (flow.manifestID) {
      transitionManifest(*flow.manifestID, State::uploaded);
      transitionManifest(*flow.manifestID, State::transcribeRequested);
    }
    promptToRetryTranscription(*pendingMeetingID, url, flow);
  } else if (failure) {
    setUploadFailing(true);
    if (flow.manifestID) failManifest(*flow.manifestID, kUploadStep, *failure);
    Log::write("could not upload recording: " + *failure);
    const std::string message =
        "The upload could not finish. The audio is still safely stored at " + url.string() + ".";
    pageEvents_.publishCaptureUploadFailure(message);
    const auto alert = appkit::NSAlert::create();
    alert->setAlertStyle(appkit::NSAlertStyle::informational);
    alert->setMessageText("Could not upload the recording");
    alert->setInformativeText(message);
    alert->addButton("OK");
    alert->runModal();
  } else {
    failUploadForSignIn(flow, url);
  }
  settleUploadDisplay(flow);
  if (flow.manifestID) uploadsInFlight_.erase(uploadsInFlight_.find(*flow.manifestID));
  changeUploadsPending(-1);
}

void AppDelegate::recordStoredAudio(const UUID& manifestID, const MeetingUploader::Result& stored) {
  std::optional<CaptureSpoolManifest> manifest = manifestWithID(manifestID);
  if (!manifest) return;
  try {
    manifest = manifest->transitioning(State::uploaded, dependencies_.clock->now());
  } catch (const CaptureSpoolManifestTransitionError&) {
    // The state stays; the stored audio is recorded all the same.
  }
  // The meeting the audio now belongs to: the prepared one, or the row the upload made for it.
  if (const std::optional<UUID> meeting = UUID::fromString(stored.meetingID)) {
    manifest->meetingId = *meeting;
  }
  manifest->uploadedBytes = stored.bytes;
  saveManifest(*manifest);
}

void AppDelegate::failUploadForSignIn(const CaptureFlow& flow,
                                      const std::optional<std::filesystem::path>& localCopy) {
  setUploadFailing(true);
  // Failed rather than left queued: "kept" then means the card's Retry and the next launch offer
  // it.
  if (flow.manifestID) failManifest(*flow.manifestID, kUploadStep, std::string(kNotSignedInText));
  showNotSignedIn(localCopy);
}

void AppDelegate::finishUploadedRecording(const std::optional<std::filesystem::path>& localCopy,
                                          const std::string& meetingID, const CaptureFlow& flow) {
  assertMainThread();
  setUploadFailing(false);
  const bool foreground = isForeground(flow);
  if (flow.manifestID) recordSuccessfulUploadManifest(*flow.manifestID, localCopy);
  if (foreground) {
    activeManifest_.reset();
    activePreparation_.reset();
    if (uploadRecapController_) uploadRecapController_->clear();
    if (uploadRecapPanel_) uploadRecapPanel_->orderOut();
  }
  // A capture in front of the user keeps its own meeting and phase, the page recording a meeting
  // is never navigated away from its recorder, and a meeting of the account signed in before is
  // not opened in the window of the one signed in now.
  if (!foreground || captureIsLive() || flow.accountEpoch != accountEpoch_) {
    releaseUploadDisplay(flow);
    return;
  }
  MacCaptureState next = captureState_;
  next.meetingID = meetingID;
  setCaptureState(next);
  next.phase = MacCaptureState::Phase::transcribing;
  setCaptureState(next);
  next.upload.reset();
  setCaptureState(next);
  next.lastError.reset();
  setCaptureState(std::move(next));
  openMeetingPage(meetingID);
}

void AppDelegate::openMeetingPage(const std::string& meetingID) {
  if (windowController_) windowController_->open(WebPath::meeting(meetingID));
}

void AppDelegate::promptToRetryTranscription(const std::string& meetingID,
                                             const std::optional<std::filesystem::path>& localCopy,
                                             CaptureFlow flow) {
  assertMainThread();
  const auto alert = appkit::NSAlert::create();
  alert->setAlertStyle(appkit::NSAlertStyle::warning);
  alert->setMessageText("Transcription is waiting for a connection");
  std::string informative =
      "The recording was uploaded safely, but the connection dropped while starting "
      "transcription. Try again without recording or uploading the audio a second time.";
  if (localCopy) informative += "\n\nThe local audio is also kept at " + localCopy->string() + ".";
  alert->setInformativeText(informative);
  alert->addButton("Retry now");
  alert->addButton("Keep recording");
  alert->setSafeButtonTitle("Keep recording");
  if (alert->runModal() == appkit::NSAlertFirstButtonReturn) {
    setUploadFailing(false);
    retryTranscription(meetingID, localCopy, std::move(flow));
    return;
  }
  // Left as it was, the capture would show an upload in progress for ever; as a failure the card
  // and the next launch offer Retry, which asks for the transcription again without uploading.
  if (flow.manifestID) {
    failManifest(*flow.manifestID, kUploadStep,
                 MeetingUploader::UploadError::transcriptionStartPending(meetingID).description());
  }
}

void AppDelegate::retryTranscription(std::string meetingID,
                                     std::optional<std::filesystem::path> localCopy,
                                     CaptureFlow flow) {
  assertMainThread();
  changeUploadsPending(+1);
  if (flow.manifestID) uploadsInFlight_.insert(*flow.manifestID);
  spawn(loop_, [self = shared_from_this(), meetingID = std::move(meetingID),
                localCopy = std::move(localCopy), flow = std::move(flow)]() mutable {
    return self->retryTranscriptionTask(std::move(meetingID), std::move(localCopy),
                                        std::move(flow));
  });
}

Task<void> AppDelegate::retryTranscriptionTask(std::string meetingID,
                                               std::optional<std::filesystem::path> localCopy,
                                               CaptureFlow flow) {
  bool signedOut = false;
  bool started = false;
  try {
    const std::optional<StoredSession> session = co_await auth_->refreshIfNeeded();
    if (session) {
      co_await uploader(session->accessToken).resumeTranscription(meetingID);
      started = true;
    } else {
      signedOut = true;
    }
  } catch (const std::exception& error) {
    Log::write(std::string("could not start transcription: ") + error.what());
  }
  if (started) {
    finishUploadedRecording(localCopy, meetingID, flow);
  } else if (signedOut) {
    failUploadForSignIn(flow, localCopy);
  } else {
    setUploadFailing(true);
    promptToRetryTranscription(meetingID, localCopy, flow);
  }
  settleUploadDisplay(flow);
  if (flow.manifestID) uploadsInFlight_.erase(uploadsInFlight_.find(*flow.manifestID));
  changeUploadsPending(-1);
}

}  // namespace quorvane
