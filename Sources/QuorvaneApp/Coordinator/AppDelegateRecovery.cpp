// Recordings that did not reach the service come back: at launch the newest failed one with audio
// is in front again with its upload card, whose Retry uploads it again and whose Show in Finder
// reveals the file. Uploaded and discarded captures leave the spool once their time has come. Each
// of these acts only on a recording that is a plain file in the spool folder: a damaged manifest
// naming anything else gets no card, and what it names is neither uploaded, revealed nor removed.
// Audio the service already holds needs no local file: only its transcription is left, so its
// card is offered and retried whatever became of the file, and the card promises no local copy
// once it is gone. Of several manifests naming one recording only the one that keeps it
// (CaptureSpoolKeepers) is offered; the others' cards do nothing, a finished one goes when due
// without the recording, and a sweep never removes a recording another manifest still names.
#include <algorithm>
#include <map>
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
#include "QuorvaneCapturePersistence/CaptureSpoolKeepers.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

// The prepare answer belongs to the manifest's own capture: same meeting, same storage object.
bool belongsTo(const MeetingUploader::CapturePreparation& preparation,
               const CaptureSpoolManifest& manifest) {
  return manifest.meetingId && UUID::fromString(preparation.meetingID) == manifest.meetingId &&
         manifest.storagePath == preparation.upload.storagePath;
}

}  // namespace

bool AppDelegate::audioStored(const CaptureSpoolManifest& manifest) {
  return manifest.uploadedBytes > 0 && manifest.meetingId;
}

bool AppDelegate::sweepDueManifests(CaptureSpoolReading& reading,
                                    const CaptureSpoolKeepers& keepers) {
  assertMainThread();
  const Date now = dependencies_.clock->now();
  std::vector<std::pair<std::size_t, bool>> due;  // with whether it keeps its recording
  for (std::size_t i = 0; i < reading.manifests.size(); ++i) {
    const CaptureSpoolManifestFile& file = reading.manifests[i];
    const CaptureSpoolManifest& manifest = file.manifest;
    const bool finished = manifest.state == State::complete || manifest.state == State::discarded;
    if (!finished || !manifest.cleanupAfter || *manifest.cleanupAfter > now) continue;
    if (keepers.standing(file) != CaptureSpoolKeepers::Standing::stands) continue;
    due.emplace_back(i, keepers.keepsItsRecording(file));
  }
  // The others first: a keeper then finds whether a manifest not swept still names its recording.
  std::stable_partition(due.begin(), due.end(), [](const auto& each) { return !each.second; });
  std::map<std::string, std::size_t> swept;  // by recording name
  std::vector<bool> gone(reading.manifests.size());
  bool changed = false;
  // By the unreadable file that may name their recordings: the keepers it keeps.
  std::vector<std::size_t> keptFor(reading.unreadable.size());
  for (const auto& [index, keeps] : due) {
    const CaptureSpoolManifestFile& file = reading.manifests[index];
    const std::optional<std::string> name = CaptureSpoolManifestStore::recordingName(file.manifest);
    const bool stillNamed = name && keepers.namers(*name) - swept[*name] > 1;
    // A keeper stays while another manifest names its recording: swept alone, it would hand the
    // recording to that manifest, to be offered and uploaded once more.
    if (keeps && stillNamed) {
      for (const CaptureSpoolUnreadableFile* unreadable : reading.unreadableNaming(*name)) {
        ++keptFor[static_cast<std::size_t>(unreadable - reading.unreadable.data())];
      }
      continue;
    }
    CaptureSpoolManifestFile goes = file;
    // A recording another manifest keeps or names, or one the spool may not act on, stays where
    // it is: only the manifest goes.
    if (!keeps || stillNamed || (goes.manifest.audioFilePath && !usableRecording(goes.manifest))) {
      goes.manifest.audioFilePath.reset();
    }
    try {
      CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem)
          .removeIfCleanupEligible(goes, now);
      if (name) ++swept[*name];
      gone[index] = changed = true;
    } catch (const std::exception& error) {
      // Tried again at the next launch.
      Log::write(std::string("could not remove finished capture: ") + error.what());
    }
  }
  dropFrom(reading, gone);
  // Such a file keeps them at every launch until a build that reads it, or a person, settles it:
  // said once a launch, or the spool would grow without a word.
  for (std::size_t i = 0; i < keptFor.size(); ++i) {
    if (keptFor[i] == 0) continue;
    const bool one = keptFor[i] == 1;
    Log::write("kept " + std::to_string(keptFor[i]) +
               (one ? " finished capture due for clean-up: its recording"
                    : " finished captures due for clean-up: their recordings") +
               " may be named in " + reading.unreadable[i].url.string() +
               ", which this build cannot read");
  }
  return changed;
}

void AppDelegate::restoreLatestRecoverableUpload(const CaptureSpoolReading& reading,
                                                 const CaptureSpoolKeepers& keepers) {
  assertMainThread();
  std::vector<CaptureSpoolManifest> candidates;
  for (const CaptureSpoolManifestFile& file : reading.manifests) {
    const CaptureSpoolManifest& m = file.manifest;
    if (m.state != State::failed || !m.audioFilePath || !keepers.keepsItsRecording(file)) continue;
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
