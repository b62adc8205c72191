/*
 * Tests MeetingUploader, which sends a recorded WAV file to the service. It reads the upload
 * limit, creates a meeting row when no capture preparation is given, stores the audio object,
 * patches the row with path, size and duration, and then asks for transcription. The fixture from
 * ServiceTestSupport supplies config, session and clock, plus a fake service that records each
 * request's route and can be scripted with replies per route. Tests therefore assert both the
 * order of routes and the request contents. The last test drives a FakeURLSession directly to
 * check header order, timeouts and transport retries.
 */
#include "QuorvaneApp/Service/MeetingUploader.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URLError.hpp"
#include "QuorvaneApp/Service/ServiceTestSupport.hpp"
#include "QuorvaneCaptureCore/CaptureManifest.hpp"
#include "Support/FakeURLSession.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::FakeRoute;
using UploadError = MeetingUploader::UploadError;

// A file of `bytes` bytes; large ones are sparse, so no test writes them out.
std::filesystem::path recording(std::uintmax_t bytes) {
  // Each call makes a fresh temporary directory, so files from different calls never collide.
  const std::filesystem::path path = test::makeTemporaryDirectory("upload") / "capture.wav";
  std::ofstream(path) << "RIFF";
  // Extends the four written bytes to the requested size; the new bytes are zeros.
  std::filesystem::resize_file(path, bytes);
  return path;
}

// Only the middle segment is read by userID. The first segment is a fixed string and the last is
// plain text, so no signature is checked here.
std::string tokenWithPayload(std::string_view payload) {
  return "eyJhbGciOiJIUzI1NiJ9." + Data(payload).base64URLEncodedString() + ".signature";
}

MeetingUploader::CapturePreparation preparation(std::string storagePath,
                                                std::int64_t limit = 1 << 30) {
  MeetingUploader::CapturePreparation prepared;
  prepared.meetingID = "0b7e6d5c-4a3b-4c2d-9e1f-000000000001";
  prepared.title = "Prepared";
  prepared.idempotencyKey = "key";
  prepared.upload = {std::move(storagePath), limit, false};
  return prepared;
}

class MeetingUploaderTest : public ::testing::Test {
 protected:
  // Builds a fresh uploader each time from the shared fixture, so scripted replies and recorded
  // requests carry across calls within one test.
  MeetingUploader uploader() const {
    return MeetingUploader{fixture.config(), fixture.service.currentSession().accessToken,
                           fixture.session, fixture.clock};
  }

  // Returns the thrown UploadError. Any other exception, or a successful upload, records a test
  // failure and returns badToken() so the caller's comparison still runs.
  UploadError uploadFailure(const MeetingUploader& u, const std::filesystem::path& file,
                            double duration,
                            std::optional<MeetingUploader::CapturePreparation> prepared) {
    try {
      fixture.run(u.upload(file, "Standup", duration, std::move(prepared)));
    } catch (const UploadError& error) {
      return error;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "another error: " << other.what();
      return UploadError::badToken();
    }
    ADD_FAILURE() << "uploaded";
    return UploadError::badToken();
  }

  // Gives the routes of all recorded requests in the order they were sent, for whole-sequence
  // comparisons.
  std::vector<FakeRoute> routes() const {
    std::vector<FakeRoute> seen;
    for (const test::RecordedRequest& request : fixture.service.requests())
      seen.push_back(request.route);
    return seen;
  }

  test::ServiceFixture fixture;
};

TEST_F(MeetingUploaderTest, UploadsAPreparedRecordingInOrder) {
  // 3 * 1024 * 1024 + 17 = 3145745 bytes, the audio_bytes value expected in the patch body.
  const std::filesystem::path file = recording(3 * 1024 * 1024 + 17);
  const MeetingUploader::CapturePreparation prepared = preparation("user/meeting");
  const auto result = fixture.run(uploader().upload(file, "ignored", 12.5, prepared));
  EXPECT_EQ(result, (MeetingUploader::Result{prepared.meetingID, 3 * 1024 * 1024 + 17}));
  EXPECT_EQ(routes(), (std::vector{FakeRoute::limits, FakeRoute::putObject, FakeRoute::patchMeeting,
                                   FakeRoute::transcribe}));

  const auto requests = fixture.service.requests();
  const std::string bearer = "Bearer " + fixture.service.currentSession().accessToken;
  EXPECT_EQ(requests[0].header("Authorization"), bearer);
  // The limits request carries the user's bearer token but no apikey header.
  EXPECT_FALSE(requests[0].header("apikey").has_value());

  const test::RecordedRequest& put = requests[1];
  EXPECT_EQ(put.method, "POST");
  // The storage path gets ".wav" appended and sits under the audio bucket. The file is sent by
  // POST with x-upsert true, so a retry overwrites the object.
  EXPECT_EQ(put.path, "/storage/v1/object/audio/user/meeting.wav");
  EXPECT_EQ(put.header("Content-Type"), "audio/wav");
  EXPECT_EQ(put.header("x-upsert"), "true");
  EXPECT_EQ(put.header("Authorization"), bearer);
  EXPECT_EQ(put.bodyBytes, std::filesystem::file_size(file));
  // Storage requests carry neither the contract-version nor the request-id header.
  EXPECT_FALSE(put.header("x-quorvane-contract-version") || put.header("x-request-id"));
  EXPECT_EQ(fixture.service.storedObjects().at("user/meeting.wav").bytes,
            std::filesystem::file_size(file));

  const test::RecordedRequest& patch = requests[2];
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.queryItem("id"), "eq." + prepared.meetingID);
  EXPECT_EQ(patch.header("Content-Type"), "application/json");
  // A duration of 12.5 is written as 13 (rounded), and error is written as an explicit null.
  EXPECT_EQ(json::parse(patch.body),
            json::parse(R"({"audio_path":"user/meeting.wav","audio_bytes":3145745,
                                                     "duration_seconds":13,"status":"uploaded","error":null})"));

  EXPECT_EQ(json::parse(requests[3].body), (json{{"meetingId", prepared.meetingID}}));
  EXPECT_EQ(requests[3].header("Content-Type"), "application/json");
  // With no failures the clock records no waits.
  EXPECT_TRUE(fixture.clock->waits().empty());
}

TEST_F(MeetingUploaderTest, WithoutPreparationCreatesTheRowFirst) {
  const std::filesystem::path file = recording(64);
  // Without a preparation, the row is inserted before the object is stored. The object path is the
  // session's user id plus the new meeting id, and 12.49 becomes 12.
  const auto result = fixture.run(uploader().upload(file, "Standup", 12.49, std::nullopt));
  EXPECT_EQ(routes(),
            (std::vector{FakeRoute::limits, FakeRoute::insertMeeting, FakeRoute::putObject,
                         FakeRoute::patchMeeting, FakeRoute::transcribe}));
  const std::string user = fixture.service.currentSession().userID;
  // The generated id parses as a UUID and equals its own lowercase form.
  EXPECT_EQ(UUID::fromString(result.meetingID).value_or(UUID()).lowercaseString(),
            result.meetingID);
  const auto insert = fixture.service.requests(FakeRoute::insertMeeting).at(0);
  EXPECT_EQ(json::parse(insert.body), (json{{"id", result.meetingID},
                                            {"user_id", user},
                                            {"title", "Standup"},
                                            {"status", "uploaded"}}));
  EXPECT_EQ(fixture.service.requests(FakeRoute::putObject).at(0).path,
            "/storage/v1/object/audio/" + user + "/" + result.meetingID + ".wav");
  EXPECT_EQ(
      json::parse(fixture.service.requests(FakeRoute::patchMeeting).at(0).body)["duration_seconds"],
      12);
}

// A meeting id the caller kept is one meeting and one stored object over every attempt: the
// database's refusal of a second row of that id means an earlier attempt made it, and the upload
// goes on into it; any other conflict fails the upload.
TEST_F(MeetingUploaderTest, AKeptMeetingIsMadeOnceOverEveryAttempt) {
  const std::string kept = UUID::random().lowercaseString();
  const std::string path = fixture.service.currentSession().userID + "/" + kept + ".wav";
  const std::filesystem::path first = recording(16);
  const std::filesystem::path again = recording(32);
  // The second attempt with the same kept id hits the existing row. It still runs the full route
  // sequence, leaves one row and one object, and overwrites the object with the new 32 bytes.
  EXPECT_EQ(fixture.run(uploader().upload(first, "Standup", 1, std::nullopt, kept)).meetingID,
            kept);
  fixture.service.clearRequests();
  EXPECT_EQ(fixture.run(uploader().upload(again, "Standup", 1, std::nullopt, kept)),
            (MeetingUploader::Result{kept, 32}));
  EXPECT_EQ(routes(),
            (std::vector{FakeRoute::limits, FakeRoute::insertMeeting, FakeRoute::putObject,
                         FakeRoute::patchMeeting, FakeRoute::transcribe}));
  const auto meetings = fixture.service.meetings();
  ASSERT_EQ(meetings.size(), 1U);
  EXPECT_EQ(meetings.begin()->first, kept);
  EXPECT_EQ(meetings.begin()->second.audioPath, path);
  const auto objects = fixture.service.storedObjects();
  ASSERT_EQ(objects.size(), 1U);
  EXPECT_EQ(objects.at(path).bytes, 32U);

  fixture.service.clearRequests();
  // Code 23503 also arrives as 409, but it is not taken as the existing row. The upload fails at
  // "create the meeting" right after the insert, with no cleanup request.
  const std::string foreignKey =
      R"({"code":"23503","message":"insert or update on table \"meetings\" violates foreign key constraint"})";
  fixture.service.script(FakeRoute::insertMeeting, FakeReply::json(409, foreignKey));
  EXPECT_EQ(uploadFailure(uploader(), again, 1, std::nullopt),
            UploadError::http("create the meeting", 409, foreignKey));
  EXPECT_EQ(routes(), (std::vector{FakeRoute::limits, FakeRoute::insertMeeting}));
}

// Only a lowercase ".wav" counts as the extension, so "u/m.WAV" becomes "u/m.WAV.wav". Space, "?"
// and "#" reach the stored path and the patched audio_path unchanged.
TEST_F(MeetingUploaderTest, StoragePathsGetTheirExtensionAndTravelAsSegments) {
  struct Case {
    const char* prepared;
    const char* stored;
  };
  const Case cases[] = {
      {"u/m", "u/m.wav"}, {"u/m.WAV", "u/m.WAV.wav"}, {"u/a b?c#d.wav", "u/a b?c#d.wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prepared);
    fixture.service.clearRequests();
    fixture.run(uploader().upload(recording(8), "t", 1, preparation(c.prepared)));
    EXPECT_EQ(fixture.service.requests(FakeRoute::putObject).at(0).path,
              std::string("/storage/v1/object/audio/") + c.stored);
    EXPECT_EQ(
        json::parse(fixture.service.requests(FakeRoute::patchMeeting).at(0).body)["audio_path"],
        c.stored);
  }
  fixture.service.clearRequests();
  // A path containing ".." is refused before any storage request, with status 0.
  EXPECT_EQ(uploadFailure(uploader(), recording(8), 1, preparation("u/../../rest/v1/meetings")),
            UploadError::http("upload the audio", 0, "invalid storage path"));
  EXPECT_EQ(routes(), std::vector{FakeRoute::limits});
}

// With no scripted reply the limit is 104857600. A numeric limit is used even under status 500,
// while a string, 1e300, a fraction or non-JSON falls back to that default. A preparation can
// lower the limit, but kNoLimitBytes never raises it.
TEST_F(MeetingUploaderTest, LimitsComeFromTheServerAndThePreparation) {
  struct Case {
    const char* name;
    std::optional<FakeReply> limits;
    std::uintmax_t size;
    std::optional<std::int64_t> preparedLimit;
    std::int64_t limit;
  };
  const Case cases[] = {
      {"default", std::nullopt, 150000000, std::nullopt, 104857600},
      {"status ignored", FakeReply::json(500, R"({"maxUploadBytes":5})"), 6, std::nullopt, 5},
      {"a text is no limit", FakeReply::json(200, R"({"maxUploadBytes":"5"})"), 104857601,
       std::nullopt, 104857600},
      {"beyond 64 bits", FakeReply::json(200, R"({"maxUploadBytes":1e300})"), 104857601,
       std::nullopt, 104857600},
      {"fraction", FakeReply::json(200, R"({"maxUploadBytes":5.5})"), 104857601, std::nullopt,
       104857600},
      {"no JSON", FakeReply::text(200, "<html>"), 104857601, std::nullopt, 104857600},
      {"preparation lowers", std::nullopt, 60000000, 50000000, 50000000},
      {"manifest never lowers", std::nullopt, 104857601, MeetingUploader::kNoLimitBytes, 104857600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.service.clearRequests();
    if (c.limits) fixture.service.script(FakeRoute::limits, *c.limits);
    std::optional<MeetingUploader::CapturePreparation> prepared;
    if (c.preparedLimit) prepared = preparation("u/m", *c.preparedLimit);
    // Each size is just over its expected limit, so the upload stops with tooLarge after only the
    // limits request.
    const UploadError error = uploadFailure(uploader(), recording(c.size), 1, prepared);
    EXPECT_EQ(error, UploadError::tooLarge(static_cast<std::int64_t>(c.size), c.limit));
    EXPECT_EQ(routes(), std::vector{FakeRoute::limits});
  }
  // Byte counts are shown in whole millions with the fraction dropped: 104857600 shows as 104 MB.
  EXPECT_EQ(UploadError::tooLarge(150000000, 104857600).description(),
            "That recording is 150 MB, over the 104 MB limit.");

  // A file of exactly the limit goes up; an unreachable limits route gives the default.
  fixture.service.script(FakeRoute::limits, FakeReply::json(200, R"({"maxUploadBytes":8})"));
  // An 8-byte file under an 8-byte limit uploads, so only sizes above the limit are refused.
  EXPECT_EQ(fixture.run(uploader().upload(recording(8), "t", 1, preparation("u/m"))).bytes, 8);
}

TEST_F(MeetingUploaderTest, RetriesTransientObjectFailuresWithGrowingWaits) {
  // Three 503 replies, then success: the waits are 1, 3 and 7 seconds over four attempts.
  for (int i = 0; i < 3; ++i)
    fixture.service.script(FakeRoute::putObject, FakeReply::text(503, "busy"));
  fixture.run(uploader().upload(recording(16), "t", 1, preparation("u/m")));
  EXPECT_EQ(fixture.clock->waits(), (std::vector<double>{1, 3, 7}));
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::putObject), 4u);

  fixture.service.clearRequests();
  // A fourth 503 exhausts the attempts, and the error carries the last body, "busy 3".
  for (int i = 0; i < 4; ++i)
    fixture.service.script(FakeRoute::putObject, FakeReply::text(503, "busy " + std::to_string(i)));
  EXPECT_EQ(uploadFailure(uploader(), recording(16), 1, preparation("u/m")),
            UploadError::http("upload the audio", 503, "busy 3"));
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::putObject), 4u);
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::deleteMeeting), 0u);  // a prepared row stays

  // A final failure ends at once and removes the row this upload created.
  fixture.service.clearRequests();
  // A 400 is not retried. Because this upload inserted the row, the row is deleted, matched by the
  // id from the insert body.
  fixture.service.script(FakeRoute::putObject, FakeReply::text(400, "bad"));
  EXPECT_EQ(uploadFailure(uploader(), recording(16), 1, std::nullopt),
            UploadError::http("upload the audio", 400, "bad"));
  EXPECT_EQ(routes(), (std::vector{FakeRoute::limits, FakeRoute::insertMeeting,
                                   FakeRoute::putObject, FakeRoute::deleteMeeting}));
  EXPECT_EQ(
      fixture.service.requests(FakeRoute::deleteMeeting).at(0).queryItem("id"),
      "eq." + *json::parse(fixture.service.requests(FakeRoute::insertMeeting).at(0).body)["id"]
                   .get_ptr<const std::string*>());

  // A dropped connection is transient.
  fixture.service.clearRequests();
  FakeReply dropped = FakeReply::text(200, std::string(64, 'x'));
  // The reply is cut after 3 bytes. That counts as transient, so one retry follows and then the
  // upload succeeds.
  dropped.dropAfterBytes = 3;
  fixture.service.script(FakeRoute::putObject, dropped);
  fixture.run(uploader().upload(recording(16), "t", 1, preparation("u/m")));
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::putObject), 2u);
}

TEST_F(MeetingUploaderTest, FailedRowUpdateRemovesTheObjectThenTheRow) {
  // Cleanup removes the object first and then the row. The reported error stays the patch's 422
  // even though both deletes fail.
  fixture.service.script(FakeRoute::patchMeeting, FakeReply::text(422, "no such column"));
  fixture.service.script(FakeRoute::deleteObject, FakeReply::text(500, "down"));
  fixture.service.script(FakeRoute::deleteMeeting, FakeReply::text(500, "down"));
  EXPECT_EQ(uploadFailure(uploader(), recording(16), 1, std::nullopt),
            UploadError::http("save the recording", 422, "no such column"));
  EXPECT_EQ(routes(), (std::vector{FakeRoute::limits, FakeRoute::insertMeeting,
                                   FakeRoute::putObject, FakeRoute::patchMeeting,
                                   FakeRoute::deleteObject, FakeRoute::deleteMeeting}));

  fixture.service.clearRequests();
  // With a preparation only the object is deleted and the prepared row stays. Since this delete is
  // not scripted to fail, the object is gone.
  fixture.service.script(FakeRoute::patchMeeting, FakeReply::text(500, "down"));
  uploadFailure(uploader(), recording(16), 1, preparation("u/m"));
  EXPECT_EQ(routes(), (std::vector{FakeRoute::limits, FakeRoute::putObject, FakeRoute::patchMeeting,
                                   FakeRoute::deleteObject}));
  EXPECT_EQ(fixture.service.storedObjects().count("u/m.wav"), 0u);
}

TEST_F(MeetingUploaderTest, TellsWhenTheAudioIsStoredBeforeTranscriptionIsAskedFor) {
  std::vector<std::pair<MeetingUploader::Result, std::vector<FakeRoute>>> told;
  MeetingUploader u = uploader();
  // The callback records the routes seen so far, to show it runs after the patch and before
  // transcription.
  u.onAudioStored = [&](const MeetingUploader::Result& result) {
    told.emplace_back(result, routes());
  };
  // A failed transcription start does not undo the stored audio. The upload reports
  // transcriptionStartPending for the meeting instead.
  fixture.service.script(FakeRoute::transcribe, FakeReply::text(422, "busy"));
  const MeetingUploader::CapturePreparation prepared = preparation("u/m");
  EXPECT_EQ(uploadFailure(u, recording(16), 1, prepared),
            UploadError::transcriptionStartPending(prepared.meetingID));
  ASSERT_EQ(told.size(), 1U);
  EXPECT_EQ(told[0].first, (MeetingUploader::Result{prepared.meetingID, 16}));
  EXPECT_EQ(told[0].second,
            (std::vector{FakeRoute::limits, FakeRoute::putObject, FakeRoute::patchMeeting}));

  fixture.service.script(FakeRoute::patchMeeting, FakeReply::text(500, "down"));
  // This time the patch fails, the upload is rolled back, and the callback does not fire again.
  uploadFailure(u, recording(16), 1, prepared);  // undone: the audio is not stored
  EXPECT_EQ(told.size(), 1U);
}

TEST_F(MeetingUploaderTest, TranscriptionStartAcceptsConflictAndOtherwiseStaysPending) {
  // A 409 whose code is "conflict" counts as transcription already started, so the upload
  // succeeds.
  fixture.service.script(FakeRoute::transcribe, FakeReply::json(409, R"({"code":"conflict"})"));
  fixture.run(uploader().upload(recording(16), "t", 1, preparation("u/m")));

  Log::Capture log;
  // Any other 409 code is logged and reported as pending; neither the object nor the row is
  // removed.
  fixture.service.script(FakeRoute::transcribe, FakeReply::json(409, R"({"code":"duplicate"})"));
  const MeetingUploader::CapturePreparation prepared = preparation("u/m");
  EXPECT_EQ(uploadFailure(uploader(), recording(16), 1, prepared),
            UploadError::transcriptionStartPending(prepared.meetingID));
  EXPECT_TRUE(log.contains("[quorvane] could not start transcription for " + prepared.meetingID +
                           ": start transcription failed (HTTP 409): {\"code\":\"duplicate\"}"));
  EXPECT_EQ(fixture.service.storedObjects().count("u/m.wav"), 1u);  // nothing is undone
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::deleteObject), 0u);

  fixture.service.clearRequests();
  // resumeTranscription makes four attempts on 502 replies, then reports pending and logs.
  for (int i = 0; i < 4; ++i)
    fixture.service.script(FakeRoute::transcribe, FakeReply::text(502, "gateway"));
  try {
    fixture.run(uploader().resumeTranscription("m-1"));
    ADD_FAILURE() << "started";
  } catch (const UploadError& error) {
    EXPECT_EQ(error, UploadError::transcriptionStartPending("m-1"));
    EXPECT_EQ(error.description(),
              "The recording uploaded, but transcription has not started yet.");
  }
  EXPECT_EQ(routes(), std::vector<FakeRoute>(4, FakeRoute::transcribe));
  EXPECT_TRUE(log.contains(
      "[quorvane] could not resume transcription for m-1: start transcription failed (HTTP 502): "
      "gateway"));
  // With the scripted replies used up, the fake's default reply lets the resume succeed.
  fixture.run(uploader().resumeTranscription("m-1"));
}

TEST_F(MeetingUploaderTest, BadTokensAndOddDurations) {
  MeetingUploader noSub = uploader();
  // The payload has no sub claim, so badToken is thrown before any request goes out.
  noSub.accessToken = tokenWithPayload(R"({"email":"a@example.com"})");
  EXPECT_EQ(uploadFailure(noSub, recording(8), 1, std::nullopt), UploadError::badToken());
  EXPECT_TRUE(fixture.service.requests().empty());

  Log::Capture log;
  // NaN and 1e300 durations are both written as 0, and each one logs a line.
  fixture.run(uploader().upload(recording(8), "t", std::numeric_limits<double>::quiet_NaN(),
                                preparation("u/m")));
  fixture.run(uploader().upload(recording(8), "t", 1e300, preparation("u/m")));
  const auto patches = fixture.service.requests(FakeRoute::patchMeeting);
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(json::parse(patches[0].body)["duration_seconds"], 0);
  EXPECT_EQ(json::parse(patches[1].body)["duration_seconds"], 0);
  EXPECT_EQ(log.lines().size(), 2u);

  // A missing file surfaces as std::filesystem's own error, not as an UploadError.
  EXPECT_THROW(fixture.run(uploader().upload(test::makeTemporaryDirectory("none") / "missing.wav",
                                             "t", 1, std::nullopt)),
               std::filesystem::filesystem_error);
}

TEST(MeetingUploaderUserID, ReadsTheSubClaim) {
  struct Case {
    const char* name;
    std::string token;
    std::optional<std::string> user;
  };
  // Leading empty segments are skipped before the payload is found. A non-string sub, a non-object
  // payload, a lone segment or invalid Base64 give nullopt.
  const Case cases[] = {
      {"sub", tokenWithPayload(R"({"sub":"u-1","exp":1})"), "u-1"},
      {"empty segments skipped", ".." + tokenWithPayload(R"({"sub":"u-2"})"), "u-2"},
      {"sub not text", tokenWithPayload(R"({"sub":7})"), std::nullopt},
      {"payload not an object", tokenWithPayload(R"(["sub"])"), std::nullopt},
      {"one segment", "abc", std::nullopt},
      {"not Base64", "a.!!!.c", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeetingUploader::userID(c.token), c.user);
  }
}

TEST(MeetingUploaderPreparation, ComesFromThePrepareAnswerOrTheManifest) {
  MacPrepareCaptureResponseData answer;
  answer.meetingId = "m";
  answer.title = "Weekly";
  answer.upload = {"u/m.wav", 50, true};
  answer.capturePath = MacCapturePath::webTab;
  // The webTab capture path sets browserCaptureRequired. A missing idempotency key becomes a fresh
  // lowercase UUID, and a given key is kept as is.
  auto prepared = MeetingUploader::CapturePreparation::fromResponse(answer);
  EXPECT_EQ(prepared.capturePath, MeetingUploader::CapturePath::webTab);
  EXPECT_TRUE(prepared.browserCaptureRequired);
  EXPECT_EQ(UUID::fromString(prepared.idempotencyKey).value_or(UUID()).lowercaseString(),
            prepared.idempotencyKey);
  EXPECT_EQ(prepared.upload, (MeetingUploader::UploadContract{"u/m.wav", 50, true}));
  answer.capturePath = MacCapturePath::nativeProcess;
  answer.idempotencyKey = "k";
  prepared = MeetingUploader::CapturePreparation::fromResponse(answer);
  EXPECT_FALSE(prepared.browserCaptureRequired);
  EXPECT_EQ(prepared.idempotencyKey, "k");

  // Without a storage path, a manifest yields no preparation.
  CaptureSpoolManifest manifest;
  manifest.idempotencyKey = *UUID::fromString("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
  manifest.meetingId = UUID::fromString("11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(MeetingUploader::CapturePreparation::fromManifest(manifest),
            std::nullopt);  // no storage path
  manifest.storagePath = "u/m.wav";
  manifest.capturePath = "web-tab";
  // UUIDs are lowercased, the title defaults to "Recording", the limit is kNoLimitBytes and
  // resumable is false.
  const auto fromManifest = MeetingUploader::CapturePreparation::fromManifest(manifest);
  ASSERT_TRUE(fromManifest.has_value());
  EXPECT_EQ(fromManifest->meetingID, "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(fromManifest->idempotencyKey, "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
  EXPECT_EQ(fromManifest->title, "Recording");
  EXPECT_TRUE(fromManifest->browserCaptureRequired);
  EXPECT_EQ(fromManifest->upload,
            (MeetingUploader::UploadContract{"u/m.wav", MeetingUploader::kNoLimitBytes, false}));
  // Capture paths in the manifest match case-sensitively, and unknown text falls back to
  // nativeProcess.
  manifest.capturePath = "Web-Tab";
  EXPECT_EQ(MeetingUploader::CapturePreparation::fromManifest(manifest)->capturePath,
            MeetingUploader::CapturePath::nativeProcess);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(MeetingUploaderRequests, SetHeadersInOrderAndRetryTransientTransportErrors) {
  MainLoop loop;
  const auto session = std::make_shared<test::FakeURLSession>();
  const auto clock = std::make_shared<test::RecordingClock>(Date());
  const MeetingUploader uploader{test::ServiceFixture::offlineConfig(),
                                 tokenWithPayload(R"({"sub":"u"})"), session, clock};
  // Replies are used in order: limits, insert 201, two DNS failures on the object upload, then the
  // upload's 200, the patch's 204 and the transcribe 200.
  session->respond(200, R"({"maxUploadBytes":100})");
  session->respond(201, "");
  session->fail(URLError::Code::cannotFindHost);
  session->fail(URLError::Code::dnsLookupFailed);
  session->respond(200, "");
  session->respond(204, "");
  session->respond(200, "");
  test::runUntilDone(loop, uploader.upload(recording(8), "t", 1, std::nullopt));
  // The two transport failures are retried with waits of 1 and 3 seconds, making seven calls in
  // all.
  EXPECT_EQ(clock->waits(), (std::vector<double>{1, 3}));
  const auto& calls = session->calls();
  ASSERT_EQ(calls.size(), 7u);
  using Names = std::vector<std::string>;
  EXPECT_EQ(test::headerNames(calls[0].request), Names{"Authorization"});
  EXPECT_EQ(test::headerNames(calls[1].request),
            (Names{"apikey", "Authorization", "Content-Type"}));
  EXPECT_EQ(test::headerNames(calls[2].request),
            (Names{"apikey", "Authorization", "Content-Type", "x-upsert"}));
  // The object upload has an 1800-second timeout and streams its body from the file; the patch
  // below uses 60 seconds.
  EXPECT_EQ(calls[2].request.timeoutInterval, 1800);
  EXPECT_TRUE(calls[2].file.has_value());
  EXPECT_EQ(test::headerNames(calls[5].request),
            (Names{"apikey", "Authorization", "Content-Type"}));
  EXPECT_EQ(calls[5].request.timeoutInterval, 60);
  // The transcription request sets Content-Type before Authorization and sends no apikey.
  EXPECT_EQ(test::headerNames(calls[6].request), (Names{"Content-Type", "Authorization"}));

  // An answer that is not HTTP is a failure with status 0, final at once.
  session->respond(200, R"({"maxUploadBytes":100})");
  // A reply that is not HTTP is final at once with status 0. The shared clock still shows only the
  // earlier two waits.
  session->respondNotHTTP();
  try {
    test::runUntilDone(loop, uploader.upload(recording(8), "t", 1, preparation("u/m")));
    ADD_FAILURE() << "uploaded";
  } catch (const UploadError& error) {
    EXPECT_EQ(error, UploadError::http("upload the audio", 0, "no HTTP response"));
    EXPECT_EQ(error.description(), "upload the audio failed (HTTP 0): no HTTP response");
  }
  EXPECT_EQ(clock->waits().size(), 2u);
}

}  // namespace
}  // namespace quorvane
