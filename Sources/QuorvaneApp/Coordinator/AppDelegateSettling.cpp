// What an earlier run left unfinished. A run that ends while one of its captures starts, records,
// finishes or travels to the service (a crash, a kill, "Stop and Quit") leaves its manifest in a
// state that only that run's flows move on from. At launch the instance that owns the spool settles
// every such manifest into one the recovery offers: failed, saying what happened, with its
// recording made readable, so the card's Retry uploads it or, when the audio is already stored,
// asks for its transcription. Only the owner settles: another running instance may still be
// recording. A recording that a stop refuses to upload is settled as an interrupted one is when it
// is judged, saying why it was refused.
//
// A start killed before its manifest named its recording, or a run that ended after the disk
// refused that save, leaves a file nothing names. Settling removes it when it holds no samples and
// otherwise offers it through a failed manifest of its own: nothing that holds samples stays
// unoffered. Which capture it came from cannot be told from the file (its name is its own, and the
// manifest the start left names no file and holds no prepare answer), so it gets no meeting and a
// Retry uploads it as a recording of a meeting of its own.
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCaptureKit/RecordingRepair.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

constexpr std::string_view kSpoolLockName = ".lock";
// The header the capture writer starts every recording with.
constexpr std::uint64_t kWAVHeaderBytes = 44;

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

// Whether a WAV file the writer may have begun holds samples, from what its repair or inspection
// found. A header that never got as far as its data chunk holds none; a file that is longer and
// still not a recording the writer made is not a launch's to remove, so it counts as holding some.
bool holdsSamples(const std::optional<RecordingRepair>& found, const std::filesystem::path& file,
                  const FileSystem& files) {
  if (found) return found->frames > 0;
  return files.attributesOfItem(file).size >= kWAVHeaderBytes;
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
    FileLock lock = FileLock::open(captureDirectory() / kSpoolLockName);
    std::optional<std::vector<CaptureSpoolManifest>> manifests;
    if (!lock.tryLockExclusive()) {
      Log::write(
          "another instance of Quorvane owns the capture spool; its captures are left alone");
    } else if ((manifests = loadStoredManifests())) {
      // Read once: every step goes on with what the steps before made of the manifests, so a
      // launch costs little more than one read of the spool, however many captures it holds.
      settleInterruptedCaptures(*manifests);
      settleUnnamedRecordings(*manifests);
      sweepDueManifests(*manifests);
      restoreLatestRecoverableUpload(std::move(*manifests));
    }
    // Shared for the rest of the run: a later launch takes the spool only once this one ended.
    lock.lockShared();
    spoolLock_ = std::move(lock);
  } catch (const FileSystemError& error) {
    // Without the lock no launch can know that no other instance records: the spool stays as it is.
    Log::write(std::string("could not lock the capture spool: ") + error.what());
  }
}

void AppDelegate::settleInterruptedCaptures(std::vector<CaptureSpoolManifest>& manifests) {
  assertMainThread();
  // Judged before any manifest goes, as the keepers point into the list.
  std::vector<bool> namesAnothersRecording(manifests.size());
  const RecordingKeepers keepers = recordingKeepers(manifests);
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    const Interrupted interrupted = interruption(manifests[i]);
    if (interrupted == Interrupted::no || interrupted == Interrupted::transcribing) continue;
    namesAnothersRecording[i] = !keepsItsRecording(manifests[i], keepers);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    CaptureSpoolManifest& manifest = manifests[i];
    const Interrupted interrupted = interruption(manifest);
    bool stays = true;
    if (interrupted == Interrupted::transcribing) {
      completeTranscribedManifest(manifest);
    } else if (namesAnothersRecording[i]) {
      // The recording is another capture's to repair, offer or remove: this one goes as a capture
      // with nothing of its own to offer, without touching the file.
      retireDiscardedManifest(manifest.manifestId, true);
      stays = false;
    } else if (interrupted != Interrupted::no) {
      stays = settleUnfinishedCapture(
          manifest, interrupted == Interrupted::starting ? kPrepareStep : kUploadStep,
          interruptionText(interrupted), interrupted == Interrupted::awaitingTranscription);
    }
    if (stays && kept != i) manifests[kept] = std::move(manifest);
    if (stays) ++kept;
  }
  manifests.resize(kept);
}

bool AppDelegate::settleUnfinishedCapture(CaptureSpoolManifest& manifest, std::string_view step,
                                          std::string message, bool audioOnService) {
  const bool holdsAudio = !manifest.audioFilePath || takeStockOfRecording(manifest);
  if (!holdsAudio && !audioOnService) {
    // Nothing was recorded: there is nothing to offer, and the capture goes as a discarded one.
    retireDiscardedManifest(manifest.manifestId);
    return false;
  }
  if (audioOnService && manifest.uploadedBytes < 1) {
    // The state says the service holds the audio; the count is what tells a Retry so.
    manifest.uploadedBytes = manifest.audioBytes.value_or(0);
  }
  // Failed the way a failed step fails it, except that updatedAt stays when the capture last
  // moved: the newest interrupted capture is the one recovery offers first, and the reuse window
  // of one that never recorded counts from its own attempt, not from this launch.
  markFailed(manifest, step, std::move(message), dependencies_.clock->now());
  saveManifest(manifest);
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
    if (!holdsSamples(repaired, audio, *dependencies_.fileSystem)) return false;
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

void AppDelegate::settleUnnamedRecordings(std::vector<CaptureSpoolManifest>& manifests) {
  assertMainThread();
  std::optional<CaptureSpoolManifestStore> store;
  std::vector<std::filesystem::path> unnamed;
  try {
    store.emplace(captureDirectory(), dependencies_.fileSystem);
    unnamed = store->unnamedRecordings(manifests);
  } catch (const std::exception& error) {
    // Such files wait: a later launch looks again.
    Log::write(std::string("could not look for recordings no capture names: ") + error.what());
    return;
  }
  for (const std::filesystem::path& recording : unnamed) {
    // Only a plain file of the spool: whatever else is named like a recording stays as it is.
    if (!store->checkRecording(recording.string()).url) continue;
    try {
      if (holdsSamples(RecordingRepair::inspect(recording), recording, *dependencies_.fileSystem)) {
        std::optional<CaptureSpoolManifest> offered = offerUnnamedRecording(recording);
        if (offered) manifests.push_back(std::move(*offered));
        continue;
      }
      dependencies_.fileSystem->removeItem(recording);
      Log::write("removed a recording that no capture names and that holds no samples: " +
                 recording.string());
    } catch (const FileSystemError& error) {
      Log::write(std::string("could not settle a recording no capture names: ") + error.what());
    }
  }
}

std::optional<CaptureSpoolManifest> AppDelegate::offerUnnamedRecording(
    const std::filesystem::path& recording) {
  const FileAttributes attributes = dependencies_.fileSystem->attributesOfItem(recording);
  // When the recording was last written: it ranks among the other interrupted ones by that.
  const Date recorded = attributes.modificationDate;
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
  markFailed(manifest, kUploadStep, interruptionText(Interrupted::recording),
             dependencies_.clock->now());
  saveManifest(manifest);
  return manifest;
}

void AppDelegate::completeTranscribedManifest(CaptureSpoolManifest& manifest) {
  const Date now = dependencies_.clock->now();
  CaptureSpoolManifest complete;
  try {
    complete = manifest.transitioning(State::complete, now);
  } catch (const CaptureSpoolManifestTransitionError&) {
    return;  // both states lead to complete; nothing else is settled here
  }
  complete.cleanupAfter = now.addingTimeInterval(kCompletedCleanupDelaySeconds);
  saveManifest(complete);
  manifest = std::move(complete);
}

}  // namespace quorvane
