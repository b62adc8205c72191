/*
 * Checks that the Mac service contract types decode from JSON, encode back to equal values, and
 * reject a broken required field by throwing a JSONCodingError whose key path names that field.
 * Builder functions return full sample answers for the upcoming-events, prepare-capture and brief
 * routes. Each case copies one of them and changes a single thing, so a failure points at that
 * change. Other tests pin the exact raw-value spellings of enums, the omission of absent optionals
 * on write, and the order of brief query items.
 */
#include "QuorvaneApp/Service/MacAPIContracts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace quorvane {
namespace {

using nlohmann::json;

// Every field is filled, and an extra "futureKey" object must be skipped. startsAt has fractional
// seconds while endsAt has none, so both timestamp forms get read.
json upcomingEvent() {
  return json::parse(
      R"({"id":"u1","calendarId":"primary","eventId":"e1","seriesKey":"s1","title":"Standup",
    "startsAt":"2025-03-04T09:30:00.000Z","endsAt":"2025-03-04T10:00:00Z","participantCount":3,
    "attendeeCount":4,"platform":"meet","meetingUrlKind":"native-app","browserCaptureRequired":false,
    "hasAgenda":true,"linkedMeetingId":"m1","minutesUntilStart":5,"htmlLink":"https://cal/e1",
    "agendaText":"Agenda","joinUrl":"https://meet/x","futureKey":{"ignored":true}})");
}

// Two copies of the event make the array index show up in failure paths such as
// events[1].meetingUrlKind.
json upcomingAnswer() {
  json answer = {{"status", "ok"},
                 {"generatedAt", "2025-03-04T09:00:00Z"},
                 {"lookaheadMinutes", 720},
                 {"excluded", {{"allDay", 1}, {"declined", 2}, {"noParticipantsOrVideo", 3}}}};
  answer["events"] = json::array({upcomingEvent(), upcomingEvent()});
  return answer;
}

// Both the nested calendar and the top level carry browserCaptureRequired and seriesKey, with
// different values, so a round trip must keep them apart.
json prepareAnswer() {
  return json::parse(R"({"meetingId":"6f1c8a7e-2b8e-4d8e-9a53-3f0f8f1d2c11","title":"Standup",
    "uploadPathPrefix":"u/","status":"adopted","idempotencyKey":"k","calendar":{"calendarId":"c",
    "eventId":"e","seriesKey":"s","title":"t","meetingUrlKind":"browser","browserCaptureRequired":true},
    "browserCaptureRequired":false,"seriesKey":"s","calendarLinkApplied":true,
    "upload":{"storagePath":"u/m.wav","maxUploadBytes":50000000,"resumableSupported":false},
    "preferencesSnapshot":{"scheduledMeetingNotifications":true,"recapReadyNotifications":false,
    "manualCaptureNoticeReminder":true,"showEventsWithoutParticipants":false},"capturePath":"native-process"})");
}

// The action's status is free text, and the test expects it kept verbatim rather than mapped to an
// enum.
json briefAnswer() {
  return json::parse(R"({"suppress":false,"source":{"eventId":"e"},"header":{"title":"Weekly"},
    "agenda":{"text":"a","sourceLabel":"calendar"},"lastTime":{"meetingId":"m0","sourceLabel":"recap"},
    "openActions":[{"id":"a1","meetingId":"m0","displayText":"Ship it","sourceLabel":"recap",
    "sourceTimestampMs":1700000000000,"status":"whatever the service says"}]})");
}

// Returns the key path of the JSONCodingError, or "<decoded>" when decoding succeeds, so a case
// that wrongly decodes fails with a readable value. Exceptions of any other type are not caught
// and escape into the test.
template <class T>
std::string failurePath(const json& document) {
  try {
    JSONDecoder().decode<T>(document.dump());
  } catch (const JSONCodingError& error) {
    return error.keyPath();
  }
  return "<decoded>";
}

// Compares decoded values rather than JSON text, so key order and the dropped unknown "futureKey"
// do not matter; this relies on T's operator==.
template <class T>
void expectRoundTrip(const json& document) {
  const T value = JSONDecoder().decode<T>(document.dump());
  EXPECT_EQ(JSONDecoder().decode<T>(JSONEncoder().encode(value)), value);
}

TEST(MacAPIContracts, AnswersDecodeFieldByFieldAndWriteBackEqual) {
  const auto upcoming = JSONDecoder().decode<MacUpcomingResponseData>(upcomingAnswer().dump());
  ASSERT_EQ(upcoming.events.size(), 2u);
  EXPECT_EQ(upcoming.events[0].meetingUrlKind, wire::MacMeetingURLKind::nativeApp);
  EXPECT_EQ(upcoming.events[0].attendeeCount, 4);
  // Excluded is compared as an aggregate whose field order matches the sample: allDay 1, declined
  // 2, noParticipantsOrVideo 3.
  EXPECT_EQ(upcoming.excluded, (MacUpcomingResponseData::Excluded{1, 2, 3}));
  expectRoundTrip<MacUpcomingResponseData>(upcomingAnswer());

  const auto prepared = JSONDecoder().decode<MacPrepareCaptureResponseData>(prepareAnswer().dump());
  EXPECT_EQ(prepared.status, MacPreparationStatus::adopted);
  EXPECT_EQ(prepared.upload.maxUploadBytes, 50000000);
  EXPECT_EQ(prepared.capturePath, MacCapturePath::nativeProcess);
  expectRoundTrip<MacPrepareCaptureResponseData>(prepareAnswer());

  const auto brief = JSONDecoder().decode<MacBriefResponseData>(briefAnswer().dump());
  // The brief test checks both the free-text status and that the present "source" object decodes
  // into the optional.
  EXPECT_EQ(brief.openActions.at(0).status, "whatever the service says");
  EXPECT_EQ(brief.source->eventId, "e");
  expectRoundTrip<MacBriefResponseData>(briefAnswer());
}

TEST(MacAPIContracts, BreakingAnyRequiredFieldFailsTheWholeAnswerNamingItsPath) {
  struct Case {
    const char* name;
    json document;
    std::string keyPath;
  };
  // Both lambdas take any callable that edits a fresh copy in place, so no case leaks its change
  // into another.
  auto upcomingWith = [](auto change) {
    json answer = upcomingAnswer();
    change(answer);
    return answer;
  };
  auto prepareWith = [](auto change) {
    json answer = prepareAnswer();
    change(answer);
    return answer;
  };
  // "nativeApp" and "noCalendars" are case names, not raw values, so they fail.
  // "calendar-unavailable" fails because this status's raw form is "calendarUnavailable". An
  // optional present with the wrong type fails rather than being read as absent.
  const Case upcomingCases[] = {
      {"no events", upcomingWith([](json& a) { a.erase("events"); }), "events"},
      {"unknown link kind in one event",
       upcomingWith([](json& a) { a["events"][1]["meetingUrlKind"] = "nativeApp"; }),
       "events[1].meetingUrlKind"},
      {"status in the other style", upcomingWith([](json& a) { a["status"] = "noCalendars"; }),
       "status"},
      {"hyphenated camel-case status",
       upcomingWith([](json& a) { a["status"] = "calendar-unavailable"; }), "status"},
      {"event without attendeeCount",
       upcomingWith([](json& a) { a["events"][0].erase("attendeeCount"); }),
       "events[0].attendeeCount"},
      {"event without hasAgenda", upcomingWith([](json& a) { a["events"][0].erase("hasAgenda"); }),
       "events[0].hasAgenda"},
      {"null title", upcomingWith([](json& a) { a["events"][0]["title"] = nullptr; }),
       "events[0].title"},
      {"count as text", upcomingWith([](json& a) { a["events"][0]["participantCount"] = "3"; }),
       "events[0].participantCount"},
      {"optional of the wrong type", upcomingWith([](json& a) { a["lookaheadMinutes"] = "720"; }),
       "lookaheadMinutes"},
  };
  for (const Case& c : upcomingCases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE puts the case name into any failure message, because all the cases share one
    // EXPECT.
    EXPECT_EQ(failurePath<MacUpcomingResponseData>(c.document), c.keyPath);
  }
  // "webTab" is rejected because capture paths are read only in their hyphenated raw form. The
  // largest unsigned 64-bit number is rejected at upload.maxUploadBytes.
  const Case prepareCases[] = {
      {"no calendarLinkApplied", prepareWith([](json& a) { a.erase("calendarLinkApplied"); }),
       "calendarLinkApplied"},
      {"no upload", prepareWith([](json& a) { a.erase("upload"); }), "upload"},
      {"no capturePath", prepareWith([](json& a) { a.erase("capturePath"); }), "capturePath"},
      {"case name as capture path", prepareWith([](json& a) { a["capturePath"] = "webTab"; }),
       "capturePath"},
      {"snapshot missing a flag",
       prepareWith([](json& a) { a["preferencesSnapshot"].erase("recapReadyNotifications"); }),
       "preferencesSnapshot.recapReadyNotifications"},
      {"upload without resumableSupported",
       prepareWith([](json& a) { a["upload"].erase("resumableSupported"); }),
       "upload.resumableSupported"},
      {"limit beyond 64 bits",
       prepareWith([](json& a) { a["upload"]["maxUploadBytes"] = 18446744073709551615u; }),
       "upload.maxUploadBytes"},
  };
  for (const Case& c : prepareCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failurePath<MacPrepareCaptureResponseData>(c.document), c.keyPath);
  }
  // A brief holding only a header is reported at openActions.
  EXPECT_EQ(failurePath<MacBriefResponseData>(json{{"header", {{"title", "x"}}}}), "openActions");
  // The integer 1 is not accepted where a boolean is required.
  EXPECT_EQ(failurePath<MacPreferencesSnapshot>(json{{"scheduledMeetingNotifications", true},
                                                     {"recapReadyNotifications", true},
                                                     {"manualCaptureNoticeReminder", 1},
                                                     {"showEventsWithoutParticipants", true}}),
            "manualCaptureNoticeReminder");
  // keyterms is required, unlike languageCode and secondaryLanguage.
  EXPECT_EQ(failurePath<MacDictationConfig>(json{{"enabled", true}, {"noVerbatim", false}}),
            "keyterms");
  // The route is read without an envelope: a wrapped body lacks "enabled" at the top.
  EXPECT_EQ(failurePath<MacDictationConfig>(json{
                {"data", {{"enabled", true}, {"keyterms", json::array()}, {"noVerbatim", false}}}}),
            "enabled");
}

TEST(MacAPIContracts, OptionalFieldsReadNullAsAbsentAndAreOmittedWhenWritten) {
  json answer = prepareAnswer();
  // Removing these seven keys still decodes, which shows each one is optional.
  for (const char* key : {"status", "idempotencyKey", "calendar", "browserCaptureRequired",
                          "seriesKey", "uploadPathPrefix", "preferencesSnapshot"}) {
    answer.erase(key);
  }
  const auto prepared = JSONDecoder().decode<MacPrepareCaptureResponseData>(answer.dump());
  EXPECT_FALSE(prepared.status || prepared.idempotencyKey || prepared.calendar ||
               prepared.preferencesSnapshot);

  json event = upcomingEvent();
  // An explicit null reads as absent just as an erased key does. After encoding, neither key is
  // written, not even as null.
  event["platform"] = nullptr;
  event.erase("minutesUntilStart");
  const auto dto = JSONDecoder().decode<MacUpcomingEventDTO>(event.dump());
  EXPECT_FALSE(dto.platform.has_value());
  const json written = json::parse(JSONEncoder().encode(dto));
  EXPECT_FALSE(written.contains("platform"));
  EXPECT_FALSE(written.contains("minutesUntilStart"));

  // A partial snapshot writes only the fields that were set.
  PartialMacPreferencesSnapshot partial;
  partial.recapReadyNotifications = false;
  EXPECT_EQ(json::parse(JSONEncoder().encode(partial)), (json{{"recapReadyNotifications", false}}));

  const auto dictation = JSONDecoder().decode<MacDictationConfig>(
      R"({"enabled":false,"keyterms":[],"noVerbatim":false,"languageCode":null})");
  EXPECT_FALSE(dictation.languageCode || dictation.secondaryLanguage);
}

// contractVersion 1 appears in the output without being set, so the request supplies it. The enum
// values are written in their hyphenated raw forms.
TEST(MacAPIContracts, PrepareRequestWritesOnlyWhatIsPresent) {
  MacPrepareCaptureRequest request;
  request.idempotencyKey = "0f6d2c4e-0000-4000-8000-000000000001";
  request.client = MacClientDescriptor{10, "1.0.0"};
  request.clientMeetingId = "0f6d2c4e-0000-4000-8000-000000000002";
  request.requestedSources = MacRequestedSources{true, true};
  request.capturePath = MacCapturePath::webTab;
  request.noteMode = MacPrepareNoteMode::existingNote;
  const json written = json::parse(JSONEncoder().encode(request));
  EXPECT_EQ(
      written,
      json::parse(R"({"contractVersion":1,"idempotencyKey":"0f6d2c4e-0000-4000-8000-000000000001",
    "client":{"bridgeVersion":10,"appVersion":"1.0.0"},"clientMeetingId":"0f6d2c4e-0000-4000-8000-000000000002",
    "requestedSources":{"mic":true,"system":true},"capturePath":"web-tab","noteMode":"existing-note"})"));
}

// Matching is exact and case-sensitive, and the empty string is rejected. Every known raw value
// maps back to the same text through rawValue.
TEST(MacAPIContracts, RawValuesMatchExactly) {
  struct Case {
    std::string_view text;
    bool known;
  };
  const Case kinds[] = {{"browser", true},  {"native-app", true}, {"native", true},
                        {"unknown", true},  {"none", true},       {"nativeApp", false},
                        {"Browser", false}, {"", false}};
  for (const Case& c : kinds) {
    SCOPED_TRACE(c.text);
    const auto kind = wire::macMeetingURLKindFromRaw(c.text);
    ASSERT_EQ(kind.has_value(), c.known);
    if (kind) {
      EXPECT_EQ(wire::rawValue(*kind), c.text);
    }
  }
  // Upcoming statuses mix spellings: "no-calendars" is hyphenated while "calendarUnavailable" is
  // camel case.
  EXPECT_EQ(macUpcomingStatusFromRaw("no-calendars"), MacUpcomingStatus::noCalendars);
  EXPECT_EQ(macUpcomingStatusFromRaw("calendarUnavailable"),
            MacUpcomingStatus::calendarUnavailable);
  EXPECT_EQ(macPrepareNoteModeFromRaw("existing-note"), MacPrepareNoteMode::existingNote);
  // Preparation statuses are case-sensitive too: "Adopted" is unknown.
  EXPECT_EQ(macPreparationStatusFromRaw("Adopted"), std::nullopt);
}

// Items come out in the order meetingId, calendarId, seriesKey, whatever order they were set in.
// An empty string still counts as present and is emitted.
TEST(MacAPIContracts, BriefQueryBecomesItemsOfThePresentFieldsInOrder) {
  MacBriefQuery query;
  EXPECT_TRUE(query.queryItems().empty());
  query.seriesKey = "s";
  query.calendarId = "c";
  query.meetingId = "";
  using Items = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(query.queryItems(),
            (Items{{"meetingId", ""}, {"calendarId", "c"}, {"seriesKey", "s"}}));
}

}  // namespace
}  // namespace quorvane
