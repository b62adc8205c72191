// The development server's generated account, read through the real API client: every answer
// decodes as the client expects, and the data has what a run of the application needs.
#include "DevServer/DevelopmentData.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "QuorvaneApp/Service/MacAPIClient.hpp"
#include "QuorvaneApp/Service/ServiceTestSupport.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {
namespace {

constexpr Date kLaunch = test::ServiceFixture::kNow;

Date atLaunch() { return kLaunch; }

class DevelopmentDataTest : public ::testing::Test {
 protected:
  DevelopmentDataTest() { test::DevelopmentData::install(fixture.service, kLaunch, &atLaunch); }

  MacAPIClient client() const {
    return MacAPIClient{fixture.config(), fixture.service.currentSession().accessToken,
                        MacAPITransport::urlSession(fixture.session)};
  }

  test::ServiceFixture fixture;
};

TEST_F(DevelopmentDataTest, UpcomingMeetingsCoverTheKindsARunNeeds) {
  const MacUpcomingResponseData upcoming = fixture.run(client().upcoming());
  ASSERT_EQ(upcoming.status, MacUpcomingStatus::ok);
  EXPECT_EQ(ISO8601::date(upcoming.generatedAt), kLaunch);
  ASSERT_EQ(upcoming.events.size(), 3u);

  const MacUpcomingEventDTO& first = upcoming.events[0];
  EXPECT_EQ(ISO8601::date(first.startsAt), kLaunch.addingTimeInterval(90));
  EXPECT_EQ(first.minutesUntilStart, 2);
  EXPECT_TRUE(first.joinUrl.has_value());
  EXPECT_TRUE(std::any_of(upcoming.events.begin(), upcoming.events.end(),
                          [](const auto& e) { return e.linkedMeetingId.has_value(); }));
  EXPECT_TRUE(std::any_of(upcoming.events.begin(), upcoming.events.end(), [](const auto& e) {
    return e.browserCaptureRequired && e.meetingUrlKind == wire::MacMeetingURLKind::browser;
  }));
}

TEST_F(DevelopmentDataTest, PreferencesSharesAndBriefsDecode) {
  EXPECT_EQ(fixture.run(client().preferences()), MacPreferencesSnapshot{});
  EXPECT_EQ(fixture.run(client().recentShares()).artifacts.size(), 3u);

  const MacUpcomingEventDTO first = test::DevelopmentData::upcomingEvents(kLaunch)[0];
  const MacBriefResponseData brief =
      fixture.run(client().brief({std::nullopt, first.calendarId, first.eventId, first.seriesKey}));
  ASSERT_TRUE(brief.header.has_value());
  EXPECT_EQ(brief.header->title, first.title);
  EXPECT_TRUE(brief.agenda.has_value());
  EXPECT_FALSE(brief.openActions.empty());

  const MacBriefResponseData unknown =
      fixture.run(client().brief({std::nullopt, "primary", "no-such-event", std::nullopt}));
  EXPECT_EQ(unknown.empty, true);
}

TEST_F(DevelopmentDataTest, PrepareAnswersTheRequestItWasGiven) {
  MacPrepareCaptureRequest request;
  request.idempotencyKey = "6e0b4c1a-55a3-4f0e-9d7b-0c2d1e3f4a5b";
  request.meetingId = "0d6a2f3e-1b4c-4d5e-8f9a-0b1c2d3e4f5a";
  request.titleFallback = "Recording";
  request.capturePath = MacCapturePath::webTab;
  const MacPrepareCaptureResponseData answer = fixture.run(client().prepareCapture(request));
  EXPECT_EQ(answer.meetingId, *request.meetingId);
  EXPECT_EQ(answer.idempotencyKey, request.idempotencyKey);
  EXPECT_EQ(answer.title, "Recording");
  EXPECT_EQ(answer.capturePath, MacCapturePath::webTab);
  EXPECT_EQ(answer.upload.storagePath,
            fixture.service.currentSession().userID + "/" + answer.meetingId + ".wav");

  request.meetingId.reset();
  EXPECT_NE(fixture.run(client().prepareCapture(request)).meetingId, answer.meetingId);
}

// A refusal reaches the person as the service's own message only when the client can decode it:
// with a code of the contract.
TEST_F(DevelopmentDataTest, ABodyItCannotReadIsRefusedWithAnEnvelopeOfTheContract) {
  MacPrepareCaptureRequest large;
  large.idempotencyKey = "6e0b4c1a-55a3-4f0e-9d7b-0c2d1e3f4a5b";
  large.title = std::string(test::RecordedRequest::kKeptBodyBytes, 'x');
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"not a prepare request", R"({"title":1})", 400},
      {"larger than the service reads", JSONEncoder().encode(large), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    URLRequest request(
        fixture.config().webURL.appendingPathComponent("api/macos/captures/prepare"));
    request.httpMethod = "POST";
    request.setValue("Bearer " + fixture.service.currentSession().accessToken, "Authorization");
    request.setValue("application/json", "Content-Type");
    request.httpBody = c.body;
    const MacAPITransport::Response answer =
        fixture.run(MacAPITransport::urlSession(fixture.session)->responseData(request));
    EXPECT_EQ(answer.response.statusCode, c.status);
    std::optional<MacAPIErrorCode> code;
    EXPECT_NO_THROW(code = JSONDecoder().decode<MacAPIErrorEnvelope>(answer.data).code)
        << answer.data;
    EXPECT_EQ(code, MacAPIErrorCode::validationFailed);
  }
}

TEST_F(DevelopmentDataTest, ADraftIsMadeOncePerEvent) {
  MacUpcomingEvent event;
  event.calendarID = "primary";
  event.eventID = "product-sync-event";
  event.title = "Weekly product sync";
  event.startsAt = kLaunch;
  const MacCalendarDraftResponseData made = fixture.run(client().prepareCalendarDraft(event));
  const MacCalendarDraftResponseData again = fixture.run(client().prepareCalendarDraft(event));
  EXPECT_FALSE(made.reused);
  EXPECT_TRUE(again.reused);
  EXPECT_EQ(again.meetingId, made.meetingId);
  EXPECT_FALSE(fixture.run(client().dictationConfig()).enabled);
}

}  // namespace
}  // namespace quorvane
