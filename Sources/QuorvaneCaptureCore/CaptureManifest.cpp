/*
 * Defines the lifecycle of a capture spool manifest: the twelve states, their stored words, and
 * which state may follow which, kept as one bitmask of allowed targets per state. transitioning is
 * the checked way to move a manifest. It validates the move against that table, returns an updated
 * copy, and throws a transition error otherwise. reusableFailedPrePrepareIntent picks a failed
 * manifest that never got past preparation and matches a new capture's path, sources, identity and
 * recovery window, preferring the active one. The encodeJSON and decodeJSON pairs store and
 * restore every field under fixed key names, which must stay the same in both directions.
 */
#include "QuorvaneCaptureCore/CaptureManifest.hpp"

#include <cstddef>
#include <utility>

#include "Platform/Foundation/JSONCoding.hpp"
#include "Platform/Foundation/RawValue.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

// The table is indexed by the enumeration's value, so its order must follow the enumeration
// exactly. rawValue and the transition error's text both read it.
constexpr std::array<std::string_view, 12> kStateWords = {"prepared",
                                                          "recording",
                                                          "finalizing",
                                                          "queued",
                                                          "uploading",
                                                          "uploaded",
                                                          "transcribeRequested",
                                                          "transcribing",
                                                          "reconcilePending",
                                                          "complete",
                                                          "failed",
                                                          "discarded"};

// One bit per state; state number 3 (queued) gives 0b1000. Twelve states fit in an unsigned.
constexpr unsigned bit(State state) { return 1u << static_cast<unsigned>(state); }

template <class... States>
constexpr unsigned targets(States... states) {
  // A fold over the states with an empty pack gives 0, meaning no targets; complete and discarded
  // use this.
  return (0u | ... | bit(states));
}

// The allowed targets of each state besides itself, in the order of the enumeration.
constexpr std::array<unsigned, 12> kAllowedTargets = {
    targets(State::recording, State::queued, State::failed, State::discarded),    // prepared
    targets(State::finalizing, State::failed),                                    // recording
    targets(State::queued, State::failed),                                        // finalizing
    targets(State::uploading, State::failed, State::discarded),                   // queued
    targets(State::queued, State::uploaded, State::failed),                       // uploading
    targets(State::transcribeRequested, State::reconcilePending, State::failed),  // uploaded
    targets(State::transcribing, State::reconcilePending, State::complete,
            State::failed),                                            // transcribeRequested
    targets(State::reconcilePending, State::complete, State::failed),  // transcribing
    targets(State::transcribeRequested, State::transcribing, State::complete,
            State::failed),  // reconcilePending
    targets(),               // complete
    targets(State::prepared, State::queued, State::uploading, State::transcribeRequested,
            State::reconcilePending, State::discarded),  // failed
    targets(),                                           // discarded
};

// True only while every field set by storing, uploading or transcription is still empty or zero.
// Any one of them set means the capture got past preparation.
bool neverGotPastPrepare(const CaptureSpoolManifest& m) {
  return !m.storagePath && !m.audioFilePath && m.uploadAttempt == 0 && m.uploadedBytes == 0 &&
         !m.transcriptionRequestId && !m.transcriptionId && !m.transcriptionRequestedAt;
}

// The identity is decided by what the new capture knows: its meeting, else its calendar event, else
// nothing on either side.
bool sameCaptureIdentity(const CaptureSpoolManifest& m, const CapturePrepareRetryContext& context) {
  // When the new capture has a meeting, only the meeting id decides, and calendar fields are
  // ignored.
  if (context.meetingId) return m.meetingId == context.meetingId;
  // A calendar event needs both ids. The series key must match too, where two absent keys count as
  // equal.
  if (context.calendarId && context.eventId) {
    return m.calendarId == context.calendarId && m.eventId == context.eventId &&
           m.seriesKey == context.seriesKey;
  }
  // Otherwise neither side may carry any calendar id, event id or series key. A context with only
  // one of calendar or event id therefore matches no manifest.
  return !context.calendarId && !context.eventId && !context.seriesKey && !m.calendarId &&
         !m.eventId && !m.seriesKey;
}

// Later updatedAt first, then later createdAt.
bool changedLater(const CaptureSpoolManifest& a, const CaptureSpoolManifest& b) {
  // Ties on updatedAt fall to createdAt; full ties answer false.
  if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
  return a.createdAt > b.createdAt;
}

}  // namespace

// The state must be a valid enumerator; the value indexes the word table directly.
std::string_view rawValue(CaptureSpoolManifestState state) {
  return kStateWords[static_cast<std::size_t>(state)];
}

std::optional<CaptureSpoolManifestState> captureSpoolManifestStateFromRaw(std::string_view raw) {
  // Maps a stored word back to its state; decodeJSON reads the state field through this.
  return caseWithRawValue(kAllCaptureSpoolManifestStates, raw);
}

bool canRemoveAutomatically(CaptureSpoolManifestState state) {
  // These are the two states with no allowed targets, so a manifest found in either can no longer
  // change.
  return state == State::complete || state == State::discarded;
}

// Moving from complete to queued, for example, gives the text "Invalid capture manifest transition
// from complete to queued."
CaptureSpoolManifestTransitionError::CaptureSpoolManifestTransitionError(State from, State to)
    : from_(from),
      to_(to),
      description_("Invalid capture manifest transition from " + std::string(rawValue(from)) +
                   " to " + std::string(rawValue(to)) + ".") {}

CaptureSpoolManifestTransitionError CaptureSpoolManifestTransitionError::invalid(State from,
                                                                                 State to) {
  return CaptureSpoolManifestTransitionError(from, to);
}

// An absent updatedAt takes createdAt, so a fresh manifest always has a change time for
// changedLater and the recovery window.
CaptureSpoolManifest::CaptureSpoolManifest(
    std::int64_t manifestVersion, UUID manifestId, UUID idempotencyKey, std::int64_t bridgeVersion,
    Date createdAt, std::optional<Date> updatedAt, State state, std::optional<UUID> meetingId,
    std::optional<UUID> userId, std::optional<std::string> calendarId,
    std::optional<std::string> eventId, std::optional<std::string> seriesKey,
    std::optional<std::string> title, std::optional<std::string> capturePath,
    CaptureSourceSet requestedSources, CaptureActualSources actualSources,
    std::optional<CaptureSourceHealthSnapshot> sourceHealthLast,
    std::optional<std::string> audioFilePath, std::optional<std::int64_t> audioBytes,
    std::optional<double> durationSeconds, std::optional<std::string> sha256,
    std::optional<std::string> storagePath, std::int64_t uploadAttempt, std::int64_t uploadedBytes,
    std::optional<std::string> resumableSessionUrl, std::optional<UUID> transcriptionRequestId,
    std::optional<std::string> transcriptionId, std::optional<Date> transcriptionRequestedAt,
    std::optional<CaptureSpoolManifestError> lastError, std::optional<Date> cleanupAfter)
    : manifestVersion(manifestVersion),
      manifestId(manifestId),
      idempotencyKey(idempotencyKey),
      bridgeVersion(bridgeVersion),
      createdAt(createdAt),
      updatedAt(updatedAt.value_or(createdAt)),
      state(state),
      meetingId(meetingId),
      userId(userId),
      calendarId(std::move(calendarId)),
      eventId(std::move(eventId)),
      seriesKey(std::move(seriesKey)),
      title(std::move(title)),
      capturePath(std::move(capturePath)),
      requestedSources(requestedSources),
      actualSources(std::move(actualSources)),
      sourceHealthLast(std::move(sourceHealthLast)),
      audioFilePath(std::move(audioFilePath)),
      audioBytes(audioBytes),
      durationSeconds(durationSeconds),
      sha256(std::move(sha256)),
      storagePath(std::move(storagePath)),
      uploadAttempt(uploadAttempt),
      uploadedBytes(uploadedBytes),
      resumableSessionUrl(std::move(resumableSessionUrl)),
      transcriptionRequestId(transcriptionRequestId),
      transcriptionId(std::move(transcriptionId)),
      transcriptionRequestedAt(transcriptionRequestedAt),
      lastError(std::move(lastError)),
      cleanupAfter(cleanupAfter) {}

bool CaptureSpoolManifest::canTransition(State from, State to) {
  // Staying in the same state is always allowed, even for complete. Otherwise the target's bit
  // must be set in the row of the source state. For example, uploading may go back to queued, but
  // uploading to prepared throws in transitioning.
  return from == to || (kAllowedTargets[static_cast<std::size_t>(from)] & bit(to)) != 0;
}

// The manifest itself is never changed. An invalid move throws before anything is copied; a valid
// one returns a copy with the new state and change time.
CaptureSpoolManifest CaptureSpoolManifest::transitioning(State to, Date at) const {
  if (!canTransition(state, to)) throw CaptureSpoolManifestTransitionError::invalid(state, to);
  CaptureSpoolManifest next = *this;
  next.state = to;
  next.updatedAt = at;
  // The error stays only on the way into failed, so that the failed manifest says why.
  if (to != State::failed) next.lastError.reset();
  return next;
}

bool CaptureSpoolManifest::isCleanupEligible(Date at) const {
  // A manifest without cleanupAfter is never eligible. Otherwise it is eligible in complete or
  // discarded once cleanupAfter is at or before the given time.
  return canRemoveAutomatically(state) && cleanupAfter && *cleanupAfter <= at;
}

bool CaptureSpoolManifest::isReusableFailedPrePrepareIntent(
    const CapturePrepareRetryContext& context) const {
  // The recovery window is inclusive: with a window of 600 seconds, updatedAt must be no earlier
  // than now minus 600 seconds. Capture path and requested sources must equal the new capture's,
  // and a manifest without a capture path never qualifies.
  return state == State::failed && neverGotPastPrepare(*this) && capturePath &&
         *capturePath == context.capturePath && requestedSources == context.requestedSources &&
         updatedAt >= context.now.addingTimeInterval(-context.recoveryWindow) &&
         sameCaptureIdentity(*this, context);
}

std::optional<CaptureSpoolManifest> CaptureSpoolManifest::reusableFailedPrePrepareIntent(
    const std::optional<CaptureSpoolManifest>& active,
    std::span<const CaptureSpoolManifest> manifests, const CapturePrepareRetryContext& context) {
  // The active manifest wins whenever it qualifies, whatever the list holds.
  if (active && active->isReusableFailedPrePrepareIntent(context)) return active;
  const CaptureSpoolManifest* chosen = nullptr;
  for (const CaptureSpoolManifest& manifest : manifests) {
    if (!manifest.isReusableFailedPrePrepareIntent(context)) continue;
    // Strictly later only: among equals the one earlier in the list stays chosen.
    if (chosen == nullptr || changedLater(manifest, *chosen)) chosen = &manifest;
  }
  if (chosen == nullptr) return std::nullopt;
  // The result is a copy; the caller's list is not touched.
  return *chosen;
}

void encodeJSON(JSONObjectWriter& out, const CaptureSourceSet& value) {
  out.set("microphone", value.microphone);
  out.set("systemAudio", value.systemAudio);
}

// Both flags are required keys when reading.
void decodeJSON(const JSONObjectReader& in, CaptureSourceSet& value) {
  value.microphone = in.required<bool>("microphone");
  value.systemAudio = in.required<bool>("systemAudio");
}

void encodeJSON(JSONObjectWriter& out, const CaptureActualSources& value) {
  out.set("microphone", value.microphone);
  out.set("systemAudio", value.systemAudio);
  out.set("browserTab", value.browserTab);
}

// The three sources are required strings and are stored as given, without checking their values.
void decodeJSON(const JSONObjectReader& in, CaptureActualSources& value) {
  value.microphone = in.required<std::string>("microphone");
  value.systemAudio = in.required<std::string>("systemAudio");
  value.browserTab = in.required<std::string>("browserTab");
}

void encodeJSON(JSONObjectWriter& out, const CaptureSourceHealthSnapshot& value) {
  out.set("microphoneLastSampleAt", value.microphoneLastSampleAt);
  out.set("systemAudioLastSampleAt", value.systemAudioLastSampleAt);
  out.set("microphoneErrorCode", value.microphoneErrorCode);
  out.set("systemAudioErrorCode", value.systemAudioErrorCode);
}

// Every health field is optional, so a snapshot written with none of them set reads back empty.
void decodeJSON(const JSONObjectReader& in, CaptureSourceHealthSnapshot& value) {
  value.microphoneLastSampleAt = in.optional<Date>("microphoneLastSampleAt");
  value.systemAudioLastSampleAt = in.optional<Date>("systemAudioLastSampleAt");
  value.microphoneErrorCode = in.optional<std::string>("microphoneErrorCode");
  value.systemAudioErrorCode = in.optional<std::string>("systemAudioErrorCode");
}

void encodeJSON(JSONObjectWriter& out, const CaptureSpoolManifestError& value) {
  out.set("step", value.step);
  out.set("code", value.code);
  out.set("message", value.message);
  out.set("at", value.at);
  out.set("retryable", value.retryable);
}

// Every field of a stored error is required.
void decodeJSON(const JSONObjectReader& in, CaptureSpoolManifestError& value) {
  value.step = in.required<std::string>("step");
  value.code = in.required<std::string>("code");
  value.message = in.required<std::string>("message");
  value.at = in.required<Date>("at");
  value.retryable = in.required<bool>("retryable");
}

// Every member is written, including optional ones and the nested source and error objects, under
// the same keys that decodeJSON reads.
void encodeJSON(JSONObjectWriter& out, const CaptureSpoolManifest& value) {
  out.set("manifestVersion", value.manifestVersion);
  out.set("manifestId", value.manifestId);
  out.set("idempotencyKey", value.idempotencyKey);
  out.set("bridgeVersion", value.bridgeVersion);
  out.set("createdAt", value.createdAt);
  out.set("updatedAt", value.updatedAt);
  out.set("state", value.state);
  out.set("meetingId", value.meetingId);
  out.set("userId", value.userId);
  out.set("calendarId", value.calendarId);
  out.set("eventId", value.eventId);
  out.set("seriesKey", value.seriesKey);
  out.set("title", value.title);
  out.set("capturePath", value.capturePath);
  out.set("requestedSources", value.requestedSources);
  out.set("actualSources", value.actualSources);
  out.set("sourceHealthLast", value.sourceHealthLast);
  out.set("audioFilePath", value.audioFilePath);
  out.set("audioBytes", value.audioBytes);
  out.set("durationSeconds", value.durationSeconds);
  out.set("sha256", value.sha256);
  out.set("storagePath", value.storagePath);
  out.set("uploadAttempt", value.uploadAttempt);
  out.set("uploadedBytes", value.uploadedBytes);
  out.set("resumableSessionUrl", value.resumableSessionUrl);
  out.set("transcriptionRequestId", value.transcriptionRequestId);
  out.set("transcriptionId", value.transcriptionId);
  out.set("transcriptionRequestedAt", value.transcriptionRequestedAt);
  out.set("lastError", value.lastError);
  out.set("cleanupAfter", value.cleanupAfter);
}

// Unlike the constructor, decoding requires updatedAt, so a stored manifest without it is not read
// back with createdAt in its place.
void decodeJSON(const JSONObjectReader& in, CaptureSpoolManifest& value) {
  value.manifestVersion = in.required<std::int64_t>("manifestVersion");
  value.manifestId = in.required<UUID>("manifestId");
  value.idempotencyKey = in.required<UUID>("idempotencyKey");
  value.bridgeVersion = in.required<std::int64_t>("bridgeVersion");
  value.createdAt = in.required<Date>("createdAt");
  value.updatedAt = in.required<Date>("updatedAt");
  // The state is stored as its word and read back through captureSpoolManifestStateFromRaw.
  value.state = in.required("state", captureSpoolManifestStateFromRaw);
  value.meetingId = in.optional<UUID>("meetingId");
  value.userId = in.optional<UUID>("userId");
  value.calendarId = in.optional<std::string>("calendarId");
  value.eventId = in.optional<std::string>("eventId");
  value.seriesKey = in.optional<std::string>("seriesKey");
  value.title = in.optional<std::string>("title");
  value.capturePath = in.optional<std::string>("capturePath");
  value.requestedSources = in.required<CaptureSourceSet>("requestedSources");
  value.actualSources = in.required<CaptureActualSources>("actualSources");
  value.sourceHealthLast = in.optional<CaptureSourceHealthSnapshot>("sourceHealthLast");
  value.audioFilePath = in.optional<std::string>("audioFilePath");
  value.audioBytes = in.optional<std::int64_t>("audioBytes");
  value.durationSeconds = in.optional<double>("durationSeconds");
  value.sha256 = in.optional<std::string>("sha256");
  value.storagePath = in.optional<std::string>("storagePath");
  // The upload counters are required and have no default when read; neverGotPastPrepare depends on
  // both.
  value.uploadAttempt = in.required<std::int64_t>("uploadAttempt");
  value.uploadedBytes = in.required<std::int64_t>("uploadedBytes");
  value.resumableSessionUrl = in.optional<std::string>("resumableSessionUrl");
  value.transcriptionRequestId = in.optional<UUID>("transcriptionRequestId");
  value.transcriptionId = in.optional<std::string>("transcriptionId");
  value.transcriptionRequestedAt = in.optional<Date>("transcriptionRequestedAt");
  value.lastError = in.optional<CaptureSpoolManifestError>("lastError");
  value.cleanupAfter = in.optional<Date>("cleanupAfter");
}

}  // namespace quorvane
