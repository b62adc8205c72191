/*
 * MacAPIClient is tested here against the fixture's recording fake service, and at the end against
 * a FakeURLSession, so every request's method, path, query, headers and body can be checked after
 * the call. The tests also check how replies are read: enveloped routes must carry contract
 * version 1, failing answers become typed MacAPIClient::Error values, undecodable successes throw
 * the decoder's JSONCodingError, and transport failures pass through as URLError. failureOf and
 * apiError turn a call that should fail into its exception and then into the client's Error type,
 * so a table of cases can compare errors directly.
 */
#include "QuorvaneApp/Service/MacAPIClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "Platform/Foundation/URLError.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "QuorvaneApp/Service/ServiceTestSupport.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "Support/FakeURLSession.hpp"

namespace quorvane {
namespace {

using nlohmann::json;
using test::FakeReply;
using test::FakeRoute;
using test::RecordedRequest;

// A complete preferences object, used both as a valid reply and as the data of a reply with the
// wrong contract version.
constexpr const char* kPreferences =
    R"({"scheduledMeetingNotifications":true,"recapReadyNotifications":false,)"
    R"("manualCaptureNoticeReminder":true,"showEventsWithoutParticipants":false})";

class MacAPIClientTest : public ::testing::Test {
 protected:
  // The fixed token "token-1" makes the expected Authorization header an exact string.
  MacAPIClient client() const {
    return MacAPIClient{fixture.config(), "token-1", MacAPITransport::urlSession(fixture.session)};
  }

  // The error a call ends with.
  template <class T>
  std::exception_ptr failureOf(Task<T> task) {
    // The task runs to completion on the fixture's loop; any exception it ends with is captured
    // and returned.
    try {
      fixture.run(std::move(task));
    } catch (...) {
      return std::current_exception();
    }
    // A call that succeeds where a failure was expected is recorded as a test failure, and nullptr
    // is returned.
    ADD_FAILURE() << "the call succeeded";
    return nullptr;
  }

  MacAPIClient::Error apiError(std::exception_ptr failure) {
    // Rethrowing is how the captured exception is sorted by type. Any other exception is recorded,
    // and invalidResponse is returned so the caller's comparison still runs.
    try {
      std::rethrow_exception(failure);
    } catch (const MacAPIClient::Error& error) {
      return error;
    } catch (const std::exception& other) {
      ADD_FAILURE() << "another error: " << other.what();
    }
    return MacAPIClient::Error::invalidResponse();
  }

  test::ServiceFixture fixture;
};

// The end is a parameter so that one test can send it and another can leave it out; the start's
// quarter second checks that milliseconds are encoded.
MacUpcomingEvent event(std::optional<Date> end) {
  MacUpcomingEvent e;
  e.id = "u1";
  e.calendarID = "team+ops@example.com";
  e.eventID = "e1";
  e.seriesKey = "s1";
  e.title = "Planning";
  e.startsAt = Date::fromUnixTime(1741080600.25);  // 2025-03-04T09:30:00.250Z
  e.endsAt = end;
  return e;
}

TEST_F(MacAPIClientTest, EachRouteSendsItsMethodPathHeadersAndBody) {
  struct Case {
    const char* name;
    FakeRoute route;
    std::function<void()> call;
    const char* method;
    const char* path;
    bool enveloped;
    bool hasBody;
  };
  const MacAPIClient api = client();
  MacPrepareCaptureRequest prepare;
  prepare.idempotencyKey = "k";
  // One reply is scripted per route, so each case below makes exactly one request. The dictation
  // route gets plain JSON because its answers are not enveloped.
  fixture.service.script(
      FakeRoute::upcoming,
      FakeReply::envelope(R"({"status":"ok","generatedAt":"2025-03-04T09:00:00Z","events":[]})"));
  fixture.service.script(FakeRoute::preferences, FakeReply::envelope(kPreferences));
  fixture.service.script(FakeRoute::recentShares, FakeReply::envelope(R"({"artifacts":[]})"));
  fixture.service.script(FakeRoute::brief, FakeReply::envelope(R"({"openActions":[]})"));
  fixture.service.script(FakeRoute::prepareCapture,
                         FakeReply::envelope(R"({"meetingId":"m","title":"t",
      "calendarLinkApplied":false,"upload":{"storagePath":"p","maxUploadBytes":1,"resumableSupported":false},
      "capturePath":"web-tab"})"));
  fixture.service.script(FakeRoute::calendarDraft,
                         FakeReply::envelope(R"({"meetingId":"d","reused":true})"));
  fixture.service.script(
      FakeRoute::dictationConfig,
      FakeReply::json(200, R"({"enabled":true,"keyterms":["Quorvane"],"noVerbatim":false})"));
  const Case cases[] = {
      {"upcoming", FakeRoute::upcoming,
       [&] { EXPECT_TRUE(fixture.run(api.upcoming()).events.empty()); }, "GET",
       "/api/calendar/macos/upcoming", true, false},
      {"preferences", FakeRoute::preferences,
       [&] { EXPECT_FALSE(fixture.run(api.preferences()).recapReadyNotifications); }, "GET",
       "/api/macos/preferences", true, false},
      {"recent shares", FakeRoute::recentShares, [&] { fixture.run(api.recentShares()); }, "GET",
       "/api/macos/recent-shares", true, false},
      {"brief", FakeRoute::brief, [&] { fixture.run(api.brief(MacBriefQuery{})); }, "GET",
       "/api/macos/brief", true, false},
      {"prepare", FakeRoute::prepareCapture,
       [&] {
         EXPECT_EQ(fixture.run(api.prepareCapture(prepare)).capturePath, MacCapturePath::webTab);
       },
       "POST", "/api/macos/captures/prepare", true, true},
      {"draft", FakeRoute::calendarDraft,
       [&] { EXPECT_TRUE(fixture.run(api.prepareCalendarDraft(event(std::nullopt))).reused); },
       "POST", "/api/calendar/drafts", true, true},
      {"dictation", FakeRoute::dictationConfig,
       [&] {
         EXPECT_EQ(fixture.run(api.dictationConfig()).keyterms,
                   std::vector<std::string>{"Quorvane"});
       },
       "GET", "/api/dictation/config", false, false},
  };
  // After each call the route must have recorded exactly one request, which also shows that each
  // call hits only its own route.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    const std::vector<RecordedRequest> seen = fixture.service.requests(c.route);
    ASSERT_EQ(seen.size(), 1u);
    const RecordedRequest& request = seen[0];
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(request.header("Accept"), "application/json");
    const std::optional<std::string> requestId = request.header("x-request-id");
    ASSERT_TRUE(requestId.has_value());
    // The request id must be a UUID in lowercase text: parsing it and printing it in lowercase has
    // to give back the same string.
    EXPECT_EQ(UUID::fromString(*requestId).value_or(UUID()).lowercaseString(), *requestId);
    // Only enveloped routes send the contract version header; the dictation route sends none.
    EXPECT_EQ(request.header("x-quorvane-contract-version"),
              c.enveloped ? std::optional<std::string>("1") : std::nullopt);
    // Content-Type is sent only with a body; the GET routes send zero body bytes.
    EXPECT_EQ(request.header("Content-Type").has_value(), c.hasBody);
    if (c.hasBody) {
      EXPECT_EQ(request.header("Content-Type"), "application/json");
    } else {
      EXPECT_EQ(request.bodyBytes, 0u);
    }
  }
  // The draft carries the event's dates in UTC with milliseconds and leaves out the missing end.
  EXPECT_EQ(
      json::parse(fixture.service.requests(FakeRoute::calendarDraft)[0].body),
      json::parse(
          R"({"calendarId":"team+ops@example.com","eventId":"e1","seriesKey":"s1","title":"Planning",
                            "startsAt":"2025-03-04T09:30:00.250Z"})"));
  // The prepare body holds contractVersion 1 and only the fields that were set; unset optionals
  // are left out.
  EXPECT_EQ(json::parse(fixture.service.requests(FakeRoute::prepareCapture)[0].body),
            json::parse(R"({"contractVersion":1,"idempotencyKey":"k"})"));
}

TEST_F(MacAPIClientTest, RequestIdsAreFreshAndTheDraftSendsItsEnd) {
  // setDefault answers every call to the route, where script answers only one, so both draft calls
  // here get a reply.
  fixture.service.setDefault(FakeRoute::calendarDraft,
                             test::echoingEnvelope(R"({"meetingId":"d","reused":false})"));
  const MacAPIClient api = client();
  fixture.run(api.prepareCalendarDraft(event(Date::fromUnixTime(1741082400))));
  fixture.run(api.prepareCalendarDraft(event(std::nullopt)));
  const auto seen = fixture.service.requests(FakeRoute::calendarDraft);
  ASSERT_EQ(seen.size(), 2u);
  // Each request gets its own id, even from the same client.
  EXPECT_NE(seen[0].header("x-request-id"), seen[1].header("x-request-id"));
  // An end of 1741082400 is encoded in UTC with ".000" milliseconds.
  EXPECT_EQ(json::parse(seen[0].body)["endsAt"], "2025-03-04T10:00:00.000Z");
  EXPECT_FALSE(json::parse(seen[1].body).contains("endsAt"));

  // A start with no text form fails before anything is sent.
  MacUpcomingEvent broken = event(std::nullopt);
  // Infinity has no ISO 8601 text, so the body cannot be encoded, and the count stays at the two
  // earlier requests.
  broken.startsAt = Date(std::numeric_limits<double>::infinity());
  EXPECT_THROW(fixture.run(api.prepareCalendarDraft(broken)), JSONCodingError);
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::calendarDraft), 2u);
}

TEST_F(MacAPIClientTest, BriefQuerySendsThePresentFieldsEncoded) {
  fixture.service.setDefault(FakeRoute::brief, test::echoingEnvelope(R"({"openActions":[]})"));
  const MacAPIClient api = client();
  // Absent fields are left out of the query. Present ones are percent-encoded, including '+',
  // which a bare query would read as a space.
  fixture.run(api.brief(MacBriefQuery{std::nullopt, std::nullopt, "e 1&x=y", "team+ops/1"}));
  // An empty meetingId still counts as present and is sent as "meetingId=" with an empty value.
  fixture.run(api.brief(MacBriefQuery{"", "c", std::nullopt, std::nullopt}));
  const auto seen = fixture.service.requests(FakeRoute::brief);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].queryItems(),
            (std::vector<URLQueryItem>{{"eventId", "e 1&x=y"}, {"seriesKey", "team+ops/1"}}));
  EXPECT_EQ(seen[0].query, "eventId=e%201%26x%3Dy&seriesKey=team%2Bops%2F1");
  EXPECT_EQ(seen[1].queryItems(),
            (std::vector<URLQueryItem>{{"meetingId", ""}, {"calendarId", "c"}}));
}

TEST_F(MacAPIClientTest, FailingAnswersBecomeTypedErrors) {
  // A 1000-character page; the error keeps only its first 400 characters.
  const std::string page = "<html>" + std::string(994, 'x');
  // The fields are listed in the order of the envelope that errorEnvelope builds for a 404 with
  // code notFound.
  const MacAPIErrorEnvelope notFound{
      1,    1, "00000000-0000-4000-8000-000000000000", MacAPIErrorCode::notFound, "No such meeting",
      false};
  struct Case {
    const char* name;
    FakeReply reply;
    MacAPIClient::Error expected;
    std::string description;
  };
  // An unsupported contract version, or an error envelope with a known code, gives a specific
  // error. A code outside the contract ("gone") cannot be decoded as an envelope, so it falls back
  // to a plain HTTP error carrying the whole body. A body that is not UTF-8 gives empty text.
  const Case cases[] = {
      {"contract version 2", FakeReply::envelope(kPreferences, 2),
       MacAPIClient::Error::unsupportedContractVersion(2),
       "Unsupported macOS API contract version 2."},
      {"error envelope", FakeReply::errorEnvelope(404, "notFound", "No such meeting"),
       MacAPIClient::Error::server(notFound, 404), "No such meeting (HTTP 404, notFound)"},
      {"unknown error code",
       FakeReply::json(
           409, R"({"contractVersion":1,"minClientBridgeVersion":15,"requestId":"r","code":"gone",)"
                R"("message":"m","retryable":false})"),
       MacAPIClient::Error::http(
           409, R"({"contractVersion":1,"minClientBridgeVersion":15,"requestId":"r",)"
                R"("code":"gone","message":"m","retryable":false})"),
       ""},
      {"long HTML page", FakeReply::text(500, page, "text/html"),
       MacAPIClient::Error::http(500, page.substr(0, 400)), ""},
      {"body that is not UTF-8", FakeReply::text(502, "\xff\xfe bad"),
       MacAPIClient::Error::http(502, ""), "HTTP 502: "},
  };
  const MacAPIClient api = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.service.script(FakeRoute::preferences, c.reply);
    const MacAPIClient::Error error = apiError(failureOf(api.preferences()));
    EXPECT_EQ(error, c.expected);
    // Descriptions are compared only where a case gives one; an empty string means the description
    // is not checked.
    if (!c.description.empty()) {
      EXPECT_EQ(error.description(), c.description);
    }
  }
}

// Decoding the envelope comes before the version check, so even a reply claiming version 2 fails
// on its bad data. The keyPath names the first missing field, and truncated JSON gives an empty
// path.
TEST_F(MacAPIClientTest, UndecodableSuccessFailsWithTheDecoderErrorBeforeTheVersionCheck) {
  const MacAPIClient api = client();
  struct Case {
    const char* name;
    std::string body;
    std::string keyPath;
  };
  const Case cases[] = {
      {"no requestId", R"({"contractVersion":1,"minClientBridgeVersion":15,"data":{}})",
       "requestId"},
      {"version 2 with bad data",
       R"({"contractVersion":2,"minClientBridgeVersion":15,"requestId":"r","data":{}})",
       "data.scheduledMeetingNotifications"},
      {"truncated", R"({"contractVersion":1,"minClient)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture.service.script(FakeRoute::preferences, FakeReply::json(200, c.body));
    try {
      std::rethrow_exception(failureOf(api.preferences()));
    } catch (const JSONCodingError& error) {
      EXPECT_EQ(error.keyPath(), c.keyPath);
    } catch (const std::exception& other) {
      ADD_FAILURE() << other.what();
    }
  }
}

TEST_F(MacAPIClientTest, DictationConfigIsPlainAndTransportErrorsPassThrough) {
  const MacAPIClient api = client();
  fixture.service.script(FakeRoute::dictationConfig,
                         FakeReply::errorEnvelope(401, "unauthorized", "Sign in"));
  // Dictation answers are not enveloped, so an error envelope there is read as a plain HTTP error
  // with its status.
  const MacAPIClient::Error error = apiError(failureOf(api.dictationConfig()));
  EXPECT_EQ(error.kind(), MacAPIClient::Error::Kind::http);
  EXPECT_EQ(error.status(), 401);

  // An enveloped success does not decode as a plain dictation config and throws the decoder error.
  fixture.service.script(FakeRoute::dictationConfig,
                         FakeReply::envelope(R"({"enabled":true,"keyterms":[],)"
                                             R"("noVerbatim":false})"));
  EXPECT_THROW(fixture.run(api.dictationConfig()), JSONCodingError);

  // A token that would split the request is refused before anything is sent.
  const MacAPIClient injecting{fixture.config(), "t\r\nx-evil: 1",
                               MacAPITransport::urlSession(fixture.session)};
  try {
    std::rethrow_exception(failureOf(injecting.upcoming()));
  } catch (const URLError& refused) {
    EXPECT_EQ(refused.code(), URLError::Code::badURL);
  }
  EXPECT_EQ(fixture.service.requestCount(FakeRoute::upcoming), 0u);

  AppConfig unreachable = fixture.config();
  // With no host to connect to, the URLError from the transport reaches the caller unwrapped as
  // cannotConnectToHost.
  unreachable.webURL = test::FakeQuorvaneService::refusingURL();
  const MacAPIClient offline{unreachable, "token-1", MacAPITransport::urlSession(fixture.session)};
  try {
    std::rethrow_exception(failureOf(offline.upcoming()));
  } catch (const URLError& transport) {
    EXPECT_EQ(transport.code(), URLError::Code::cannotConnectToHost);
  }
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// FakeURLSession records the exact request objects, so header order and the timeout can be
// checked; it can also answer with a response that is not HTTP.
TEST(MacAPIClientRequests, SetHeadersInOrderAndRefuseAnswersThatAreNotHTTP) {
  MainLoop loop;
  const auto session = std::make_shared<test::FakeURLSession>();
  const MacAPIClient api{test::ServiceFixture::offlineConfig(), "t",
                         MacAPITransport::urlSession(session)};
  session->respond(200, R"({"contractVersion":1,"minClientBridgeVersion":1,"requestId":"r",
                            "data":{"meetingId":"m","reused":false}})");
  MacUpcomingEvent e;
  // Any finite start encodes; the other event fields keep their defaults.
  e.startsAt = Date(0);
  test::runUntilDone(loop, api.prepareCalendarDraft(e));
  session->respond(200, R"({"enabled":true,"keyterms":[],"noVerbatim":true})");
  test::runUntilDone(loop, api.dictationConfig());
  ASSERT_EQ(session->calls().size(), 2u);
  // Enveloped POSTs send Authorization, the contract version, the request id, Accept, and then
  // Content-Type last. The plain dictation GET sends only the first, third and fourth of these.
  EXPECT_EQ(test::headerNames(session->calls()[0].request),
            (std::vector<std::string>{"Authorization", "x-quorvane-contract-version",
                                      "x-request-id", "Accept", "Content-Type"}));
  // Requests carry a 60-second timeout.
  EXPECT_EQ(session->calls()[0].request.timeoutInterval, 60);
  EXPECT_EQ(test::headerNames(session->calls()[1].request),
            (std::vector<std::string>{"Authorization", "x-request-id", "Accept"}));

  session->respondNotHTTP("{}");
  try {
    test::runUntilDone(loop, api.preferences());
    ADD_FAILURE() << "answered";
  } catch (const MacAPIClient::Error& error) {
    // A reply that is not HTTP becomes invalidResponse even though its body would decode.
    EXPECT_EQ(error, MacAPIClient::Error::invalidResponse());
    EXPECT_EQ(error.description(), "The server did not return an HTTP response.");
  }
}

}  // namespace
}  // namespace quorvane
