/*
 * Seeds a fake service with development answers: three upcoming meetings timed from launch, recent
 * shares, briefs, preferences, dictation settings, and responders for preparing a capture and
 * drafting a meeting from a calendar event. The upcoming events are fixed at install, but their
 * minutes until start are recomputed from the injected clock on every request. Capture preparation
 * and calendar drafts decode the request body and answer from it; drafts share one mutex-guarded
 * book, so the same calendar event always gets the same meeting id.
 */
#include "DevServer/DevelopmentData.hpp"

#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quorvane::test {
namespace {

constexpr double kMinute = 60;
constexpr double kHour = 3600;
// 500 million bytes, the largest upload each prepared capture advertises.
constexpr std::int64_t kMaxUploadBytes = 500LL * 1000 * 1000;
// Used for the design review's linked meeting and for any brief whose event has no link, so those
// briefs all point at one past meeting.
constexpr const char* kLinkedMeetingId = "3b9f6a52-8d1e-4c07-9a5b-2f6e1d7c8a90";

// A date that cannot be formatted becomes an empty string instead of failing.
std::string iso(Date date) { return ISO8601::string(date).value_or(""); }

// Each id derives from one short id: "product-sync" gives "dev-product-sync", "product-sync-event"
// and "series-product-sync"; the event ends `minutes` after it starts.
MacUpcomingEventDTO event(std::string id, std::string title, Date start, double minutes) {
  MacUpcomingEventDTO dto;
  dto.id = "dev-" + id;
  dto.calendarId = "primary";
  dto.eventId = id + "-event";
  dto.seriesKey = "series-" + id;
  dto.title = std::move(title);
  dto.startsAt = iso(start);
  dto.endsAt = iso(start.addingTimeInterval(minutes * kMinute));
  dto.htmlLink = "https://calendar.example.com/event?eid=" + id;
  return dto;
}

// Dated 2 hours, 26 hours and 5 days before launch.
std::vector<MacRecentShareDTO> recentShares(Date launch) {
  return {
      {"share-q3-roadmap", "Q3 roadmap recap", "q3-roadmap-recap.pdf",
       iso(launch.addingTimeInterval(-2 * kHour))},
      {"share-hiring-sync", "Hiring sync notes", "hiring-sync-notes.md",
       iso(launch.addingTimeInterval(-26 * kHour))},
      {"share-customer-faq", "Customer FAQ draft", "customer-faq.docx",
       iso(launch.addingTimeInterval(-5 * 24 * kHour))},
  };
}

MacBriefResponseData briefFor(const MacUpcomingEventDTO& event) {
  MacBriefResponseData brief;
  brief.source = MacBriefResponseData::Source{event.calendarId, event.eventId, event.seriesKey,
                                              event.linkedMeetingId};
  brief.header = MacBriefResponseData::Header{event.title, event.startsAt, event.htmlLink};
  // Only an event with agenda text gets an agenda, credited to the calendar.
  if (event.agendaText) brief.agenda = MacBriefResponseData::Agenda{*event.agendaText, "Calendar"};
  // The last meeting and both open actions name the event's linked meeting, or the shared one when
  // it has none.
  const std::string lastMeeting = event.linkedMeetingId.value_or(kLinkedMeetingId);
  brief.lastTime = MacBriefResponseData::LastTime{
      lastMeeting,
      event.title + " (last time)",
      "The team agreed to ship the onboarding changes behind a flag and review the metrics "
      "after one week.",
      "“Let's keep the flag on for internal users first.”",
      std::nullopt,
      "Last meeting"};
  brief.openActions = {
      {"action-metrics", lastMeeting, std::nullopt, event.seriesKey, std::nullopt,
       "Share the activation metrics dashboard", "Priya", "Friday", "Last meeting", std::nullopt,
       "open"},
      {"action-copy", lastMeeting, std::nullopt, event.seriesKey, std::nullopt,
       "Rewrite the empty-state copy", "Sam", std::nullopt, "Last meeting", std::nullopt, "open"},
  };
  return brief;
}

// What the responders share: meetings made from calendar drafts, one per calendar event.
struct DraftBook {
  std::mutex mutex;
  std::map<std::string, std::string> meetingByEvent;  // guarded by mutex
};

// Wraps the data in the success envelope with the request's x-request-id echoed, or an empty id
// when the header is absent.
FakeReply envelopeFor(const RecordedRequest& request, std::string_view dataJSON) {
  return FakeReply::envelope(dataJSON, 1, request.header("x-request-id").value_or(""));
}

// Answers `request` with what `answer` makes of its JSON body read as a Body. A body that is not
// one is refused with 400, and one longer than the service keeps with 413 (decoding its first part
// would refuse it as malformed), both with a code of the contract: the client shows the message of
// an envelope it can decode, and takes any other answer for a server it could not reach.
template <class Body, class Answer>
FakeReply answerBody(const RecordedRequest& request, Answer answer) {
  // bodyBytes counts what the client sent while body holds what was kept, so a larger count means
  // the body was cut short.
  if (request.bodyBytes > request.body.size()) {
    return FakeReply::errorEnvelope(413, "validationFailed",
                                    "The request is larger than the server accepts.");
  }
  std::optional<Body> body;
  try {
    // Any exception from decoding, not only a syntax error, becomes a 400 carrying its message.
    body = JSONDecoder().decode<Body>(request.body);
  } catch (const std::exception& error) {
    return FakeReply::errorEnvelope(400, "validationFailed", error.what());
  }
  return envelopeFor(request, JSONEncoder().encode(answer(*body)));
}

MacPrepareCaptureResponseData prepare(const MacPrepareCaptureRequest& body,
                                      const std::string& userID) {
  MacPrepareCaptureResponseData answer;
  // With no meeting id in the request a new random one is made, so two prepares without one name
  // different meetings.
  answer.meetingId = body.meetingId.value_or(UUID::random().lowercaseString());
  // The title comes from the request, else the calendar event, else the fallback, else
  // "Recording".
  answer.title = body.title      ? *body.title
                 : body.calendar ? body.calendar->title
                                 : body.titleFallback.value_or("Recording");
  answer.status = MacPreparationStatus::prepared;
  answer.idempotencyKey = body.idempotencyKey;
  answer.calendar = body.calendar;
  // Browser capture is required only when a calendar is given and it asks for it.
  answer.browserCaptureRequired = body.calendar && body.calendar->browserCaptureRequired;
  answer.calendarLinkApplied = body.calendar.has_value();
  // The upload key is the user id, a slash, the meeting id and ".wav": user u1 and meeting m1 give
  // "u1/m1.wav".
  answer.upload = {userID + "/" + answer.meetingId + ".wav", kMaxUploadBytes, false};
  answer.capturePath = body.capturePath.value_or(MacCapturePath::nativeProcess);
  return answer;
}

MacCalendarDraftResponseData draft(const MacCalendarDraftRequest& body, DraftBook& book) {
  const std::lock_guard lock(book.mutex);
  // Keyed by calendar id and event id: the first draft for an event stores a new random meeting
  // id, and later ones get that same id back with the flag true.
  auto [entry, made] = book.meetingByEvent.try_emplace(body.calendarId + "/" + body.eventId,
                                                       UUID::random().lowercaseString());
  return {entry->second, !made};
}

}  // namespace

// Events at the first-meeting delay, 2 hours and 4 hours after launch, lasting 30, 45 and 60
// minutes, each with a different meeting URL kind; only the customer call requires browser
// capture, and only the design review is linked to a past meeting.
std::vector<MacUpcomingEventDTO> DevelopmentData::upcomingEvents(Date launch) {
  MacUpcomingEventDTO sync = event("product-sync", "Weekly product sync",
                                   launch.addingTimeInterval(kFirstMeetingDelaySeconds), 30);
  sync.participantCount = sync.attendeeCount = 6;
  sync.platform = "zoom";
  sync.meetingUrlKind = wire::MacMeetingURLKind::nativeApp;
  sync.hasAgenda = true;
  sync.agendaText = "1. Release status\n2. Open bugs\n3. Next sprint";
  sync.joinUrl = "https://zoom.example.com/j/4815162342";

  MacUpcomingEventDTO review =
      event("design-review", "Design review: onboarding", launch.addingTimeInterval(2 * kHour), 45);
  review.participantCount = review.attendeeCount = 4;
  review.platform = "microsoft_teams";
  review.meetingUrlKind = wire::MacMeetingURLKind::native;
  review.linkedMeetingId = kLinkedMeetingId;
  review.joinUrl = "https://teams.example.com/l/meetup-join/design-review";

  MacUpcomingEventDTO customer = event("customer-call", "Customer call with Northwind",
                                       launch.addingTimeInterval(4 * kHour), 60);
  customer.participantCount = customer.attendeeCount = 3;
  customer.platform = "google_meet";
  customer.meetingUrlKind = wire::MacMeetingURLKind::browser;
  customer.browserCaptureRequired = true;
  customer.joinUrl = "https://meet.example.com/abc-defg-hij";
  return {sync, review, customer};
}

void DevelopmentData::install(FakeQuorvaneService& service, Date launch, Date (*now)()) {
  const std::vector<MacUpcomingEventDTO> events = upcomingEvents(launch);
  // The events are copied into the responder at install, so its answers keep the times fixed at
  // that launch.
  service.setDefault(FakeRoute::upcoming, [events, now](const RecordedRequest& request) {
    MacUpcomingResponseData answer;
    answer.status = MacUpcomingStatus::ok;
    answer.generatedAt = iso(now());
    // 2880 minutes is 48 hours.
    answer.lookaheadMinutes = 2880;
    answer.events = events;
    for (MacUpcomingEventDTO& event : answer.events) {
      const double seconds = ISO8601::date(event.startsAt)->timeIntervalSince(now());
      // Rounded up and never negative: a start 90 seconds ahead gives 2, one already passed gives
      // 0.
      event.minutesUntilStart = static_cast<std::int64_t>(std::ceil(std::max(0.0, seconds) / 60));
    }
    return envelopeFor(request, JSONEncoder().encode(answer));
  });
  service.setDefault(FakeRoute::preferences, [](const RecordedRequest& request) {
    return envelopeFor(request, JSONEncoder().encode(MacPreferencesSnapshot{}));
  });
  service.setDefault(
      FakeRoute::recentShares, [shares = recentShares(launch)](const RecordedRequest& request) {
        return envelopeFor(request, JSONEncoder().encode(MacRecentSharesResponseData{shares}));
      });
  service.setDefault(FakeRoute::brief, [events](const RecordedRequest& request) {
    // An absent or unknown eventId matches no event and gets a brief marked empty.
    const std::optional<std::string> eventId = request.queryItem("eventId");
    for (const MacUpcomingEventDTO& event : events) {
      if (event.eventId == eventId)
        return envelopeFor(request, JSONEncoder().encode(briefFor(event)));
    }
    MacBriefResponseData empty;
    empty.empty = true;
    return envelopeFor(request, JSONEncoder().encode(empty));
  });
  service.setDefault(FakeRoute::prepareCapture,
                     [userID = service.currentSession().userID](const RecordedRequest& request) {
                       return answerBody<MacPrepareCaptureRequest>(
                           request, [&](const auto& body) { return prepare(body, userID); });
                     });
  service.setDefault(FakeRoute::calendarDraft,
                     [book = std::make_shared<DraftBook>()](const RecordedRequest& request) {
                       return answerBody<MacCalendarDraftRequest>(
                           request, [&](const auto& body) { return draft(body, *book); });
                     });
  service.setDefault(FakeRoute::dictationConfig, [](const RecordedRequest&) {
    // Dictation is always reported off, with no key terms.
    return FakeReply::json(200, R"({"enabled":false,"keyterms":[],"noVerbatim":false})");
  });
}

}  // namespace quorvane::test
