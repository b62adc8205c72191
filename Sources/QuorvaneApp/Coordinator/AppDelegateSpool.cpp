// The capture spool as the coordinator keeps it: the foreground manifest, its mirror in the capture
// state and the upload card, and the bookkeeping every capture step uses. A flow names the
// manifest it works on, so a capture that is no longer in front never changes what the one in
// front shows.
#include <utility>

#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "QuorvaneCapturePersistence/CaptureSpoolKeepers.hpp"

namespace quorvane {
namespace {

// The error code that markFailed writes into every failure it records.
constexpr std::string_view kNativeErrorCode = "native_error";
// The step named in the failure recorded when the walk toward complete in
// recordSuccessfulUploadManifest is refused.
constexpr std::string_view kCompleteStep = "complete_capture_manifest";
// The upload card's title when the manifest has no title and the flow has no prepare answer.
constexpr std::string_view kDefaultCardTitle = "Recording";

using State = CaptureSpoolManifestState;

// The moves from a state to complete, each one the transition table allows.
std::vector<State> stepsToComplete(State from) {
  // The moves are ordered, and recordSuccessfulUploadManifest applies them one by one, saving
  // after each. From queued that is uploading, uploaded, transcribeRequested, complete: four moves
  // and four saves. From complete or discarded the list is empty, so only the clean-up time is
  // set.
  switch (from) {
    case State::prepared:
      return {State::queued, State::uploading, State::uploaded, State::transcribeRequested,
              State::complete};
    // Only a recording manifest passes through finalizing before it joins the upload path.
    case State::recording:
      return {State::finalizing,          State::queued,  State::uploading, State::uploaded,
              State::transcribeRequested, State::complete};
    case State::finalizing:
      return {State::queued, State::uploading, State::uploaded, State::transcribeRequested,
              State::complete};
    case State::queued:
      return {State::uploading, State::uploaded, State::transcribeRequested, State::complete};
    case State::uploading:
      return {State::uploaded, State::transcribeRequested, State::complete};
    case State::uploaded:
      return {State::transcribeRequested, State::complete};
    // A failed manifest skips the upload states and goes straight to transcribeRequested.
    case State::failed:
      return {State::transcribeRequested, State::complete};
    case State::transcribeRequested:
    case State::transcribing:
    case State::reconcilePending:
      return {State::complete};
    case State::complete:
    case State::discarded:
      return {};
  }
  // Reached only for a value outside the listed states; it yields no moves.
  return {};
}

// False when no manifest is held, so callers fall through to the store.
bool sameManifest(const std::optional<CaptureSpoolManifest>& manifest, const UUID& id) {
  return manifest && manifest->manifestId == id;
}

}  // namespace

// Every store below is built on this folder, so it is created before each read or write that goes
// through here.
std::filesystem::path AppDelegate::captureDirectory() const {
  const std::filesystem::path directory =
      dependencies_.applicationSupport / "Quorvane" / "Captures";
  dependencies_.fileSystem->createDirectory(directory, 0700);
  return directory;
}

// The log gets the technical line followed by the error's text; the user sees only userText,
// through lastError in the capture state.
void AppDelegate::reportStoreFailure(std::string_view line, std::string_view userText,
                                     const std::exception& error) {
  Log::write(std::string(line) + error.what());
  MacCaptureState next = captureState_;
  next.lastError = std::string(userText);
  setCaptureState(std::move(next));
}

// Keeps the manifests and drops their file paths. The result is empty when the read fails, and
// readSpool has already reported that failure.
std::vector<CaptureSpoolManifest> AppDelegate::storedCaptureManifests() {
  std::vector<CaptureSpoolManifest> manifests;
  if (std::optional<CaptureSpoolReading> reading = readSpool()) {
    for (CaptureSpoolManifestFile& file : reading->manifests) {
      manifests.push_back(std::move(file.manifest));
    }
  }
  return manifests;
}

// The read goes through storedManifestCache_. A failure sets the user-facing error and answers
// with no reading, never with an empty one.
std::optional<CaptureSpoolReading> AppDelegate::readSpool() {
  assertMainThread();
  try {
    return CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem)
        .read(storedManifestCache_);
  } catch (const std::exception& error) {
    reportStoreFailure("could not load capture recovery state: ",
                       "Quorvane could not load saved capture recovery state.", error);
    return std::nullopt;
  }
}

// Staleness is judged against the clock's current time.
void AppDelegate::removeStaleSpoolTemporaries() {
  assertMainThread();
  try {
    CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem)
        .removeStaleTemporaryManifests(dependencies_.clock->now());
  } catch (const std::exception& error) {
    // Leftovers are hidden and never read as manifests: the launch goes on, the next one retries.
    Log::write(std::string("could not remove stale capture temporaries: ") + error.what());
  }
}

// Answers the recording's location only when checkRecording yields one. A manifest without an
// audio path answers nothing and logs nothing. A folder exception becomes the problem text, so one
// log line covers both kinds of failure.
std::optional<std::filesystem::path> AppDelegate::usableRecording(
    const CaptureSpoolManifest& manifest) {
  if (!manifest.audioFilePath) return std::nullopt;
  CaptureSpoolRecordingCheck check;
  try {
    check = CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem)
                .checkRecording(*manifest.audioFilePath);
  } catch (const std::exception& error) {
    check.problem = std::string("the capture folder is not available: ") + error.what();
  }
  if (!check.url) {
    Log::write("capture " + manifest.manifestId.uuidString() +
               " names no usable recording, left as it is: " + check.problem);
  }
  return check.url;
}

// Logs only when another file keeps the recording this manifest names. It stays silent when the
// manifest names no recording or when no keeper is found.
void AppDelegate::logKeeper(const CaptureSpoolManifestFile& file,
                            const CaptureSpoolKeepers& keepers) {
  const std::optional<std::string> name = CaptureSpoolManifestStore::recordingName(file.manifest);
  const CaptureSpoolManifestFile* keeper = name ? keepers.keeper(*name) : nullptr;
  if (!keeper) return;
  Log::write("capture " + file.manifest.manifestId.uuidString() + " names the recording " + *name +
             " that capture " + keeper->manifest.manifestId.uuidString() +
             " keeps; left to that one");
}

// Judges the manifest as this run holds it. The stored copy that stands is replaced by it, or it
// is appended at its store URL when no copy stands. Keepers are then rebuilt from that amended
// reading and asked about it. A failed read answers false.
bool AppDelegate::keepsItsRecording(const CaptureSpoolManifest& manifest) {
  std::optional<CaptureSpoolReading> reading = readSpool();
  if (!reading) return false;
  const CaptureSpoolKeepers stored(*reading);
  // This run may hold the manifest newer than the spool does, or not saved at all: what it holds
  // is what its capture says now.
  std::optional<std::size_t> held;
  // The loop stops at the first copy that stands. A copy that waits ends the call with false at
  // once; any other copy is skipped.
  for (std::size_t i = 0; i < reading->manifests.size() && !held; ++i) {
    CaptureSpoolManifestFile& file = reading->manifests[i];
    if (file.manifest.manifestId != manifest.manifestId) continue;
    const CaptureSpoolKeepers::Standing standing = stored.standing(file);
    if (standing == CaptureSpoolKeepers::Standing::waits) return false;
    if (standing != CaptureSpoolKeepers::Standing::stands) continue;
    // If the stored copy is later, it is kept. On equal times the in-memory manifest wins.
    if (file.manifest.updatedAt <= manifest.updatedAt) file.manifest = manifest;
    held = i;
  }
  // With no standing copy the manifest is added, so the keepers judge it alongside every other
  // file.
  if (!held) {
    held = reading->manifests.size();
    reading->manifests.push_back(
        {CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem)
             .manifestURL(manifest.manifestId),
         manifest});
  }
  // Built again because the reading has changed; stored was used only to rank the copies as they
  // were on disk.
  const CaptureSpoolKeepers keepers(*reading);
  const CaptureSpoolManifestFile& file = reading->manifests[*held];
  if (keepers.keepsItsRecording(file)) return true;
  logKeeper(file, keepers);
  return false;
}

// Compacts in place and keeps the order; gone needs one entry per manifest. For example, gone
// {false, true, false} keeps entries 0 and 2 and resizes to 2.
void AppDelegate::dropFrom(CaptureSpoolReading& reading, const std::vector<bool>& gone) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < reading.manifests.size(); ++i) {
    if (gone[i]) continue;
    if (kept != i) reading.manifests[kept] = std::move(reading.manifests[i]);
    ++kept;
  }
  reading.manifests.resize(kept);
}

// A failure is only logged; the capture state and the card are left alone.
void AppDelegate::saveManifestFile(const CaptureSpoolManifestFile& file) {
  assertMainThread();
  try {
    CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem).save(file);
  } catch (const std::exception& error) {
    Log::write(std::string("could not persist capture recovery state: ") + error.what());
  }
}

// Makes the manifest the foreground one; the save also refreshes the card.
void AppDelegate::adoptManifest(CaptureSpoolManifest manifest) {
  activeManifest_ = std::move(manifest);
  saveActiveManifest();
}

// The foreground manifest goes through saveActiveManifest, so the state and the card mirror it.
// Any other manifest is written straight to the store with failures only logged, so a background
// flow never changes what the front shows.
bool AppDelegate::saveManifest(const CaptureSpoolManifest& manifest) {
  assertMainThread();
  if (sameManifest(activeManifest_, manifest.manifestId)) {
    activeManifest_ = manifest;
    return saveActiveManifest();
  }
  try {
    CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem).save(manifest);
    return true;
  } catch (const std::exception& error) {
    Log::write(std::string("could not persist capture recovery state: ") + error.what());
    return false;
  }
}

// Answers false when no manifest is in front. The card is refreshed even after a failed save, so
// it matches the in-memory manifest.
bool AppDelegate::saveActiveManifest() {
  assertMainThread();
  if (!activeManifest_) return false;
  bool saved = true;
  try {
    CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem).save(*activeManifest_);
  } catch (const std::exception& error) {
    reportStoreFailure("could not persist capture recovery state: ", kSaveFailureText, error);
    saved = false;
  }
  refreshUploadCardFromActiveManifest();
  return saved;
}

void AppDelegate::refreshUploadCardFromActiveManifest() {
  assertMainThread();
  if (!activeManifest_) return;
  mirrorUpload(*activeManifest_, activePreparation_);
}

// Only queued, uploading, or failed with an audio path are mirrored. Every other state leaves the
// capture state, the card and the panel untouched.
void AppDelegate::mirrorUpload(
    const CaptureSpoolManifest& manifest,
    const std::optional<MeetingUploader::CapturePreparation>& preparation) {
  const bool failedWithAudio = manifest.state == State::failed && manifest.audioFilePath;
  if (manifest.state != State::queued && manifest.state != State::uploading && !failedWithAudio) {
    return;
  }
  const std::int64_t bytes = manifest.audioBytes.value_or(0);
  std::optional<double> progress;
  // For example, 2,000,000 audio bytes with 500,000 uploaded gives 0.25. With no known size,
  // progress is 0 while uploading and absent otherwise.
  if (bytes >= 1) {
    progress = static_cast<double>(manifest.uploadedBytes) / static_cast<double>(bytes);
  } else if (manifest.state == State::uploading) {
    progress = 0.0;
  }
  const std::optional<std::string> message =
      manifest.lastError ? std::optional(manifest.lastError->message) : std::nullopt;
  // manifestForCard matches cards against this same lowercase form.
  const std::string cardID = manifest.manifestId.lowercaseString();

  MacCaptureState next = captureState_;
  // A recording on screen keeps its phase: the status menu's pause and stop belong to it.
  if (!capture_ && !browserMicrophoneRecording_) {
    // The only other state that reaches this point is failed with audio.
    next.phase = manifest.state == State::queued      ? MacCaptureState::Phase::uploadQueued
                 : manifest.state == State::uploading ? MacCaptureState::Phase::uploading
                                                      : MacCaptureState::Phase::failed;
    // Each setCaptureState publishes the state built so far, in this order: the phase, then the
    // upload, then lastError.
    setCaptureState(next);
  }
  next.upload = MacCaptureState::Upload{.manifestID = cardID,
                                        .audioFilePath = manifest.audioFilePath,
                                        .bytes = bytes,
                                        .uploadedBytes = manifest.uploadedBytes,
                                        .attempt = manifest.uploadAttempt,
                                        .lastError = message};
  setCaptureState(next);
  next.lastError = message;
  setCaptureState(std::move(next));

  if (uploadRecapController_) {
    // The title comes from the manifest first, then the prepare answer, then the default.
    std::string title =
        manifest.title.value_or(preparation ? preparation->title : std::string(kDefaultCardTitle));
    uploadRecapController_->update(MacUploadCardSnapshot{
        .id = cardID,
        .title = std::move(title),
        .durationSeconds = manifest.durationSeconds,
        .phase = manifest.state == State::queued      ? MacUploadPhase::queued
                 : manifest.state == State::uploading ? MacUploadPhase::uploading
                                                      : MacUploadPhase::failed,
        .progress = progress,
        .localFilePath = localCopyShown(manifest),
        .retryAvailable = failedWithAudio});
  }
  if (!uploadRecapPanel_) return;
  // The panel is shown only for a failure that can be retried. It is centred only when it is not
  // already visible, so an open panel keeps its place.
  if (!failedWithAudio) {
    uploadRecapPanel_->orderOut();
  } else if (!uploadRecapPanel_->isVisible()) {
    uploadRecapPanel_->center();
    uploadRecapPanel_->orderFront();
  }
}

// Any exception from the folder also answers nothing.
std::optional<std::string> AppDelegate::localCopyShown(const CaptureSpoolManifest& manifest) {
  if (!manifest.audioFilePath) return std::nullopt;
  // The card promises the local audio and offers to reveal it: only while the spool holds it.
  try {
    if (CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem)
            .checkRecording(*manifest.audioFilePath)
            .url) {
      return manifest.audioFilePath;
    }
  } catch (const std::exception&) {
    // The folder is not available: nothing of it can be promised.
  }
  return std::nullopt;
}

// The in-memory foreground copy is preferred, since the store may hold an older one. A load
// failure is logged and answers nothing.
std::optional<CaptureSpoolManifest> AppDelegate::manifestWithID(const UUID& manifestID) {
  if (sameManifest(activeManifest_, manifestID)) return activeManifest_;
  try {
    return CaptureSpoolManifestStore(captureDirectory(), dependencies_.fileSystem).load(manifestID);
  } catch (const std::exception& error) {
    Log::write(std::string("could not load capture recovery state: ") + error.what());
    return std::nullopt;
  }
}

// saveManifest sends the result to the front or to the store, depending on the manifest.
void AppDelegate::transitionManifest(const UUID& manifestID, CaptureSpoolManifestState state) {
  assertMainThread();
  const std::optional<CaptureSpoolManifest> manifest = manifestWithID(manifestID);
  if (!manifest) return;
  try {
    saveManifest(manifest->transitioning(state, dependencies_.clock->now()));
  } catch (const CaptureSpoolManifestTransitionError&) {
    // A refused move leaves the manifest as it was.
  }
}

// updatedAt and the error's time share the same instant.
void AppDelegate::failManifest(const UUID& manifestID, std::string_view step, std::string message) {
  assertMainThread();
  std::optional<CaptureSpoolManifest> manifest = manifestWithID(manifestID);
  if (!manifest) return;
  const Date now = dependencies_.clock->now();
  markFailed(*manifest, step, std::move(message), now);
  manifest->updatedAt = now;
  saveManifest(*manifest);
}

// Sets the state directly, bypassing the transition checks, so a manifest in any state can become
// failed; the error is always marked retryable.
void AppDelegate::markFailed(CaptureSpoolManifest& manifest, std::string_view step,
                             std::string message, Date at) {
  manifest.state = State::failed;
  manifest.lastError = CaptureSpoolManifestError{.step = std::string(step),
                                                 .code = std::string(kNativeErrorCode),
                                                 .message = std::move(message),
                                                 .at = at,
                                                 .retryable = true};
}

// Works on a copy, which is saved after each step and reaches the front through saveManifest when
// it is the foreground manifest.
void AppDelegate::recordSuccessfulUploadManifest(
    const UUID& manifestID, const std::optional<std::filesystem::path>& audioFile) {
  assertMainThread();
  std::optional<CaptureSpoolManifest> copy = manifestWithID(manifestID);
  if (!copy) return;
  if (audioFile) {
    copy->audioFilePath = audioFile->string();
    try {
      // Both sizes are set from the file, so the card's progress reads 1.0.
      const FileAttributes attributes = dependencies_.fileSystem->attributesOfItem(*audioFile);
      copy->audioBytes = static_cast<std::int64_t>(attributes.size);
      copy->uploadedBytes = static_cast<std::int64_t>(attributes.size);
    } catch (const std::exception&) {
      // An unreadable size keeps the sizes the manifest had.
    }
  }
  for (const State step : stepsToComplete(copy->state)) {
    try {
      // Each move takes a fresh time, and the save after it leaves the store at the last state
      // reached.
      copy = copy->transitioning(step, dependencies_.clock->now());
    } catch (const CaptureSpoolManifestTransitionError& refusal) {
      // failManifest reloads the manifest by id, which holds the last saved step, and records the
      // refusal against kCompleteStep.
      failManifest(manifestID, kCompleteStep, refusal.description());
      return;
    }
    saveManifest(*copy);
  }
  // Also set when the list was empty, so an already complete manifest gets a new clean-up time.
  copy->cleanupAfter = dependencies_.clock->now().addingTimeInterval(kCompletedCleanupDelaySeconds);
  saveManifest(*copy);
}

// The foreground manifest is checked first; after it, only a stored file that stands can answer. A
// failed read answers nothing.
std::optional<CaptureSpoolManifest> AppDelegate::manifestForCard(const std::string& cardID) {
  assertMainThread();
  if (activeManifest_ && activeManifest_->manifestId.lowercaseString() == cardID) {
    return activeManifest_;
  }
  const std::optional<CaptureSpoolReading> reading = readSpool();
  if (!reading) return std::nullopt;
  // The file that stands for the capture: a stale copy of it never answers for it.
  const CaptureSpoolKeepers keepers(*reading);
  for (const CaptureSpoolManifestFile& file : reading->manifests) {
    if (file.manifest.manifestId.lowercaseString() != cardID) continue;
    if (keepers.standing(file) == CaptureSpoolKeepers::Standing::stands) return file.manifest;
  }
  return std::nullopt;
}

// Until this is called, mirrorUpload updates the capture state but no card or panel.
void AppDelegate::attachUploadCard(std::shared_ptr<UploadRecapCardController> controller,
                                   std::shared_ptr<appkit::NSPanel> panel) {
  uploadRecapController_ = std::move(controller);
  uploadRecapPanel_ = std::move(panel);
}

}  // namespace quorvane
