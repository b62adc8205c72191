/*
 * Uploads a finished recording and starts its transcription. upload reads the user id from the
 * access token and checks the file size against the smaller of the prepared and the server limit.
 * Unless the meeting was prepared, it inserts the meeting row, then stores the WAV object with
 * retries and patches the row with the audio's path, size and duration. It then calls
 * onAudioStored and starts transcription with retries. On failure, undo removes the object, and
 * also the row when this call made it, before the first error is rethrown. Every request reads the
 * shared config, accessToken and session; the waits between retries go through clock.
 */
#include "QuorvaneApp/Service/MeetingUploader.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URLError.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "QuorvaneApp/Service/ResponseText.hpp"
#include "QuorvaneCaptureCore/CaptureManifest.hpp"

namespace quorvane {
namespace {

using UploadError = MeetingUploader::UploadError;

// Object uploads get 1800 s (30 minutes) instead of 60 s, because one request carries the whole
// recording.
constexpr double kRequestTimeoutSeconds = 60;
constexpr double kObjectUploadTimeoutSeconds = 1800;
// One wait per retry, so a step runs at most four times and waits 1 + 3 + 7 = 11 s between
// attempts at most.
constexpr std::array<double, 3> kRetryWaitsSeconds{1, 3, 7};

// Step names that open UploadError::http descriptions, as in "upload the audio failed (HTTP 503):
// …".
constexpr std::string_view kReadTheRecording = "read the recording";
constexpr std::string_view kCreateTheMeeting = "create the meeting";
constexpr std::string_view kUploadTheAudio = "upload the audio";
constexpr std::string_view kSaveTheRecording = "save the recording";
constexpr std::string_view kRemoveTheAudio = "remove the audio";
constexpr std::string_view kCleanUp = "clean up";
constexpr std::string_view kStartTranscription = "start transcription";

struct UploadLimits {
  std::optional<std::int64_t> maxUploadBytes;
};

// A whole number that fits a signed 64-bit integer, or nothing: 1e300 or "5" are no limit.
void decodeJSON(const JSONObjectReader& in, UploadLimits& value) {
  // A missing key leaves this empty, and maxUploadBytes then falls back to
  // kDefaultUploadLimitBytes.
  value.maxUploadBytes = in.optional<std::int64_t>("maxUploadBytes");
}

struct TokenClaims {
  std::string sub;
};

void decodeJSON(const JSONObjectReader& in, TokenClaims& value) {
  // A payload without a string "sub" throws JSONCodingError, which userID turns into nullopt.
  value.sub = in.required<std::string>("sub");
}

// The whole seconds recorded on the row, halves away from zero. A duration with no such number (not
// finite, or beyond 64 bits) is recorded as 0: it is only a description of the audio, which is
// safe.
std::int64_t wholeSeconds(double durationSeconds) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The cast below is only reached for a finite value under 2^63 after rounding, where it is
  // defined; 12.5 gives 13 and -12.5 gives -13.
  if (std::isfinite(durationSeconds) && durationSeconds >= -kLimit && durationSeconds < kLimit) {
    const double rounded = std::round(durationSeconds);
    if (rounded < kLimit) return static_cast<std::int64_t>(rounded);
  }
  Log::write("recording duration " + std::to_string(durationSeconds) +
             " s has no whole number of seconds; "
             "recorded as 0");
  return 0;
}

// Rethrows the stored failure to look at its type: network losses count as transient, and so do
// HTTP timeouts, throttling and server errors.
bool isTransient(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const URLError& error) {
    switch (error.code()) {
      case URLError::Code::networkConnectionLost:
      case URLError::Code::notConnectedToInternet:
      case URLError::Code::timedOut:
      case URLError::Code::cannotConnectToHost:
      case URLError::Code::cannotFindHost:
      case URLError::Code::dnsLookupFailed:
        return true;
      default:
        return false;
    }
  } catch (const UploadError& error) {
    // Status 0 (no HTTP response, or an invalid storage path) is not in the list, so those
    // failures are never retried.
    if (error.kind() != UploadError::Kind::http) return false;
    const int status = error.status();
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
  } catch (const std::exception&) {
    return false;  // any other failure is final at once
  }
}

void checkedResponse(std::string_view label, const URLSession::Result& result) {
  if (!result.response) throw UploadError::http(std::string(label), 0, "no HTTP response");
  const int status = result.response->statusCode;
  // Any 2xx answer passes, 204 included; anything else throws with the status and the start of the
  // body.
  if (status >= 200 && status <= 299) return;
  throw UploadError::http(std::string(label), status, ResponseText::errorPrefix(result.data));
}

// The database's answer to a row whose key is taken (a unique violation), as opposed to any other
// conflict, such as a user the row may not name.
bool isDuplicateKey(const URLSession::Result& result) {
  // Both conditions are needed: a 409 without that code in the body stays a failure for
  // checkedResponse.
  return result.response && result.response->statusCode == 409 &&
         ResponseText::errorPrefix(result.data).find("\"23505\"") != std::string::npos;
}

// The object's address. The path is sent segment by segment, each percent-encoded; a "." or ".."
// segment would aim the request at another of the backend's paths once a server or proxy collapses
// it.
URL objectURL(const AppConfig& config, std::string_view path) {
  // Uses <= so that a trailing slash still yields a last, empty segment; for "u/../x" the segments
  // are "u", "..", "x", and the second one throws before any request is built.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") {
      throw UploadError::http(std::string(kUploadTheAudio), 0, "invalid storage path");
    }
    start = end + 1;
  }
  return config.supabaseURL.appendingPathComponent("storage/v1/object/audio/" + std::string(path));
}

URL meetingsURL(const AppConfig& config, std::string_view meetingID) {
  // The id=eq.<id> query is used for both the PATCH and the DELETE of that meeting's row.
  return config.supabaseURL.appendingPathComponent("rest/v1/meetings")
      .withQueryItems(std::array{URLQueryItem{"id", "eq." + std::string(meetingID)}});
}

// Headers common to backend calls: the anon key and the caller's bearer token, plus a JSON content
// type when asked.
URLRequest backendRequest(const MeetingUploader& uploader, URL url, std::string method,
                          bool jsonContent) {
  URLRequest request(std::move(url));
  request.httpMethod = std::move(method);
  request.timeoutInterval = kRequestTimeoutSeconds;
  request.setValue(uploader.config.supabaseAnonKey, "apikey");
  request.setValue("Bearer " + uploader.accessToken, "Authorization");
  if (jsonContent) request.setValue("application/json", "Content-Type");
  return request;
}

}  // namespace

std::string_view rawValue(MeetingUploader::CapturePath path) {
  // Any value other than webTab is written as "native-process"; fromManifest reads "web-tab" back
  // with the same exact spelling.
  return path == MeetingUploader::CapturePath::webTab ? "web-tab" : "native-process";
}

MeetingUploader::CapturePreparation MeetingUploader::CapturePreparation::fromResponse(
    const MacPrepareCaptureResponseData& response) {
  CapturePreparation preparation;
  preparation.meetingID = response.meetingId;
  preparation.title = response.title;
  // Without a key from the service, a fresh lowercase random UUID is used, so two such
  // preparations never share one.
  preparation.idempotencyKey = response.idempotencyKey.value_or(UUID::random().lowercaseString());
  const bool webTab = response.capturePath == MacCapturePath::webTab;
  preparation.capturePath = webTab ? CapturePath::webTab : CapturePath::nativeProcess;
  // When the service says nothing, browser capture is required exactly for the web-tab path.
  preparation.browserCaptureRequired = response.browserCaptureRequired.value_or(webTab);
  preparation.upload = UploadContract{response.upload.storagePath, response.upload.maxUploadBytes,
                                      response.upload.resumableSupported};
  return preparation;
}

std::optional<MeetingUploader::CapturePreparation>
MeetingUploader::CapturePreparation::fromManifest(const CaptureSpoolManifest& manifest) {
  // A manifest without a meeting id or a storage path cannot resume an upload, so nothing is
  // built.
  if (!manifest.meetingId || !manifest.storagePath) return std::nullopt;
  CapturePreparation preparation;
  preparation.meetingID = manifest.meetingId->lowercaseString();
  preparation.title = manifest.title.value_or("Recording");
  preparation.idempotencyKey = manifest.idempotencyKey.lowercaseString();
  const bool webTab = manifest.capturePath == "web-tab";
  preparation.capturePath = webTab ? CapturePath::webTab : CapturePath::nativeProcess;
  preparation.browserCaptureRequired = webTab;
  // kNoLimitBytes here leaves only the server's limit to apply, since upload takes the smaller of
  // the two; resumable uploads are marked off.
  preparation.upload = UploadContract{*manifest.storagePath, kNoLimitBytes, false};
  return preparation;
}

// Splits the token on '.', skipping empty pieces, and base64url-decodes the second piece: "a.b.c"
// reads "b", and "a..b" also reads "b". Returns nullopt if there are fewer than two pieces or if
// the decoding or the JSON fails.
std::optional<std::string> MeetingUploader::userID(std::string_view token) {
  std::vector<std::string_view> segments;
  for (std::size_t start = 0; start < token.size();) {
    const std::size_t end = std::min(token.find('.', start), token.size());
    if (end > start) segments.push_back(token.substr(start, end - start));
    start = end + 1;
  }
  if (segments.size() < 2) return std::nullopt;
  const std::optional<Data> payload = Data::fromBase64URL(segments[1]);
  if (!payload) return std::nullopt;
  try {
    return JSONDecoder().decode<TokenClaims>(payload->view()).sub;
  } catch (const JSONCodingError&) {
    return std::nullopt;
  }
}

Task<MeetingUploader::Result> MeetingUploader::upload(
    std::filesystem::path fileURL, std::string title, double durationSeconds,
    std::optional<CapturePreparation> prepared, std::optional<std::string> ownMeetingID) const {
  const std::optional<std::string> user = userID(accessToken);
  // A token without a readable user fails before any file or network work.
  if (!user) throw UploadError::badToken();

  const std::uintmax_t fileSize =
      std::filesystem::file_size(fileURL);  // throws the platform's error
  // After this check the size fits a signed 64-bit integer for the comparisons and the row.
  if (fileSize > static_cast<std::uintmax_t>(kNoLimitBytes)) {
    throw UploadError::http(std::string(kReadTheRecording), 0, "could not determine file size");
  }
  const auto size = static_cast<std::int64_t>(fileSize);

  const std::int64_t serverLimit = co_await maxUploadBytes();
  // Example: a 500 MB prepared limit and a 200 MB server limit give 200 MB, so a 300 MB file
  // throws tooLarge(300000000, 200000000).
  const std::int64_t limit =
      prepared ? std::min(prepared->upload.maxUploadBytes, serverLimit) : serverLimit;
  if (size > limit) throw UploadError::tooLarge(size, limit);

  std::string meetingID;
  // A prepared meeting's row belongs to the service, so only a row inserted here is deleted on
  // failure.
  const bool createdRow = !prepared;
  if (prepared) {
    meetingID = prepared->meetingID;
  } else {
    // Reusing the caller's ownMeetingID lets a repeated upload land on the same row; insertMeeting
    // accepts a duplicate key.
    meetingID = ownMeetingID.value_or(UUID::random().lowercaseString());
    co_await insertMeeting(meetingID, *user, title);
  }

  // The default path is "<user>/<meeting>.wav", and the suffix is added when missing: "u/m"
  // becomes "u/m.wav".
  std::string path = prepared ? prepared->upload.storagePath : *user + "/" + meetingID + ".wav";
  if (!path.ends_with(".wav")) path += ".wav";

  // Steps are named before they are awaited: GCC 12 destroys a temporary closure inside a co_await
  // expression twice.
  std::function<Task<void>()> put = [this, path, fileURL] { return putObject(path, fileURL); };
  std::function<Task<void>()> removeRow = [this, meetingID] { return deleteMeeting(meetingID); };
  std::function<Task<void>()> removeObject = [this, path] { return deleteObject(path); };

  std::exception_ptr failure;
  try {
    co_await withRetries(put);
  } catch (...) {
    failure = std::current_exception();  // undone below: no co_await inside a handler
  }
  if (failure) {
    // The object upload failed after its retries, so only the row made here needs removing before
    // the original error is rethrown.
    if (createdRow) co_await undo(removeRow);
    std::rethrow_exception(failure);
  }

  try {
    // The row update is not retried; if it fails, the stored object goes first, then the row made
    // here.
    co_await patchMeeting(meetingID, path, size, durationSeconds);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await undo(removeObject);
    if (createdRow) co_await undo(removeRow);
    std::rethrow_exception(failure);
  }

  Result result{std::move(meetingID), size};
  // Called before transcription starts, so the caller learns the audio is stored even if the next
  // step throws transcriptionStartPending.
  if (onAudioStored) onAudioStored(result);
  co_await startTranscription(result.meetingID, "could not start transcription for ");
  co_return result;
}

// Same retrying start as after an upload, used for a meeting whose audio is already stored; only
// the log line differs.
Task<void> MeetingUploader::resumeTranscription(std::string meetingID) const {
  co_await startTranscription(std::move(meetingID), "could not resume transcription for ");
}

Task<void> MeetingUploader::startTranscription(std::string meetingID,
                                               std::string_view failureLine) const {
  std::function<Task<void>()> kickOff = [this, meetingID] {
    return kickOffTranscription(meetingID);
  };
  std::exception_ptr failure;
  try {
    co_await withRetries(kickOff);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // The audio and the row stay: the caller starts transcription again later.
  Log::write(std::string(failureLine) + meetingID + ": " + describeException(failure));
  // The meeting id travels in the error so the caller can later pass it to resumeTranscription.
  throw UploadError::transcriptionStartPending(std::move(meetingID));
}

Task<void> MeetingUploader::withRetries(std::function<Task<void>()> attempt) const {
  for (std::size_t retries = 0;; ++retries) {
    std::exception_ptr failure;
    try {
      co_await attempt();
      co_return;
    } catch (...) {
      failure = std::current_exception();  // judged below, after the handler
    }
    // A final failure is rethrown at once; a transient one is retried until all three waits are
    // used, and the fourth failure is rethrown.
    if (retries == kRetryWaitsSeconds.size() || !isTransient(failure))
      std::rethrow_exception(failure);
    // Waits through the clock member rather than directly, before the next attempt.
    co_await clock->sleep(kRetryWaitsSeconds[retries]);
  }
}

Task<void> MeetingUploader::undo(std::function<Task<void>()> step) const {
  // Only std::exception failures are logged and swallowed here.
  try {
    co_await step();
  } catch (const std::exception& error) {
    // An undo that fails must not hide the failure being reported; the log keeps it.
    Log::write(std::string("could not undo part of a failed upload: ") + error.what());
  }
}

Task<std::int64_t> MeetingUploader::maxUploadBytes() const {
  // A plain GET on the web application with the bearer token only, not the backend's anon key.
  URLRequest request(config.webURL.appendingPathComponent("api/limits"));
  request.timeoutInterval = kRequestTimeoutSeconds;
  request.setValue("Bearer " + accessToken, "Authorization");
  std::optional<URLSession::Result> answer;
  try {
    answer = co_await session->data(std::move(request));
  } catch (const URLError&) {
    // An unreachable limit route gives the default instead of failing the upload.
    co_return kDefaultUploadLimitBytes;  // the limit never fails the upload
  }
  try {
    // The status is not examined: any answer naming a limit sets it.
    co_return JSONDecoder()
        .decode<UploadLimits>(answer->data)
        .maxUploadBytes.value_or(kDefaultUploadLimitBytes);
  } catch (const JSONCodingError&) {
    co_return kDefaultUploadLimitBytes;
  }
}

Task<void> MeetingUploader::insertMeeting(std::string id, std::string userID,
                                          std::string title) const {
  URLRequest request = backendRequest(
      *this, config.supabaseURL.appendingPathComponent("rest/v1/meetings"), "POST", true);
  // The row starts with status "uploaded" under the caller's user id.
  request.httpBody =
      nlohmann::json{{"id", id}, {"user_id", userID}, {"title", title}, {"status", "uploaded"}}
          .dump();
  const URLSession::Result answer = co_await session->data(std::move(request));
  // The meeting is there already: an earlier attempt made it under the id the caller kept.
  if (isDuplicateKey(answer)) co_return;
  checkedResponse(kCreateTheMeeting, answer);
}

// Sends the file at fileURL through the session's upload call, with the longer object timeout.
Task<void> MeetingUploader::putObject(std::string path, std::filesystem::path fileURL) const {
  URLRequest request(objectURL(config, path));
  request.httpMethod = "POST";
  request.timeoutInterval = kObjectUploadTimeoutSeconds;
  request.setValue(config.supabaseAnonKey, "apikey");
  request.setValue("Bearer " + accessToken, "Authorization");
  request.setValue("audio/wav", "Content-Type");
  request.setValue("true", "x-upsert");
  checkedResponse(kUploadTheAudio,
                  co_await session->upload(std::move(request), std::move(fileURL)));
}

Task<void> MeetingUploader::patchMeeting(std::string id, std::string path, std::int64_t bytes,
                                         double durationSeconds) const {
  URLRequest request = backendRequest(*this, meetingsURL(config, id), "PATCH", true);
  // A JSON null for "error" clears any earlier error on the row, and the duration is stored as
  // whole seconds.
  request.httpBody = nlohmann::json{
      {"audio_path", path},
      {"audio_bytes", bytes},
      {"duration_seconds", wholeSeconds(durationSeconds)},
      {"status", "uploaded"},
      {"error", nullptr}}.dump();
  checkedResponse(kSaveTheRecording, co_await session->data(std::move(request)));
}

Task<void> MeetingUploader::deleteObject(std::string path) const {
  URLRequest request = backendRequest(*this, objectURL(config, path), "DELETE", false);
  checkedResponse(kRemoveTheAudio, co_await session->data(std::move(request)));
}

Task<void> MeetingUploader::deleteMeeting(std::string id) const {
  // Sends a JSON content type although the request has no body.
  URLRequest request = backendRequest(*this, meetingsURL(config, id), "DELETE", true);
  checkedResponse(kCleanUp, co_await session->data(std::move(request)));
}

Task<void> MeetingUploader::kickOffTranscription(std::string meetingID) const {
  URLRequest request(config.webURL.appendingPathComponent("api/transcribe"));
  request.httpMethod = "POST";
  request.timeoutInterval = kRequestTimeoutSeconds;
  request.setValue("application/json", "Content-Type");
  request.setValue("Bearer " + accessToken, "Authorization");
  request.httpBody = nlohmann::json{{"meetingId", meetingID}}.dump();
  const URLSession::Result answer = co_await session->data(std::move(request));
  // Transcription already under way counts as started.
  if (answer.response && answer.response->statusCode == 409 &&
      ResponseText::errorPrefix(answer.data).find("conflict") != std::string::npos) {
    co_return;
  }
  checkedResponse(kStartTranscription, answer);
}

// Example: http("upload the audio", 503, "busy") is described as "upload the audio failed (HTTP
// 503): busy".
UploadError UploadError::http(std::string label, int status, std::string body) {
  UploadError error(Kind::http);
  error.description_ = label + " failed (HTTP " + std::to_string(status) + "): " + body;
  error.label_ = std::move(label);
  error.status_ = status;
  error.body_ = std::move(body);
  return error;
}

UploadError UploadError::tooLarge(std::int64_t bytes, std::int64_t limit) {
  UploadError error(Kind::tooLarge);
  error.bytes_ = bytes;
  error.limit_ = limit;
  // Whole megabytes by integer division, so 1999999 bytes shows as 1 MB and a limit under 1000000
  // bytes shows as 0 MB.
  error.description_ = "That recording is " + std::to_string(bytes / 1000000) + " MB, over the " +
                       std::to_string(limit / 1000000) + " MB limit.";
  return error;
}

// Carries the meeting id so the stored audio can still get its transcription started later.
UploadError UploadError::transcriptionStartPending(std::string meetingID) {
  UploadError error(Kind::transcriptionStartPending);
  error.meetingID_ = std::move(meetingID);
  error.description_ = "The recording uploaded, but transcription has not started yet.";
  return error;
}

// Raised only when userID finds no subject in the access token.
UploadError UploadError::badToken() {
  UploadError error(Kind::badToken);
  error.description_ = "The session token could not be read.";
  return error;
}

}  // namespace quorvane
