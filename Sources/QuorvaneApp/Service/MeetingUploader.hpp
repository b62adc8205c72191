// Takes one finished recording and makes it a meeting on the service: checks the size limit, stores
// the file below the backend's "storage/v1/object/audio/", records the audio on the meeting's row
// (creating the row first when the capture was never prepared) and asks the web application to
// start transcription. Retries the object upload and the transcription start on transient failures
// (waits of 1, 3 and 7 seconds) and undoes what it created when a later step fails. Never touches
// the local file.
//
// A value built for one upload or one transcription retry with a freshly refreshed access token; it
// keeps no state between calls. Its operations run in the caller's task (the main loop) and suspend
// while the network works or a retry waits; the uploader must outlive the awaited call.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/URLSession.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"

namespace quorvane {

struct CaptureSpoolManifest;

struct MeetingUploader {
  class UploadError;

  enum class CapturePath { nativeProcess, webTab };

  struct UploadContract {
    std::string storagePath;  // below "storage/v1/object/audio/"
    std::int64_t maxUploadBytes = 0;
    bool resumableSupported = false;  // carried, not used: the file goes up in one request
    bool operator==(const UploadContract&) const = default;
  };

  // What the uploader needs to know of a capture the server prepared.
  struct CapturePreparation {
    std::string meetingID;
    std::string title;
    std::string idempotencyKey;
    CapturePath capturePath = CapturePath::nativeProcess;
    bool browserCaptureRequired = false;
    UploadContract upload;

    // From the prepare answer: a missing idempotency key becomes a new lower-case UUID, a missing
    // browser-capture flag is true exactly for the "web-tab" path.
    static CapturePreparation fromResponse(const MacPrepareCaptureResponseData& response);
    // From the manifest an earlier run left; absent without a meeting id or a storage path. Its
    // limit is the largest integer: a manifest never lowers the server's limit.
    static std::optional<CapturePreparation> fromManifest(const CaptureSpoolManifest& manifest);

    bool operator==(const CapturePreparation&) const = default;
  };

  struct Result {
    std::string meetingID;
    std::int64_t bytes = 0;
    bool operator==(const Result&) const = default;
  };

  static constexpr std::int64_t kDefaultUploadLimitBytes = 104857600;  // 100 MiB
  static constexpr std::int64_t kNoLimitBytes = std::numeric_limits<std::int64_t>::max();

  AppConfig config;  // reads webURL, supabaseURL and supabaseAnonKey
  std::string accessToken;
  std::shared_ptr<URLSession> session = URLSession::shared();
  std::shared_ptr<Clock> clock = Clock::system();  // waits between attempts
  // Told, in the caller's task, once the audio is stored and recorded on its meeting, before
  // transcription is asked for: from then on only the transcription start is left to do.
  std::function<void(const Result&)> onAudioStored = nullptr;

  // Uploads the recording and starts its transcription. Throws UploadError, the file system's error
  // (std::filesystem::filesystem_error) or a URLError; UploadError transcriptionStartPending when
  // all but the transcription start succeeded (nothing is undone then).
  //
  // Without a preparation the upload makes the meeting itself, as `ownMeetingID` (lower-case UUID
  // text) when the caller chose and kept one, else as a new one. A kept id makes every attempt of
  // one recording make the same meeting and store the same object: a meeting of that id that an
  // earlier attempt already made is gone on with, and the object at its path is replaced.
  Task<Result> upload(std::filesystem::path fileURL, std::string title, double durationSeconds,
                      std::optional<CapturePreparation> prepared,
                      std::optional<std::string> ownMeetingID = std::nullopt) const;
  // Starts transcription again for a meeting whose audio is stored. Throws
  // transcriptionStartPending.
  Task<void> resumeTranscription(std::string meetingID) const;

  // The "sub" claim of the token's payload; the signature is not verified.
  static std::optional<std::string> userID(std::string_view token);

 private:
  Task<std::int64_t> maxUploadBytes() const;
  Task<void> insertMeeting(std::string id, std::string userID, std::string title) const;
  Task<void> putObject(std::string path, std::filesystem::path fileURL) const;
  Task<void> patchMeeting(std::string id, std::string path, std::int64_t bytes,
                          double durationSeconds) const;
  Task<void> deleteObject(std::string path) const;
  Task<void> deleteMeeting(std::string id) const;
  Task<void> kickOffTranscription(std::string meetingID) const;

  Task<void> withRetries(std::function<Task<void>()> attempt) const;
  Task<void> undo(std::function<Task<void>()> step) const;
  Task<void> startTranscription(std::string meetingID, std::string_view failureLine) const;
};

std::string_view rawValue(MeetingUploader::CapturePath path);

class MeetingUploader::UploadError : public std::exception {
 public:
  enum class Kind { http, tooLarge, transcriptionStartPending, badToken };

  static UploadError http(std::string label, int status, std::string body);
  static UploadError tooLarge(std::int64_t bytes, std::int64_t limit);
  static UploadError transcriptionStartPending(std::string meetingID);
  static UploadError badToken();

  Kind kind() const { return kind_; }
  const std::string& label() const { return label_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }
  std::int64_t bytes() const { return bytes_; }
  std::int64_t limit() const { return limit_; }
  const std::string& meetingID() const { return meetingID_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const UploadError& other) const {
    return kind_ == other.kind_ && label_ == other.label_ && status_ == other.status_ &&
           body_ == other.body_ && bytes_ == other.bytes_ && limit_ == other.limit_ &&
           meetingID_ == other.meetingID_;
  }

 private:
  explicit UploadError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string label_;
  int status_ = 0;
  std::string body_;
  std::int64_t bytes_ = 0;
  std::int64_t limit_ = 0;
  std::string meetingID_;
  std::string description_;
};

}  // namespace quorvane
