// What an earlier run left unfinished. A run that ends while one of its captures starts, records,
// finishes or travels to the service (a crash, a kill, "Stop and Quit") leaves its manifest in a
// state that only that run's flows move on from. At launch the instance that owns the spool settles
// every such manifest into one the recovery offers: failed, saying what happened, with its
// recording made readable, so the card's Retry uploads it or, when the audio is already stored,
// asks for its transcription. Only the owner settles: another running instance may still be
// recording. A recording that a stop refuses to upload is settled as an interrupted one is when it
// is judged, saying why it was refused.
//
// Copies of a manifest file are settled first: the file of a capture's id stands for it whenever it
// holds that capture, a copy only while it has none, and the others go, so a copy, however it is
// dated, never brings back what its capture has done since. Then each recording is settled by the
// capture that keeps it (CaptureSpoolKeepers, which judges both): another unfinished capture
// naming it goes without touching the file, as it would otherwise take the recording over, and
// upload it again, once the keeper is done. Whatever the launch does for a manifest goes to the
// file it was read from.
//
// A start killed before its manifest named its recording, or a run that ended after the disk
// refused that save, leaves a file nothing names. Settling removes it when it holds no samples and
// otherwise offers it through a failed manifest of its own. Which capture it came from cannot be
// told from the file (its name is its own, and the manifest the start left names no file and holds
// no prepare answer), so it gets no meeting and a Retry uploads it as a recording of a meeting of
// its own. Only a file the capture writer made, by its name and its format, is the client's: any
// other stays byte for byte, and so does one a manifest file this build cannot read may name, which
// the log says at every launch, naming that file.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCaptureKit/RecordingRepair.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "QuorvaneCapturePersistence/CaptureSpoolKeepers.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

// How far the capture had come when its run ended.
enum class Interrupted { no, starting, recording, uploading, awaitingTranscription, transcribing };

Interrupted interruption(const CaptureSpoolManifest& manifest) {
  switch (manifest.state) {
    case State::prepared:
      return Interrupted::starting;
    case State::recording:
    case State::finalizing:
      return Interrupted::recording;
    case State::queued:
    case State::uploading:
      return Interrupted::uploading;
    case State::uploaded:
    case State::reconcilePending:
      return Interrupted::awaitingTranscription;
    case State::transcribeRequested:
      // A transcription the service named has started: only the service has work left.
      return manifest.transcriptionId ? Interrupted::transcribing
                                      : Interrupted::awaitingTranscription;
    case State::transcribing:
      return Interrupted::transcribing;
    case State::complete:
    case State::failed:
    case State::discarded:
      return Interrupted::no;
  }
  return Interrupted::no;
}

// Whether a recording a manifest names holds samples, from what its repair or inspection found. A
// header the writer never got past, or one of its own with nothing after it, holds none; a file it
// did not make is not a launch's to remove, so it counts as holding some.
bool holdsSamples(const std::optional<RecordingRepair>& found, const std::filesystem::path& file) {
  if (found) return found->frames > 0 || !found->writersFormat;
  return !RecordingRepair::isWritersUnfinishedHeader(file);
}

// Files as a log line lists them: "a", "a and b", "a, b and c".
std::string listed(const std::vector<const CaptureSpoolUnreadableFile*>& files) {
  std::string text;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) text += i + 1 == files.size() ? " and " : ", ";
    text += files[i]->url.string();
  }
  return text;
}

std::string interruptionText(Interrupted interrupted) {
  switch (interrupted) {
    case Interrupted::starting:
      return "Quorvane quit before this recording started.";
    case Interrupted::recording:
      return "Quorvane quit before this recording was uploaded.";
    case Interrupted::uploading:
      return "Quorvane quit while this recording was uploading.";
    default:
      return "Quorvane quit before transcription of this recording started.";
  }
}

}  // namespace

void AppDelegate::recoverSpool() {
  assertMainThread();
  try {
    SpoolLock lock = SpoolLock::open(captureDirectory());
    std::optional<CaptureSpoolReading> reading;
    if (!lock.tryLockExclusive()) {
      Log::write(
          "another instance of Quorvane owns the capture spool; its captures are left alone");
    } else if ((reading = readSpool())) {
      // Read once: every step goes on with what the steps before made of the reading, so a launch
      // costs little more than one read of the spool, however many captures it holds. The keepers
      // are judged again only once a step changed what they were judged on.
      std::optional<CaptureSpoolKeepers> keepers(std::in_place, *reading);
      if (removeSupersededCopies(*reading, *keepers)) keepers.emplace(*reading);
      if (settleInterruptedCaptures(*reading, *keepers)) keepers.emplace(*reading);
      if (settleUnnamedRecordings(*reading, *keepers)) keepers.emplace(*reading);
      if (sweepDueManifests(*reading, *keepers)) keepers.emplace(*reading);
      restoreLatestRecoverableUpload(*reading, *keepers);
    }
    // Shared for the rest of the run: a later launch takes the spool only once this one ended.
    lock.lockShared();
    spoolLock_ = std::move(lock);
  } catch (const FileSystemError& error) {
    // Without the lock no launch can know that no other instance records: the spool stays as it is.
    Log::write(std::string("could not lock the capture spool: ") + error.what());
  }
}

bool AppDelegate::removeSupersededCopies(CaptureSpoolReading& reading,
                                         const CaptureSpoolKeepers& keepers) {
  assertMainThread();
  std::vector<bool> gone(reading.manifests.size());
  bool changed = false;
  for (std::size_t i = 0; i < reading.manifests.size(); ++i) {
    const CaptureSpoolManifestFile& file = reading.manifests[i];
    if (keepers.standing(file) != CaptureSpoolKeepers::Standing::superseded) continue;
    gone[i] = changed = true;
    // Its own file alone: the capture and its recording belong to the file that stands for it.
    try {
      dependencies_.fileSystem->removeItem(file.url);
      Log::write("removed " + file.url.string() + ", a superseded copy of capture " +
                 file.manifest.manifestId.uuidString());
    } catch (const FileSystemError& error) {
      Log::write(std::string("could not remove a superseded copy of a capture: ") + error.what());
    }
  }
  dropFrom(reading, gone);
  return changed;
}

bool AppDelegate::settleInterruptedCaptures(CaptureSpoolReading& reading,
                                            const CaptureSpoolKeepers& judged) {
  assertMainThread();
  // The service's own work is all that is left of these: finished before the keepers are chosen.
  // Finishing one leaves which file stands for each capture as it was.
  bool changed = false;
  for (CaptureSpoolManifestFile& file : reading.manifests) {
    if (judged.standing(file) == CaptureSpoolKeepers::Standing::stands &&
        interruption(file.manifest) == Interrupted::transcribing) {
      completeTranscribedManifest(file);
      changed = true;
    }
  }
  // A finished capture keeps a recording only when no unfinished one names it.
  std::optional<CaptureSpoolKeepers> rejudged;
  if (changed) rejudged.emplace(reading);
  const CaptureSpoolKeepers& keepers = rejudged ? *rejudged : judged;
  std::vector<bool> gone(reading.manifests.size());
  for (std::size_t i = 0; i < reading.manifests.size(); ++i) {
    CaptureSpoolManifestFile& file = reading.manifests[i];
    if (keepers.standing(file) != CaptureSpoolKeepers::Standing::stands) continue;
    const Interrupted interrupted = interruption(file.manifest);
    const bool unfinished = interrupted != Interrupted::no || file.manifest.state == State::failed;
    const bool audioOnService =
        interrupted == Interrupted::awaitingTranscription || audioStored(file.manifest);
    const bool keeps = keepers.keepsItsRecording(file);
    if (unfinished && !keeps && !audioOnService) {
      // The recording is another capture's to repair, offer or remove; left, this one would take
      // it over once that one is done, and upload it again. It goes without touching the file.
      logKeeper(file, keepers);
      file.manifest.audioFilePath.reset();
      discardManifest(file.manifest, file.url);
      gone[i] = changed = true;
    } else if (interrupted != Interrupted::no) {
      changed = true;
      const bool settled = settledAsFailed(
          file.manifest, interrupted == Interrupted::starting ? kPrepareStep : kUploadStep,
          interruptionText(interrupted), interrupted == Interrupted::awaitingTranscription, keeps);
      if (settled) {
        saveManifestFile(file);
      } else {
        discardManifest(file.manifest, file.url);
        gone[i] = true;
      }
    }
  }
  dropFrom(reading, gone);
  return changed;
}

bool AppDelegate::settleUnfinishedCapture(CaptureSpoolManifest& manifest, std::string_view step,
                                          std::string message, bool audioOnService) {
  if (!settledAsFailed(manifest, step, std::move(message), audioOnService, true)) {
    retireDiscardedManifest(manifest.manifestId);
    return false;
  }
  saveManifest(manifest);
  return true;
}

bool AppDelegate::settledAsFailed(CaptureSpoolManifest& manifest, std::string_view step,
                                  std::string message, bool audioOnService,
                                  bool ownsRecording) {
  // A recording another capture keeps is that one's to repair; this one only needs the service.
  const bool holdsAudio =
      !manifest.audioFilePath || !ownsRecording || takeStockOfRecording(manifest);
  // Nothing was recorded: there is nothing to offer, and the capture goes as a discarded one.
  if (!holdsAudio && !audioOnService) return false;
  if (audioOnService && manifest.uploadedBytes < 1) {
    // The state says the service holds the audio; the count is what tells a Retry so.
    manifest.uploadedBytes = manifest.audioBytes.value_or(0);
  }
  // Failed the way a failed step fails it, except that updatedAt stays when the capture last
  // moved: the newest interrupted capture is the one recovery offers first, and the reuse window
  // of one that never recorded counts from its own attempt, not from this launch.
  markFailed(manifest, step, std::move(message), dependencies_.clock->now());
  return true;
}

bool AppDelegate::takeStockOfRecording(CaptureSpoolManifest& manifest) {
  // What the manifest names outside the spool, or in it but not as a plain file, is never
  // repaired: the capture is settled as one that recorded nothing, and the file stays as it is.
  const std::optional<std::filesystem::path> recording = usableRecording(manifest);
  if (!recording) return false;
  const std::filesystem::path& audio = *recording;
  // Only the capture writer's own recordings are judged; anything else is offered as it is.
  if (audio.extension() != ".wav") return true;
  std::optional<RecordingRepair> repaired;
  try {
    repaired = RecordingRepair::repair(audio);
    if (!holdsSamples(repaired, audio)) return false;
  } catch (const FileSystemError& error) {
    if (error.isNotFound()) return false;
    // Offered as it is: a Retry reports what keeps it from the service.
    Log::write(std::string("could not repair an interrupted recording: ") + error.what());
    return true;
  }
  if (!repaired) return true;  // not a recording the writer made: offered as it is
  manifest.audioBytes = static_cast<std::int64_t>(repaired->fileBytes);
  if (!manifest.durationSeconds) manifest.durationSeconds = repaired->durationSeconds();
  return true;
}

bool AppDelegate::settleUnnamedRecordings(CaptureSpoolReading& reading,
                                          const CaptureSpoolKeepers& keepers) {
  assertMainThread();
  std::optional<CaptureSpoolManifestStore> store;
  std::vector<CaptureSpoolKeepers::UnnamedRecording> unnamed;
  try {
    store.emplace(captureDirectory(), dependencies_.fileSystem);
    unnamed = keepers.unnamedRecordings();
  } catch (const std::exception& error) {
    // Such files wait: a later launch looks again.
    Log::write(std::string("could not look for recordings no capture names: ") + error.what());
    return false;
  }
  const std::size_t before = reading.manifests.size();
  for (const CaptureSpoolKeepers::UnnamedRecording& recording : unnamed) {
    try {
      settleUnnamedRecording(*store, recording.url, recording.mayBeNamedBy, reading);
    } catch (const FileSystemError& error) {
      Log::write(std::string("could not settle a recording no capture names: ") + error.what());
    }
  }
  return reading.manifests.size() != before;
}

void AppDelegate::settleUnnamedRecording(
    const CaptureSpoolManifestStore& store, const std::filesystem::path& recording,
    const std::vector<const CaptureSpoolUnreadableFile*>& mayBeNamedBy,
    CaptureSpoolReading& reading) {
  const auto leftAlone = [&](std::string_view why) {
    Log::write("left alone " + recording.string() + ", which no capture names: " +
               std::string(why));
  };
  // Only a file named and made as the capture writer makes its recordings is the client's: a
  // person's own audio in the folder is never repaired, offered or removed.
  if (!CaptureSpoolManifestStore::isWritersRecordingName(recording.filename().native())) {
    return leftAlone("not named as the capture writer names its recordings");
  }
  // The manifest of its capture may be one this build cannot read, as one a later version wrote:
  // only a build that reads it may tell what the recording is for. Said, or the recording would
  // be out of reach without a word.
  if (!mayBeNamedBy.empty()) {
    return leftAlone("it may be named in " + listed(mayBeNamedBy) +
                     ", which this build cannot read");
  }
  const CaptureSpoolRecordingCheck check = store.checkRecording(recording.string());
  if (!check.url) return leftAlone(check.problem);
  if (RecordingRepair::isWritersUnfinishedHeader(recording)) return removeEmptyRecording(recording);
  const std::optional<RecordingRepair> found = RecordingRepair::inspect(recording);
  if (!found || !found->writersFormat) return leftAlone("not in the capture writer's format");
  if (found->frames == 0) return removeEmptyRecording(recording);
  if (std::optional<CaptureSpoolManifestFile> offered = offerUnnamedRecording(store, recording)) {
    reading.manifests.push_back(std::move(*offered));
  }
}

void AppDelegate::removeEmptyRecording(const std::filesystem::path& recording) {
  dependencies_.fileSystem->removeItem(recording);
  Log::write("removed a recording that no capture names and that holds no samples: " +
             recording.string());
}

std::optional<CaptureSpoolManifestFile> AppDelegate::offerUnnamedRecording(
    const CaptureSpoolManifestStore& store, const std::filesystem::path& recording) {
  const FileAttributes attributes = dependencies_.fileSystem->attributesOfItem(recording);
  const Date now = dependencies_.clock->now();
  // When the recording was last written: it ranks among the other interrupted ones by that. A
  // clock set wrong when it was written must not put it ahead of everything recorded since.
  const Date recorded = std::min(attributes.modificationDate, now);
  const UUID id = UUID::random();
  CaptureSpoolManifest manifest;
  manifest.manifestId = id;
  manifest.idempotencyKey = id;
  manifest.bridgeVersion = kManifestBridgeVersion;
  manifest.createdAt = recorded;
  manifest.updatedAt = recorded;
  manifest.title = "Recording \u2014 " + titleText(recorded);
  manifest.capturePath = std::string(kNativeCapturePath);
  manifest.requestedSources = {.microphone = true, .systemAudio = true};
  manifest.actualSources = {"inactive", "inactive", "inactive"};
  manifest.audioFilePath = recording.string();
  manifest.audioBytes = static_cast<std::int64_t>(attributes.size);  // a repair below updates it
  // No meeting and no prepare answer: a Retry uploads it as a recording of a meeting of its own.
  if (!takeStockOfRecording(manifest)) return std::nullopt;
  markFailed(manifest, kUploadStep, interruptionText(Interrupted::recording), now);
  CaptureSpoolManifestFile file{store.manifestURL(id), std::move(manifest)};
  saveManifestFile(file);
  return file;
}

void AppDelegate::completeTranscribedManifest(CaptureSpoolManifestFile& file) {
  const Date now = dependencies_.clock->now();
  CaptureSpoolManifest complete;
  try {
    complete = file.manifest.transitioning(State::complete, now);
  } catch (const CaptureSpoolManifestTransitionError&) {
    return;  // both states lead to complete; nothing else is settled here
  }
  complete.cleanupAfter = now.addingTimeInterval(kCompletedCleanupDelaySeconds);
  file.manifest = std::move(complete);
  saveManifestFile(file);
}

}  // namespace quorvane
