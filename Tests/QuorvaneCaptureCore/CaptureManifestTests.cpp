/*
 * Exercises the capture spool manifest through its public surface: the full constructor, JSON
 * encoding and decoding through the platform coders, the state enum's raw strings, the transition
 * table and its stamping rules, cleanup eligibility, and the rule for reusing a failed intent on a
 * prepare retry. fresh() and full() build the two baseline manifests that most tests start from. A
 * table of named cases then mutates a copy and checks one outcome, with SCOPED_TRACE naming the
 * failing case. Decoding failures are checked by both error kind and dotted key path, so reporting
 * the wrong key fails even when the kind is right.
 */
#include "QuorvaneCaptureCore/CaptureManifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "Platform/Foundation/JSONCoding.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

// Dereferences the parse result without checking it, so every literal passed here must be a
// well-formed UUID string; the malformed UUID case goes through the JSON instead.
UUID id(const char* text) { return *UUID::fromString(text); }

// Fixed identifiers let encoded text and decoded values be compared exactly; kKey is also the
// idempotency key the reuse tests expect to find on whichever manifest is chosen.
const UUID kManifestId = id("0E5D7A4C-3F0B-4B8E-9C1D-2A6F8B3E4D51");
const UUID kKey = id("A1B2C3D4-E5F6-4789-8ABC-DEF012345678");
const UUID kMeeting = id("11111111-2222-4333-8444-555555555555");
// Dates are built from a plain number of seconds, and the encoder writes them back as that number,
// as the createdAt check in the key test expects.
const Date kCreated(736000000);

// A new manifest as the coordinator creates it.
CaptureSpoolManifest fresh() {
  // Arguments follow the constructor's parameter order; the std::nullopt in sixth place is
  // updatedAt, which makes the constructor fall back to createdAt. Only required fields plus
  // capturePath are set, so encoding this yields the minimal key set.
  return CaptureSpoolManifest(
      CaptureSpoolManifest::currentVersion, kManifestId, kKey, 9, kCreated, std::nullopt,
      State::prepared, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, "native-process", CaptureSourceSet{true, true},
      CaptureActualSources{"inactive", "inactive", "inactive"}, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Every field present.
CaptureSpoolManifest full() {
  // Starts from fresh() and fills each optional so a round trip exercises every field's coding;
  // its uploaded state is also the starting point for the refused uploaded-to-complete move.
  CaptureSpoolManifest m = fresh();
  // The decoder must keep this value as read; the round-trip test checks it is still 2 after
  // decoding.
  m.manifestVersion = 2;
  // A fractional second checks that dates round-trip as doubles without truncation.
  m.updatedAt = Date(736000100.25);
  m.state = State::uploaded;
  m.meetingId = kMeeting;
  m.userId = id("99999999-8888-4777-8666-555555555555");
  m.calendarId = "primary";
  m.eventId = "evt";
  m.seriesKey = "series";
  m.title = "Weekly sync";
  // The snapshot leaves its last field empty, so the round trip covers a nested optional that is
  // absent beside ones that are present.
  m.sourceHealthLast = CaptureSourceHealthSnapshot{Date(1), Date(2), "mic-err", std::nullopt};
  m.audioFilePath = "/spool/0E5D7A4C-3F0B-4B8E-9C1D-2A6F8B3E4D51.wav";
  m.audioBytes = 123456;
  m.durationSeconds = 61.5;
  m.sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  m.storagePath = "org/meeting/audio.wav";
  m.uploadAttempt = 2;
  m.uploadedBytes = 123456;
  m.resumableSessionUrl = "https://storage.example/session/1";
  m.transcriptionRequestId = id("77777777-6666-4555-8444-333333333333");
  m.transcriptionId = "tr_42";
  m.transcriptionRequestedAt = Date(736000200);
  // Date(3) is the error's time; the encoding tests replace it with infinity to check the
  // lastError.at key path.
  m.lastError =
      CaptureSpoolManifestError{"upload_recording", "native_error", "offline", Date(3), true};
  m.cleanupAfter = Date(736086400);
  return m;
}

// Both helpers use the platform coders, so the tests see what the app writes and reads; failures
// throw JSONCodingError, which the malformed-input tests catch.
std::string encode(const CaptureSpoolManifest& m) { return JSONEncoder().encode(m); }
CaptureSpoolManifest decode(const std::string& text) {
  return JSONDecoder().decode<CaptureSpoolManifest>(text);
}

// Collects only top-level key names, so tests compare which keys were written without caring about
// values or order.
std::set<std::string> keysOf(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// A nullopt updatedAt falls back to createdAt while an explicit one is kept; the second manifest
// passes {} for every optional to isolate that rule.
TEST(CaptureSpoolManifest, InitialiserDefaultsUpdatedAtToCreatedAt) {
  EXPECT_EQ(fresh().updatedAt, kCreated);
  const CaptureSpoolManifest given(1, kManifestId, kKey, 9, kCreated, Date(5), State::failed, {},
                                   {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 0, 0, {},
                                   {}, {}, {}, {}, {});
  EXPECT_EQ(given.updatedAt, Date(5));
  EXPECT_EQ(given.state, State::failed);
}

TEST(CaptureSpoolManifestCoding, NewManifestWritesExactlyTheElevenRequiredKeys) {
  const nlohmann::json object = nlohmann::json::parse(encode(fresh()));
  const std::set<std::string> required = {"manifestVersion", "manifestId",       "idempotencyKey",
                                          "bridgeVersion",   "createdAt",        "updatedAt",
                                          "state",           "requestedSources", "actualSources",
                                          "uploadAttempt",   "uploadedBytes",    "capturePath"};
  EXPECT_EQ(keysOf(object), required);  // the eleven, plus the capture path the coordinator gives
  // The nested source objects are counted too, so an extra field in either struct shows up here.
  EXPECT_EQ(keysOf(object["requestedSources"]).size(), 2u);
  EXPECT_EQ(keysOf(object["actualSources"]).size(), 3u);
  EXPECT_EQ(object["manifestId"], "0E5D7A4C-3F0B-4B8E-9C1D-2A6F8B3E4D51");
  EXPECT_EQ(object["createdAt"], 736000000.0);
  EXPECT_EQ(object["state"], "prepared");
  EXPECT_EQ(object["uploadAttempt"], 0);

  // Clearing capturePath leaves only required keys, so the count drops to exactly eleven.
  CaptureSpoolManifest bare = fresh();
  bare.capturePath.reset();
  EXPECT_EQ(keysOf(nlohmann::json::parse(encode(bare))).size(), 11u);
}

// Equality after a round trip is checked for both the full and the minimal manifest, covering
// present and absent optionals alike.
TEST(CaptureSpoolManifestCoding, RoundTripsEveryFieldAndDropsUnknownKeys) {
  EXPECT_EQ(decode(encode(full())), full());
  EXPECT_EQ(decode(encode(fresh())), fresh());

  nlohmann::json object = nlohmann::json::parse(encode(full()));
  object["futureField"] = {{"x", 1}};
  object["meetingId"] = "11111111-2222-4333-8444-555555555555";  // lower case is read too
  const CaptureSpoolManifest read = decode(object.dump());
  EXPECT_EQ(read, full());
  EXPECT_EQ(read.manifestVersion, 2);
  // Unknown keys are dropped on decode rather than carried along, so re-encoding never writes them
  // back.
  EXPECT_EQ(encode(read).find("futureField"), std::string::npos);

  // Explicit JSON nulls for optional keys must decode the same as keys that are missing.
  nlohmann::json nulls = nlohmann::json::parse(encode(fresh()));
  nulls["cleanupAfter"] = nullptr;
  nulls["sourceHealthLast"] = nullptr;
  EXPECT_EQ(decode(nulls.dump()), fresh());
}

// Each case starts from the full manifest's JSON, damages one spot, and expects decoding to throw
// with the given kind and dotted key path.
TEST(CaptureSpoolManifestCoding, RejectsMalformedFilesNamingTheKey) {
  using Kind = JSONCodingError::Kind;
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> damage;
    Kind kind;
    std::string keyPath;
  };
  std::vector<Case> cases;
  // Removing any of the eleven required keys must fail as keyNotFound naming that key; capturePath
  // is absent from this list because it may be left out.
  for (const char* key : {"manifestVersion", "manifestId", "idempotencyKey", "bridgeVersion",
                          "createdAt", "updatedAt", "state", "requestedSources", "actualSources",
                          "uploadAttempt", "uploadedBytes"}) {
    cases.push_back({key, [key](nlohmann::json& j) { j.erase(key); }, Kind::keyNotFound, key});
  }
  // State strings match case-sensitively, dates must be numbers even when optional, a null count
  // is valueNotFound rather than typeMismatch, and a fractional number in an integer field is
  // corrupted data rather than being truncated.
  const Case more[] = {
      {"capitalised state", [](nlohmann::json& j) { j["state"] = "Failed"; }, Kind::dataCorrupted,
       "state"},
      {"unknown state", [](nlohmann::json& j) { j["state"] = "paused"; }, Kind::dataCorrupted,
       "state"},
      {"ISO date", [](nlohmann::json& j) { j["createdAt"] = "2024-05-01T09:00:00Z"; },
       Kind::typeMismatch, "createdAt"},
      {"ISO optional date", [](nlohmann::json& j) { j["cleanupAfter"] = "2024-05-01T09:00:00Z"; },
       Kind::typeMismatch, "cleanupAfter"},
      {"bad UUID", [](nlohmann::json& j) { j["idempotencyKey"] = "not-a-uuid"; },
       Kind::dataCorrupted, "idempotencyKey"},
      {"null count", [](nlohmann::json& j) { j["uploadAttempt"] = nullptr; }, Kind::valueNotFound,
       "uploadAttempt"},
      {"fractional count", [](nlohmann::json& j) { j["uploadedBytes"] = 1.5; }, Kind::dataCorrupted,
       "uploadedBytes"},
      {"text duration", [](nlohmann::json& j) { j["durationSeconds"] = "61"; }, Kind::typeMismatch,
       "durationSeconds"},
      {"error without retryable", [](nlohmann::json& j) { j["lastError"].erase("retryable"); },
       Kind::keyNotFound, "lastError.retryable"},
      {"sources without microphone",
       [](nlohmann::json& j) { j["requestedSources"].erase("microphone"); }, Kind::keyNotFound,
       "requestedSources.microphone"},
      {"numeric source word", [](nlohmann::json& j) { j["actualSources"]["browserTab"] = 1; },
       Kind::typeMismatch, "actualSources.browserTab"},
      {"health date as text",
       [](nlohmann::json& j) { j["sourceHealthLast"]["microphoneLastSampleAt"] = "x"; },
       Kind::typeMismatch, "sourceHealthLast.microphoneLastSampleAt"},
  };
  cases.insert(cases.end(), std::begin(more), std::end(more));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json object = nlohmann::json::parse(encode(full()));
    c.damage(object);
    try {
      (void)decode(object.dump());
      // Reaching this line means the damaged JSON was accepted.
      ADD_FAILURE() << "decoded";
    } catch (const JSONCodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << error.description();
      EXPECT_EQ(error.keyPath(), c.keyPath);
    }
  }
}

// Encoding refuses NaN and infinities wherever a double or Date is written, including inside
// nested optionals, reporting invalidValue with the field's dotted path; the lambdas capture nan
// and inf by reference from this scope.
TEST(CaptureSpoolManifestCoding, NonFiniteNumbersCannotBeEncoded) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::function<void(CaptureSpoolManifest&)> damage;
    std::string keyPath;
  };
  const Case cases[] = {
      {"NaN duration", [&](CaptureSpoolManifest& m) { m.durationSeconds = nan; },
       "durationSeconds"},
      {"infinite duration", [&](CaptureSpoolManifest& m) { m.durationSeconds = -inf; },
       "durationSeconds"},
      {"NaN created", [&](CaptureSpoolManifest& m) { m.createdAt = Date(nan); }, "createdAt"},
      {"infinite error time", [&](CaptureSpoolManifest& m) { m.lastError->at = Date(inf); },
       "lastError.at"},
      {"NaN health time",
       [&](CaptureSpoolManifest& m) { m.sourceHealthLast->systemAudioLastSampleAt = Date(nan); },
       "sourceHealthLast.systemAudioLastSampleAt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSpoolManifest m = full();
    c.damage(m);
    try {
      (void)encode(m);
      ADD_FAILURE() << "encoded";
    } catch (const JSONCodingError& error) {
      EXPECT_EQ(error.kind(), JSONCodingError::Kind::invalidValue);
      EXPECT_EQ(error.keyPath(), c.keyPath);
    }
  }
}

// Each of the twelve states survives rawValue and back, and only complete and discarded may be
// removed automatically; parsing is case-sensitive and rejects the empty string.
TEST(CaptureSpoolManifestState, RawValuesAndRemovability) {
  ASSERT_EQ(kAllCaptureSpoolManifestStates.size(), 12u);
  for (const State state : kAllCaptureSpoolManifestStates) {
    EXPECT_EQ(captureSpoolManifestStateFromRaw(rawValue(state)), state);
    EXPECT_EQ(canRemoveAutomatically(state), state == State::complete || state == State::discarded);
  }
  EXPECT_EQ(rawValue(State::transcribeRequested), "transcribeRequested");
  EXPECT_EQ(captureSpoolManifestStateFromRaw("Complete"), std::nullopt);
  EXPECT_EQ(captureSpoolManifestStateFromRaw(""), std::nullopt);
}

// The nested loop checks every pair of states against the table, so any edge added to or removed
// from canTransition fails here. Staying put is always allowed, complete and discarded have no
// exits, and failed can return to several earlier states.
TEST(CaptureSpoolManifestTransitions, FollowTheTableExactly) {
  // Allowed targets of each state besides itself, by raw value.
  const std::vector<std::pair<State, std::set<std::string_view>>> table = {
      {State::prepared, {"recording", "queued", "failed", "discarded"}},
      {State::recording, {"finalizing", "failed"}},
      {State::finalizing, {"queued", "failed"}},
      {State::queued, {"uploading", "failed", "discarded"}},
      {State::uploading, {"queued", "uploaded", "failed"}},
      {State::uploaded, {"transcribeRequested", "reconcilePending", "failed"}},
      {State::transcribeRequested, {"transcribing", "reconcilePending", "complete", "failed"}},
      {State::transcribing, {"reconcilePending", "complete", "failed"}},
      {State::reconcilePending, {"transcribeRequested", "transcribing", "complete", "failed"}},
      {State::complete, {}},
      {State::failed,
       {"prepared", "queued", "uploading", "transcribeRequested", "reconcilePending", "discarded"}},
      {State::discarded, {}},
  };
  // Fails if a state is added to the enum without a row here.
  ASSERT_EQ(table.size(), kAllCaptureSpoolManifestStates.size());
  for (const auto& [from, allowed] : table) {
    for (const State to : kAllCaptureSpoolManifestStates) {
      SCOPED_TRACE(std::string(rawValue(from)) + " -> " + std::string(rawValue(to)));
      EXPECT_EQ(CaptureSpoolManifest::canTransition(from, to),
                from == to || allowed.count(rawValue(to)));
    }
  }
}

// transitioning returns a copy with the new state and time, clearing lastError unless the target
// is failed; a same-state move still stamps the time and clears the error.
TEST(CaptureSpoolManifestTransitions, StampTheTimeAndClearTheErrorExceptIntoFailed) {
  CaptureSpoolManifest m = full();
  m.state = State::recording;
  const CaptureSpoolManifest same = m.transitioning(State::recording, Date(800));
  EXPECT_EQ(same.updatedAt, Date(800));
  EXPECT_EQ(same.lastError, std::nullopt);

  // Moving into failed keeps the recorded error, and leaving failed clears it.
  m.state = State::uploading;
  const CaptureSpoolManifest failed = m.transitioning(State::failed, Date(900));
  EXPECT_EQ(failed.lastError, full().lastError);
  EXPECT_EQ(failed.state, State::failed);
  const CaptureSpoolManifest requeued = failed.transitioning(State::queued, Date(901));
  EXPECT_EQ(requeued.lastError, std::nullopt);

  // Restoring state, time and error on the requeued copy and comparing it with the original shows
  // transitioning changed nothing else.
  CaptureSpoolManifest onlyStateAndTime = requeued;
  onlyStateAndTime.state = m.state;
  onlyStateAndTime.updatedAt = m.updatedAt;
  onlyStateAndTime.lastError = m.lastError;
  EXPECT_EQ(onlyStateAndTime, m);  // cleanupAfter, counters and file fields stay

  // full() is uploaded, which cannot go straight to complete but can get there through
  // transcribeRequested.
  CaptureSpoolManifest uploaded = full();
  EXPECT_THROW((void)uploaded.transitioning(State::complete, Date(1)),
               CaptureSpoolManifestTransitionError);
  EXPECT_EQ(uploaded.transitioning(State::transcribeRequested, Date(1))
                .transitioning(State::complete, Date(2))
                .state,
            State::complete);

  // The thrown error compares equal to the factory value and carries the same message in both
  // description() and what().
  m.state = State::recording;
  try {
    (void)m.transitioning(State::discarded, Date(1000));
    ADD_FAILURE() << "moved";
  } catch (const CaptureSpoolManifestTransitionError& error) {
    EXPECT_EQ(error,
              CaptureSpoolManifestTransitionError::invalid(State::recording, State::discarded));
    EXPECT_EQ(error.description(),
              "Invalid capture manifest transition from recording to discarded.");
    EXPECT_STREQ(error.what(), "Invalid capture manifest transition from recording to discarded.");
  }
}

// Eligibility needs an automatically removable state and a cleanupAfter at or before now; a time
// exactly at now counts, a thousandth of a second later does not.
TEST(CaptureSpoolManifest, CleanupNeedsATerminalStateAndAPassedTime) {
  const Date now(1000);
  struct Case {
    const char* name;
    State state;
    std::optional<Date> cleanupAfter;
    bool eligible;
  };
  const Case cases[] = {
      {"complete at the time", State::complete, now, true},
      {"discarded in the past", State::discarded, Date(1), true},
      {"discarded without time", State::discarded, std::nullopt, false},
      {"complete still ahead", State::complete, Date(1000.001), false},
      {"failed in the past", State::failed, Date(1), false},
      {"recording in the past", State::recording, Date(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSpoolManifest m = fresh();
    m.state = c.state;
    m.cleanupAfter = c.cleanupAfter;
    EXPECT_EQ(m.isCleanupEligible(now), c.eligible);
  }
}

// Reference now for the reuse tests; failed intents and the retry context are stamped relative to
// it.
const Date kNow(737000000);

// A failed manifest with no audio, upload or transcription progress and a calendar identity
// matching calendarContext(), updated a minute before kNow, so it is reusable as built.
CaptureSpoolManifest failedIntent() {
  CaptureSpoolManifest m = fresh();
  m.state = State::failed;
  m.updatedAt = kNow.addingTimeInterval(-60);
  m.lastError = CaptureSpoolManifestError{"prepare_capture", "native_error", "offline", kNow, true};
  m.calendarId = "primary";
  m.eventId = "evt";
  m.seriesKey = "series";
  return m;
}

// No meeting, the same calendar, event, series, capture path and sources as failedIntent(), kNow
// as the current time and a window of 86400 seconds.
CapturePrepareRetryContext calendarContext() {
  return CapturePrepareRetryContext{
      std::nullopt, "primary", "evt", "series", "native-process", CaptureSourceSet{true, true},
      kNow,         86400};
}

// Reuse needs the failed state, no progress past prepare, the same capture path and sources, and
// an update at most 86400 seconds old, inclusive. A context meeting id must match the manifest's
// and then overrides the event; without one, calendar, event and series must agree, and both sides
// lacking all three also matches, yet sharing only a series does not. The error step is ignored.
TEST(CaptureSpoolManifestReuse, QualifiesOnlyAFailedIntentThatNeverGotPastPrepare) {
  using M = CaptureSpoolManifest;
  using C = CapturePrepareRetryContext;
  struct Case {
    const char* name;
    std::function<void(M&, C&)> change;
    bool reusable;
  };
  const Case cases[] = {
      {"as built", [](M&, C&) {}, true},
      {"updated exactly a day ago", [](M& m, C&) { m.updatedAt = kNow.addingTimeInterval(-86400); },
       true},
      {"updated a day and a second ago",
       [](M& m, C&) { m.updatedAt = kNow.addingTimeInterval(-86401); }, false},
      {"not failed", [](M& m, C&) { m.state = State::prepared; }, false},
      {"has audio file", [](M& m, C&) { m.audioFilePath = "/x.wav"; }, false},
      {"has storage path", [](M& m, C&) { m.storagePath = "a/b"; }, false},
      {"one upload attempt", [](M& m, C&) { m.uploadAttempt = 1; }, false},
      {"uploaded bytes", [](M& m, C&) { m.uploadedBytes = 1; }, false},
      {"transcription id", [](M& m, C&) { m.transcriptionId = "t"; }, false},
      {"transcription request", [](M& m, C&) { m.transcriptionRequestId = kKey; }, false},
      {"transcription time", [](M& m, C&) { m.transcriptionRequestedAt = kNow; }, false},
      {"no capture path", [](M& m, C&) { m.capturePath.reset(); }, false},
      {"other capture path", [](M& m, C&) { m.capturePath = "web-tab"; }, false},
      {"other sources", [](M&, C& c) { c.requestedSources.systemAudio = false; }, false},
      {"any error step", [](M& m, C&) { m.lastError->step = "upload_recording"; }, true},
      {"same meeting, other event",
       [](M& m, C& c) {
         m.meetingId = kMeeting;
         c.meetingId = kMeeting;
         c.eventId = "other";
       },
       true},
      {"context meeting, manifest none", [](M&, C& c) { c.meetingId = kMeeting; }, false},
      {"other event", [](M& m, C&) { m.eventId = "other"; }, false},
      {"manifest series, context none", [](M&, C& c) { c.seriesKey.reset(); }, false},
      {"neither has a series",
       [](M& m, C& c) {
         m.seriesKey.reset();
         c.seriesKey.reset();
       },
       true},
      {"manifest meeting ignored by calendar match", [](M& m, C&) { m.meetingId = kMeeting; },
       true},
      {"no identity on either side, manifest has a meeting",
       [](M& m, C& c) {
         m.calendarId = m.eventId = m.seriesKey = std::nullopt;
         c.calendarId = c.eventId = c.seriesKey = std::nullopt;
         m.meetingId = kMeeting;
       },
       true},
      {"context calendar id only",
       [](M& m, C& c) {
         m.calendarId = m.eventId = m.seriesKey = std::nullopt;
         c.eventId = c.seriesKey = std::nullopt;
       },
       false},
      {"context series only",
       [](M& m, C& c) {
         m.calendarId = m.eventId = std::nullopt;
         c.calendarId = c.eventId = std::nullopt;
       },
       false},
      {"context without identity, manifest with event",
       [](M&, C& c) { c.calendarId = c.eventId = c.seriesKey = std::nullopt; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M manifest = failedIntent();
    C context = calendarContext();
    c.change(manifest, context);
    EXPECT_EQ(manifest.isReusableFailedPrePrepareIntent(context), c.reusable);
  }
}

// The active manifest wins when it qualifies; otherwise the stored one with the latest updatedAt,
// then latest createdAt, then earliest in the list. Non-qualifying manifests are skipped, and
// nothing qualifying gives nullopt.
TEST(CaptureSpoolManifestReuse, PrefersActiveThenChangedLastThenCreatedLastThenListOrder) {
  const CapturePrepareRetryContext context = calendarContext();
  auto intent = [](double updatedAgo, double createdAgo, const char* title) {
    CaptureSpoolManifest m = failedIntent();
    m.updatedAt = kNow.addingTimeInterval(-updatedAgo);
    m.createdAt = kNow.addingTimeInterval(-createdAgo);
    m.title = title;
    return m;
  };
  // A single upload attempt disqualifies this otherwise newest intent, so it is skipped whether
  // passed as active or stored.
  CaptureSpoolManifest notReusable = intent(1, 1, "uploaded");
  notReusable.uploadAttempt = 1;

  struct Case {
    const char* name;
    std::optional<CaptureSpoolManifest> active;
    std::vector<CaptureSpoolManifest> stored;
    std::optional<std::string> chosenTitle;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, {}, std::nullopt},
      {"active beats newer stored",
       intent(500, 500, "active"),
       {intent(10, 10, "stored")},
       "active"},
      {"unusable active falls back", notReusable, {intent(10, 10, "stored")}, "stored"},
      {"changed last",
       std::nullopt,
       {intent(30, 5, "old"), intent(20, 90, "new"), notReusable},
       "new"},
      {"equal change, created last",
       std::nullopt,
       {intent(20, 90, "early"), intent(20, 80, "late")},
       "late"},
      {"all equal, list order",
       std::nullopt,
       {intent(20, 80, "first"), intent(20, 80, "second")},
       "first"},
      {"outside the window", std::nullopt, {intent(86401, 90000, "stale")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<CaptureSpoolManifest> chosen =
        CaptureSpoolManifest::reusableFailedPrePrepareIntent(c.active, c.stored, context);
    // Titles tell which case's manifest came back, since every intent shares the same ids and key.
    EXPECT_EQ(chosen ? chosen->title : std::nullopt, c.chosenTitle);
    if (chosen) {
      EXPECT_EQ(chosen->idempotencyKey, kKey);
    }
  }
}

}  // namespace
}  // namespace quorvane
