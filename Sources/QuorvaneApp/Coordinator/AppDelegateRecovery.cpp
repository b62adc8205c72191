// Recordings that did not reach the service come back: at launch the newest failed one with audio
// is in front again with its upload card, whose Retry uploads it again and whose Show in Finder
// reveals the file. Uploaded and discarded captures leave the spool once their time has come. Each
// of these acts only on a recording that is a plain file in the spool folder: a damaged manifest
// naming anything else gets no card, and what it names is neither uploaded, revealed nor removed.
// Audio the service already holds needs no local file: only its transcription is left, so its
// card is offered and retried whatever became of the file. Of several manifests naming one
// recording only the one that keeps it is offered; the others' cards do nothing, and a sweep never
// removes a recording another manifest still names.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

// The prepare answer belongs to the manifest's own capture: same meeting, same storage object.
bool belongsTo(const MeetingUploader::CapturePreparation& preparation,
               const CaptureSpoolManifest& manifest) {
  return manifest.meetingId && UUID::fromString(preparation.meetingID) == manifest.meetingId &&
         manifest.storagePath == preparation.upload.storagePath;
}

// The audio is on the service and recorded on its meeting: only its transcription is left.
bool audioStored(const CaptureSpoolManifest& manifest) {
  return manifest.uploadedBytes > 0 && manifest.meetingId;
}

}  // namespace

void AppDelegate::sweepDueManifests(const std::vector<CaptureSpoolManifest>& manifests) {
  assertMainThread();
  const Date now = dependencies_.clock->now();
  // Counts how many manifests name each recording; one swept no longer does.
  RecordingKeepers keepers = recordingKeepers(manifests);
  std::vector<std::pair<const CaptureSpoolManifest*, bool>> due;  // with whether it keeps its own
  for (const CaptureSpoolManifest& manifest : manifests) {
    const bool finished = manifest.state == State::complete || manifest.state == State::discarded;
    if (!finished || !manifest.cleanupAfter || *manifest.cleanupAfter > now) continue;
    due.emplace_back(&manifest, keepsItsRecording(manifest, keepers));
  }
  // The others first: a keeper then finds whether a manifest not swept still names its recording.
  std::stable_partition(due.begin(), due.end(), [](const auto& each) { return !each.second; });
  for (const auto& [manifest, keeps] : due) {
    const std::optional<std::string> name = CaptureSpoolManifestStore::recordingName(*manifest);
    const bool stillNamed = name && keepers[*name].namedBy > 1;
    // A keeper stays while another manifest names its recording: swept alone, it would hand the
    // recording to that manifest, to be offered and uploaded once more.
    if (keeps && stillNamed) continue;
    CaptureSpoolManifest swept = *manifest;
    // A recording another manifest names, or one the spool may not act on, stays where it is:
    // only the manifest goes.
    if (stillNamed || (swept.audioFilePath && !usableRecording(swept))) {
      swept.audioFilePath.reset();
    }
    try {
      CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem)
          .removeIfCleanupEligible(swept, now);
      if (name) --keepers[*name].namedBy;
    } catch (const std::exception& error) {
      // Tried again at the next launch.
      Log::write(std::string("could not remove finished capture: ") + error.what());
    }
  }
}

void AppDelegate::restoreLatestRecoverableUpload(std::vector<CaptureSpoolManifest> manifests) {
  assertMainThread();
  const RecordingKeepers keepers = recordingKeepers(manifests);
  std::vector<CaptureSpoolManifest> candidates;
  for (const CaptureSpoolManifest& m : manifests) {
    if (m.state != State::failed || !m.audioFilePath || !keepsItsRecording(m, keepers)) continue;
    // A failed manifest whose recording the spool may not act on is offered no more than one that
    // names none: its card's Retry and Show in Finder would have nothing of the spool's to act on.
    // Once the audio is stored, Retry needs no file.
    if (audioStored(m) || usableRecording(m)) candidates.push_back(m);
  }
  // Stable: of two updated at the same time, the one created earlier stays first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const CaptureSpoolManifest& a, const CaptureSpoolManifest& b) {
                     return a.updatedAt > b.updatedAt;
                   });
  if (candidates.empty()) return;
  activeManifest_ = std::move(candidates.front());
  activePreparation_ = MeetingUploader::CapturePreparation::fromManifest(*activeManifest_);
  refreshUploadCardFromActiveManifest();
}

void AppDelegate::retryUploadCard(const std::string& cardID) {
  assertMainThread();
  // The manifest in front belongs to a capture that records, starts or finishes, or the screen
  // shows the page's own recording: a retry must not take its place.
  if (captureIsLive() || finalizingCapture()) return;
  std::optional<CaptureSpoolManifest> manifest = manifestForCard(cardID);
  if (!manifest || !manifest->audioFilePath) return;
  if (uploadsInFlight_.contains(manifest->manifestId)) return;
  if (!keepsItsRecording(*manifest)) return;
  if (audioStored(*manifest)) {
    resumeTranscriptionOfStoredAudio(std::move(*manifest));
    return;
  }
  const std::optional<std::filesystem::path> recording = usableRecording(*manifest);
  if (!recording) return;
  std::optional<MeetingUploader::CapturePreparation> preparation;
  if (activePreparation_ && belongsTo(*activePreparation_, *manifest)) {
    preparation = activePreparation_;
  } else {
    preparation = MeetingUploader::CapturePreparation::fromManifest(*manifest);
  }
  if (manifest->storagePath && !preparation) {
    const auto alert = appkit::NSAlert::create();
    alert->setAlertStyle(appkit::NSAlertStyle::informational);
    alert->setMessageText("Retry needs the prepared upload contract");
    alert->setInformativeText("The local audio is still kept at " + *manifest->audioFilePath +
                              ". Open the meeting in Quorvane or start a new capture retry while "
                              "this prepared session is still active.");
    alert->addButton("OK");
    alert->runModal();
    return;
  }
  manifest->lastError.reset();
  const double duration = manifest->durationSeconds.value_or(0);
  const UUID manifestID = manifest->manifestId;
  activePreparation_ = preparation;
  adoptManifest(std::move(*manifest));
  upload(*recording, duration, CaptureFlow{.manifestID = manifestID, .preparation = preparation});
}

void AppDelegate::resumeTranscriptionOfStoredAudio(CaptureSpoolManifest manifest) {
  // Only named to the person, and only while it is still there.
  std::optional<std::filesystem::path> localCopy = usableRecording(manifest);
  const UUID manifestID = manifest.manifestId;
  const std::string meetingID = manifest.meetingId->lowercaseString();
  std::optional<MeetingUploader::CapturePreparation> preparation =
      MeetingUploader::CapturePreparation::fromManifest(manifest);
  manifest.lastError.reset();
  activePreparation_ = preparation;
  adoptManifest(std::move(manifest));
  transitionManifest(manifestID, State::transcribeRequested);
  retryTranscription(meetingID, std::move(localCopy),
                     CaptureFlow{.manifestID = manifestID, .preparation = std::move(preparation)});
}

void AppDelegate::showUploadInFinder(const std::string& cardID) {
  assertMainThread();
  const std::optional<CaptureSpoolManifest> manifest = manifestForCard(cardID);
  if (!manifest || !keepsItsRecording(*manifest)) return;
  const std::optional<std::filesystem::path> recording = usableRecording(*manifest);
  if (!recording) return;
  appkit::NSWorkspace::shared()->activateFileViewerSelecting({*recording});
}

}  // namespace quorvane
