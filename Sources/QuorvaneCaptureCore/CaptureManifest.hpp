// The capture spool manifest: the persisted record of one capture, written before any network call
// and after every change, so that a capture survives a crash or a quit. Here are the record, its
// nested records, its twelve states with the fixed table of moves between them, the clean-up test
// and the rule that picks a failed manifest to reuse when a prepare is tried again.
//
// Plain values and pure functions: any thread, no input or output (the spool store reads and writes
// the files). JSON form: keys are the field names; dates are numbers of seconds since
// 2001-01-01T00:00:00Z; UUIDs upper-case text; absent optionals are left out. The state words and
// key names are stored on disk and are frozen.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace quorvane {

class JSONObjectReader;
class JSONObjectWriter;

enum class CaptureSpoolManifestState {
  prepared,
  recording,
  finalizing,
  queued,
  uploading,
  uploaded,
  transcribeRequested,
  transcribing,
  reconcilePending,
  complete,   // terminal
  failed,     // the recovery state
  discarded,  // terminal
};

inline constexpr std::array<CaptureSpoolManifestState, 12> kAllCaptureSpoolManifestStates = {
    CaptureSpoolManifestState::prepared,
    CaptureSpoolManifestState::recording,
    CaptureSpoolManifestState::finalizing,
    CaptureSpoolManifestState::queued,
    CaptureSpoolManifestState::uploading,
    CaptureSpoolManifestState::uploaded,
    CaptureSpoolManifestState::transcribeRequested,
    CaptureSpoolManifestState::transcribing,
    CaptureSpoolManifestState::reconcilePending,
    CaptureSpoolManifestState::complete,
    CaptureSpoolManifestState::failed,
    CaptureSpoolManifestState::discarded};

// The case name, as stored.
std::string_view rawValue(CaptureSpoolManifestState state);
std::optional<CaptureSpoolManifestState> captureSpoolManifestStateFromRaw(std::string_view raw);
// True for complete and discarded only.
bool canRemoveAutomatically(CaptureSpoolManifestState state);

// The sources asked for.
struct CaptureSourceSet {
  bool microphone = false;
  bool systemAudio = false;

  bool operator==(const CaptureSourceSet&) const = default;
};

// One free-text status word per source; new manifests carry "inactive" three times.
struct CaptureActualSources {
  std::string microphone;
  std::string systemAudio;
  std::string browserTab;

  bool operator==(const CaptureActualSources&) const = default;
};

struct CaptureSourceHealthSnapshot {
  std::optional<Date> microphoneLastSampleAt;
  std::optional<Date> systemAudioLastSampleAt;
  std::optional<std::string> microphoneErrorCode;
  std::optional<std::string> systemAudioErrorCode;

  bool operator==(const CaptureSourceHealthSnapshot&) const = default;
};

// The record of a failed step, kept in `lastError`.
struct CaptureSpoolManifestError {
  std::string step;  // "prepare_capture", "upload_recording", …
  std::string code;
  std::string message;
  Date at;
  bool retryable = false;

  bool operator==(const CaptureSpoolManifestError&) const = default;
};

// A refused move of the state.
class CaptureSpoolManifestTransitionError : public std::exception {
 public:
  static CaptureSpoolManifestTransitionError invalid(CaptureSpoolManifestState from,
                                                     CaptureSpoolManifestState to);

  CaptureSpoolManifestState from() const { return from_; }
  CaptureSpoolManifestState to() const { return to_; }
  // "Invalid capture manifest transition from recording to discarded."
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const CaptureSpoolManifestTransitionError& other) const {
    return from_ == other.from_ && to_ == other.to_;
  }

 private:
  CaptureSpoolManifestTransitionError(CaptureSpoolManifestState from, CaptureSpoolManifestState to);

  CaptureSpoolManifestState from_;
  CaptureSpoolManifestState to_;
  std::string description_;
};

// The capture about to be prepared again, for the reuse rule. Never encoded.
struct CapturePrepareRetryContext {
  std::optional<UUID> meetingId;
  std::optional<std::string> calendarId;
  std::optional<std::string> eventId;
  std::optional<std::string> seriesKey;
  std::string capturePath;  // "native-process" or "web-tab"
  CaptureSourceSet requestedSources;
  Date now;
  double recoveryWindow = 0;  // seconds; the coordinator uses 86400

  bool operator==(const CapturePrepareRetryContext&) const = default;
};

struct CaptureSpoolManifest {
  static constexpr std::int64_t currentVersion = 1;

  CaptureSpoolManifest() = default;
  // Every field in declaration order, stored unchanged, except that an absent updatedAt takes
  // createdAt.
  CaptureSpoolManifest(std::int64_t manifestVersion, UUID manifestId, UUID idempotencyKey,
                       std::int64_t bridgeVersion, Date createdAt, std::optional<Date> updatedAt,
                       CaptureSpoolManifestState state, std::optional<UUID> meetingId,
                       std::optional<UUID> userId, std::optional<std::string> calendarId,
                       std::optional<std::string> eventId, std::optional<std::string> seriesKey,
                       std::optional<std::string> title, std::optional<std::string> capturePath,
                       CaptureSourceSet requestedSources, CaptureActualSources actualSources,
                       std::optional<CaptureSourceHealthSnapshot> sourceHealthLast,
                       std::optional<std::string> audioFilePath,
                       std::optional<std::int64_t> audioBytes,
                       std::optional<double> durationSeconds, std::optional<std::string> sha256,
                       std::optional<std::string> storagePath, std::int64_t uploadAttempt,
                       std::int64_t uploadedBytes, std::optional<std::string> resumableSessionUrl,
                       std::optional<UUID> transcriptionRequestId,
                       std::optional<std::string> transcriptionId,
                       std::optional<Date> transcriptionRequestedAt,
                       std::optional<CaptureSpoolManifestError> lastError,
                       std::optional<Date> cleanupAfter);

  // Whether a manifest in `from` may move to `to`. A move to the same state is always allowed.
  static bool canTransition(CaptureSpoolManifestState from, CaptureSpoolManifestState to);
  // A copy in state `to` with updatedAt = at; lastError is cleared unless `to` is failed. Throws
  // CaptureSpoolManifestTransitionError when the move is refused; this manifest never changes.
  CaptureSpoolManifest transitioning(CaptureSpoolManifestState to, Date at) const;
  // Complete or discarded, with a cleanupAfter that is not later than `at`.
  bool isCleanupEligible(Date at) const;
  // A failed manifest that never got past prepare, on the same path with the same sources, changed
  // within the recovery window and of the same capture identity.
  bool isReusableFailedPrePrepareIntent(const CapturePrepareRetryContext& context) const;
  // `active` when it qualifies; otherwise the qualifying stored manifest changed last (then created
  // last, then first in the list); absent when none qualifies.
  static std::optional<CaptureSpoolManifest> reusableFailedPrePrepareIntent(
      const std::optional<CaptureSpoolManifest>& active,
      std::span<const CaptureSpoolManifest> manifests, const CapturePrepareRetryContext& context);

  // Read as it is, never compared with currentVersion.
  std::int64_t manifestVersion = currentVersion;
  UUID manifestId;      // the file name is its lower-case text
  UUID idempotencyKey;  // sent with the prepare request; kept on reuse
  std::int64_t bridgeVersion = 0;
  Date createdAt;
  Date updatedAt;
  CaptureSpoolManifestState state = CaptureSpoolManifestState::prepared;
  std::optional<UUID> meetingId;
  std::optional<UUID> userId;
  std::optional<std::string> calendarId;
  std::optional<std::string> eventId;
  std::optional<std::string> seriesKey;
  std::optional<std::string> title;
  std::optional<std::string> capturePath;  // "native-process" or "web-tab"
  CaptureSourceSet requestedSources;
  CaptureActualSources actualSources;
  std::optional<CaptureSourceHealthSnapshot> sourceHealthLast;
  std::optional<std::string> audioFilePath;
  std::optional<std::int64_t> audioBytes;
  std::optional<double> durationSeconds;
  // sha256, resumableSessionUrl and the transcription fields are filled by nothing in this client;
  // they belong to the format and survive a load and save unchanged.
  std::optional<std::string> sha256;
  std::optional<std::string> storagePath;  // the recording's object path in the backend's storage
  std::int64_t uploadAttempt = 0;
  std::int64_t uploadedBytes = 0;
  std::optional<std::string> resumableSessionUrl;
  std::optional<UUID> transcriptionRequestId;
  std::optional<std::string> transcriptionId;
  std::optional<Date> transcriptionRequestedAt;
  std::optional<CaptureSpoolManifestError> lastError;  // the last failed step
  std::optional<Date> cleanupAfter;  // earliest time a terminal manifest and its recording may go

  bool operator==(const CaptureSpoolManifest&) const = default;
};

// The JSON form (JSONCoding). Decoding fails as a whole on a missing required key, a wrong JSON
// type, an unparsable UUID or a state word outside the twelve; encoding fails on a non-finite
// number.
void encodeJSON(JSONObjectWriter& out, const CaptureSourceSet& value);
void decodeJSON(const JSONObjectReader& in, CaptureSourceSet& value);
void encodeJSON(JSONObjectWriter& out, const CaptureActualSources& value);
void decodeJSON(const JSONObjectReader& in, CaptureActualSources& value);
void encodeJSON(JSONObjectWriter& out, const CaptureSourceHealthSnapshot& value);
void decodeJSON(const JSONObjectReader& in, CaptureSourceHealthSnapshot& value);
void encodeJSON(JSONObjectWriter& out, const CaptureSpoolManifestError& value);
void decodeJSON(const JSONObjectReader& in, CaptureSpoolManifestError& value);
void encodeJSON(JSONObjectWriter& out, const CaptureSpoolManifest& value);
void decodeJSON(const JSONObjectReader& in, CaptureSpoolManifest& value);

}  // namespace quorvane
