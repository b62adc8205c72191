// The upcoming refresh over the loopback service (its order, its error ending, overlapping runs and
// a change of account while it waits), the conversion of the service's events, the menu meeting
// with its calendar draft, and the coming-up popover's actions.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/AppKit/NSPopover.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"
#include "QuorvaneApp/MenuBar/StatusItemController.hpp"
#include "Support/ManualClock.hpp"
#include "Support/WaitUntil.hpp"
#include "UpcomingRig.hpp"

namespace quorvane {
namespace {

using test::FakeGate;
using test::FakeReply;
using test::FakeRoute;
using test::RecordedRequest;
using test::UpcomingRig;

// Ids in snapshot order, so a wrong order shows up as a readable list difference.
std::vector<std::string> ids(const std::vector<MacUpcomingEvent>& events) {
  std::vector<std::string> found;
  for (const MacUpcomingEvent& event : events) found.push_back(event.id);
  return found;
}

// Assumes the brief request carries an eventId query item. The reply gives an agenda naming that
// event, which the refresh test expects to place the event in nonEmptyBriefEventIDs.
FakeReply briefWithAgenda(const RecordedRequest& request) {
  MacBriefResponseData brief;
  brief.agenda = MacBriefResponseData::Agenda{"Talk about " + *request.queryItem("eventId"), "Cal"};
  return UpcomingRig::envelope(request, JSONEncoder().encode(brief));
}

// ----- conversions -----

TEST(UpcomingConversion, KindsVideoLinksTimesAndJoinLinks) {
  using Kind = MacMeetingURLKind;
  // The wire `native` and `nativeApp` both map to nativeApp, and only `none` has no video link.
  struct Case {
    wire::MacMeetingURLKind wire;
    Kind kind;
    bool hasVideoLink;
  };
  const Case kinds[] = {{wire::MacMeetingURLKind::browser, Kind::browser, true},
                        {wire::MacMeetingURLKind::nativeApp, Kind::nativeApp, true},
                        {wire::MacMeetingURLKind::native, Kind::nativeApp, true},
                        {wire::MacMeetingURLKind::unknown, Kind::unknown, true},
                        {wire::MacMeetingURLKind::none, Kind::none, false}};
  for (const Case& c : kinds) {
    SCOPED_TRACE(wire::rawValue(c.wire));
    // Every case starts from the same rig event and changes only the kind, so a difference can
    // come only from the kind mapping.
    MacUpcomingEventDTO dto = UpcomingRig::event("a", 0);
    dto.meetingUrlKind = c.wire;
    const std::optional<MacUpcomingEvent> event = AppDelegate::upcomingEvent(dto);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->meetingURLKind, c.kind);
    EXPECT_EQ(event->hasVideoLink, c.hasVideoLink);
  }

  // A start that fails to parse drops the whole event. An end that fails to parse, or is empty,
  // keeps the event with no end.
  struct Times {
    std::string startsAt;
    std::string endsAt;
    bool kept;
    bool hasEnd;
  };
  // Fractional seconds and a +01:00 offset both parse. "2024-05-01 09:00" has a space and no
  // seconds, so that event is dropped, as is one with an empty start.
  const Times times[] = {{"2024-05-01T09:00:00.250Z", "2024-05-01T09:30:00.000Z", true, true},
                         {"2024-05-01T09:00:00Z", "2024-05-01T10:30:00+01:00", true, true},
                         {"2024-05-01T09:00:00Z", "", true, false},
                         {"2024-05-01 09:00", "2024-05-01T09:30:00Z", false, false},
                         {"", "2024-05-01T09:30:00Z", false, false}};
  for (const Times& t : times) {
    SCOPED_TRACE(t.startsAt + " / " + t.endsAt);
    MacUpcomingEventDTO dto = UpcomingRig::event("a", 0);
    dto.startsAt = t.startsAt;
    dto.endsAt = t.endsAt;
    const std::optional<MacUpcomingEvent> event = AppDelegate::upcomingEvent(dto);
    EXPECT_EQ(event.has_value(), t.kept);
    if (event) {
      EXPECT_EQ(event->endsAt.has_value(), t.hasEnd);
    }
  }
  // UpcomingRig::event("a", 0) formats the clock's default start plus 0 seconds, so the parsed
  // start must come back as exactly that date.
  EXPECT_EQ(AppDelegate::upcomingEvent(UpcomingRig::event("a", 0))->startsAt,
            test::ManualClock::kDefaultStart);

  struct Link {
    std::optional<std::string> text;
    std::optional<std::string> url;
  };
  // joinURL trims surrounding whitespace and keeps the scheme's and host's case as given. It
  // rejects other schemes, a URL with no host, mailto, plain text, empty text and absent text.
  const Link links[] = {{"  https://meet.example.com/x \n", "https://meet.example.com/x"},
                        {"HTTP://Zoom.example.com/j/1", "HTTP://Zoom.example.com/j/1"},
                        {"ftp://files.example.com/x", std::nullopt},
                        {"https:///nohost", std::nullopt},
                        {"mailto:someone@example.com", std::nullopt},
                        {"not a url", std::nullopt},
                        {"", std::nullopt},
                        {std::nullopt, std::nullopt}};
  for (const Link& l : links) {
    SCOPED_TRACE(l.text.value_or("(absent)"));
    const std::optional<URL> url = AppDelegate::joinURL(l.text);
    // Comparing absolute strings lets a missing URL meet the nullopt expectation through the
    // ternary.
    EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, l.url);
  }
}

TEST(UpcomingConversion, SharesWithoutADateAreLeftOutInOrder) {
  // "yesterday" is no ISO 8601 date, so s2 is left out. s1's ".5Z" fraction is accepted, and the
  // rest keep their input order.
  const MacRecentSharesResponseData answer{{{"s1", "One", "one.pdf", "2024-05-01T08:00:00.5Z"},
                                            {"s2", "Two", "two.pdf", "yesterday"},
                                            {"s3", "Three", "three.pdf", "2024-04-30T08:00:00Z"}}};
  const std::vector<MacRecentShare> shares = AppDelegate::recentShares(answer);
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].artifactID, "s1");
  EXPECT_EQ(shares[1].artifactID, "s3");
  EXPECT_EQ(shares[1].updatedAt, *ISO8601::date("2024-04-30T08:00:00Z"));
}

// ----- the refresh -----

TEST(UpcomingRefresh, FetchesSideBySideThenTheEarliestBriefThenSharesThenAssignsAndPlans) {
  UpcomingRig rig;
  // "soon" cannot be parsed, so this event is dropped from the snapshot and never competes for the
  // brief.
  MacUpcomingEventDTO unparsable = UpcomingRig::event("bad", 60);
  unparsable.startsAt = "soon";
  // "b" and "c" start together, before "late": the one listed first is asked for.
  rig.answerUpcoming({UpcomingRig::event("late", 7200), UpcomingRig::event("b", 600), unparsable,
                      UpcomingRig::event("c", 600)});
  rig.h.service.setDefault(FakeRoute::brief, briefWithAgenda);
  // A brief request left pending by an earlier run: the suppressed plan removes it.
  rig.addPendingRequest("quorvane.premeeting.primary.old");
  // Launching signed in waits for the first upcoming answer and settles, so the brief and shares
  // requests that follow have also ended before the checks.
  rig.launchSignedIn();

  const MacCaptureState::UpcomingSnapshot& upcoming = rig.delegate().captureState().upcoming;
  EXPECT_EQ(upcoming.status, "ok");
  // Events keep the service's order, not start order: "late" starts 7200 s after the default start
  // yet stays first.
  EXPECT_EQ(ids(upcoming.events), (std::vector<std::string>{"late", "b", "c"}));
  EXPECT_EQ(upcoming.generatedAt, *ISO8601::date("2024-05-01T09:00:00Z"));
  EXPECT_TRUE(upcoming.f3BriefEnabled);
  EXPECT_EQ(upcoming.nonEmptyBriefEventIDs, std::set<std::string>{"b"});
  // One brief request per refresh, for the earliest meeting, using its DTO eventId: "b" gives
  // "b-event".
  ASSERT_EQ(rig.h.service.requestCount(FakeRoute::brief), 1u);
  EXPECT_EQ(rig.h.service.requests(FakeRoute::brief)[0].queryItem("eventId"), "b-event");
  EXPECT_EQ(rig.delegate().briefInputsByEventID().count("b"), 1u);
  EXPECT_FALSE(rig.delegate().recentShares().empty());

  std::vector<FakeRoute> routes = rig.refreshRoutes();
  ASSERT_EQ(routes.size(), 4u);
  // Upcoming and preferences are sent side by side, so their relative order is not fixed. Sorting
  // just those two makes the check independent of which went first, while brief and then recent
  // shares must follow in that order.
  std::sort(routes.begin(), routes.begin() + 2);
  EXPECT_EQ(routes, (std::vector<FakeRoute>{FakeRoute::upcoming, FakeRoute::preferences,
                                            FakeRoute::brief, FakeRoute::recentShares}));

  // The render of the new snapshot still saw the old (empty) brief map: it is replaced after.
  const auto firstOk = std::find_if(rig.renderLog->renders.begin(), rig.renderLog->renders.end(),
                                    [](const auto& r) { return r.upcoming.status == "ok"; });
  ASSERT_NE(firstOk, rig.renderLog->renders.end());
  EXPECT_EQ(firstOk->briefInputs, 0u);
  // Then the plan: suppressed by the card, so every pending brief request is removed.
  EXPECT_EQ(rig.center->removalCalls(),
            std::vector<std::vector<std::string>>{{"quorvane.premeeting.primary.old"}});
  // A suppressed plan also schedules nothing.
  EXPECT_TRUE(rig.delegate().scheduledBriefNotificationIDs().empty());
}

TEST(UpcomingRefresh, AFailedMeetingsRequestCancelsThePreferencesAndEndsInTwoAssignments) {
  UpcomingRig rig;
  rig.answerUpcoming({UpcomingRig::event("a", 600)});
  rig.launchSignedIn();
  // Kept from the successful launch, to show the failed refresh reports the old generatedAt and
  // leaves the preferences untouched.
  const Date firstGenerated = *rig.delegate().captureState().upcoming.generatedAt;
  const MacPreferencesSnapshot preferences = rig.delegate().serverPreferences();

  // The preferences answer never comes unless cancelled: the refresh ends all the same.
  auto gate = std::make_shared<FakeGate>();
  FakeReply held = FakeReply::json(200, "{}");
  held.gate = gate;
  rig.h.service.script(FakeRoute::preferences, held);
  rig.h.service.script(FakeRoute::upcoming, FakeReply::errorEnvelope(500, "internal", "boom"));
  // Thirty seconds pass so the second snapshot's stamp, rig.now(), differs from the first one's.
  rig.h.loop.advance(30);
  // Only this refresh's renders are counted.
  rig.renderLog->renders.clear();
  rig.refresh();

  const auto& renders = rig.renderLog->renders;
  // Two renders: first the error, keeping the old generatedAt, then a second stamped with the
  // current time that still holds the earlier event "a".
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_EQ(renders[0].upcoming.status, "error");
  EXPECT_EQ(renders[0].upcoming.generatedAt, firstGenerated);
  EXPECT_EQ(renders[1].upcoming.generatedAt, rig.now());
  EXPECT_EQ(ids(renders[1].upcoming.events), std::vector<std::string>{"a"});
  EXPECT_EQ(rig.delegate().serverPreferences(), preferences);
  // Releases the held reply, so nothing is left waiting on the gate when the rig is torn down.
  gate->open();
}

TEST(UpcomingRefresh, FailuresOfEachRequestTable) {
  struct Case {
    const char* name;
    FakeRoute route;
    std::string status;
    bool sharesKept;
  };
  // A failed preferences request turns the refresh into an error that keeps the earlier single
  // event. Failed shares or brief requests still end "ok" with both new events. In every case the
  // shares from launch survive.
  const Case cases[] = {{"preferences", FakeRoute::preferences, "error", true},
                        {"recent shares", FakeRoute::recentShares, "ok", true},
                        {"brief", FakeRoute::brief, "ok", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpcomingRig rig;
    rig.answerUpcoming({UpcomingRig::event("a", 600)});
    rig.h.service.setDefault(FakeRoute::brief, briefWithAgenda);
    rig.launchSignedIn();
    const std::vector<MacRecentShare> shares = rig.delegate().recentShares();
    ASSERT_FALSE(shares.empty());
    rig.answerUpcoming({UpcomingRig::event("a", 600), UpcomingRig::event("b", 900)});
    rig.h.service.script(c.route, FakeReply::errorEnvelope(503, "unavailable", "later"));
    // The capture starts here, so only this refresh's log lines are searched.
    const Log::Capture log;
    rig.refresh();
    const MacCaptureState::UpcomingSnapshot& upcoming = rig.delegate().captureState().upcoming;
    EXPECT_EQ(upcoming.status, c.status);
    EXPECT_EQ(upcoming.events.size(), c.status == "ok" ? 2u : 1u);
    EXPECT_EQ(rig.delegate().recentShares(), shares);
    const bool briefFailed = c.route == FakeRoute::brief;
    // Only a brief failure logs the pre-meeting brief message, and it also leaves no brief inputs.
    EXPECT_EQ(log.contains("[quorvane] could not load pre-meeting brief: "), briefFailed);
    if (briefFailed) {
      EXPECT_TRUE(rig.delegate().briefInputsByEventID().empty());
    }
  }
}

TEST(UpcomingRefresh, TheLastRefreshToFinishWins) {
  UpcomingRig rig;
  rig.launchSignedIn();
  auto gate = std::make_shared<FakeGate>();
  // The scripted reply blocks until the gate opens, then answers "first". The launch request has
  // already been answered by then.
  rig.h.service.script(FakeRoute::upcoming, [gate](const RecordedRequest& request) {
    EXPECT_TRUE(gate->wait(test::kEventPatience)) << "the test never opened the gate";
    MacUpcomingResponseData answer;
    answer.generatedAt = "2024-05-01T09:00:00Z";
    answer.events = {UpcomingRig::event("first", 600)};
    return UpcomingRig::envelope(request, JSONEncoder().encode(answer));
  });
  // Spawned rather than run to the end, so the test can act while this refresh waits on the gate.
  spawn(rig.h.loop.loop(), rig.delegate().refreshUpcoming());
  // A count of two, the launch's request plus this one, shows the spawned refresh is now waiting
  // on the gate.
  ASSERT_TRUE(
      rig.h.settleUntil([&] { return rig.h.service.requestCount(FakeRoute::upcoming) == 2; }));
  rig.answerUpcoming({UpcomingRig::event("second", 600)});
  // The default answer now lists "second", and this refresh runs to its end while the first is
  // still held.
  rig.refresh();
  EXPECT_EQ(ids(rig.delegate().captureState().upcoming.events), std::vector<std::string>{"second"});
  gate->open();
  // The held refresh finishes last and its "first" replaces "second": results land in finishing
  // order, not starting order.
  ASSERT_TRUE(rig.h.settleUntil([&] {
    return ids(rig.delegate().captureState().upcoming.events) == std::vector<std::string>{"first"};
  }));
}

TEST(UpcomingRefresh, ARefreshThatResumesAfterSignOutWritesAndPlansNothing) {
  UpcomingRig rig;
  rig.answerUpcoming({UpcomingRig::event("a", 600)});
  rig.h.service.setDefault(FakeRoute::brief, briefWithAgenda);
  rig.launchSignedIn();
  ASSERT_FALSE(rig.delegate().recentShares().empty());
  const MacPreferencesSnapshot preferences = rig.delegate().serverPreferences();
  // Remembered to show later that no notification plan ran after the held refresh resumed.
  const std::size_t removals = rig.center->removalCalls().size();

  auto gate = std::make_shared<FakeGate>();
  rig.h.service.script(FakeRoute::upcoming, [gate](const RecordedRequest& request) {
    EXPECT_TRUE(gate->wait(test::kEventPatience)) << "the test never opened the gate";
    MacUpcomingResponseData answer;
    answer.generatedAt = "2024-05-01T09:00:00Z";
    answer.events = {UpcomingRig::event("other", 600)};
    return UpcomingRig::envelope(request, JSONEncoder().encode(answer));
  });
  bool done = false;
  // The coroutine sets `done` only after the refresh returns. Its reference parameters stay valid
  // because the test waits for `done` before leaving.
  spawn(rig.h.loop.loop(), [](AppDelegate& delegate, bool& finished) -> Task<void> {
    co_await delegate.refreshUpcoming();
    finished = true;
  }(rig.delegate(), done));
  ASSERT_TRUE(
      rig.h.settleUntil([&] { return rig.h.service.requestCount(FakeRoute::upcoming) == 2; }));
  // Sign-out happens while the upcoming request is held on the gate.
  rig.delegate().signOut();
  // The next account never sees this one's shares or briefs.
  EXPECT_TRUE(rig.delegate().recentShares().empty());
  EXPECT_TRUE(rig.delegate().briefInputsByEventID().empty());
  gate->open();
  // Waits for the held refresh to resume and return.
  ASSERT_TRUE(rig.h.settleUntil([&] { return done; }));

  const MacCaptureState::UpcomingSnapshot& upcoming = rig.delegate().captureState().upcoming;
  // After resuming it wrote nothing. The snapshot stays signed-out and empty, the preferences are
  // unchanged, and brief, shares and removals stay at their launch counts.
  EXPECT_EQ(upcoming.status, "signed-out");
  EXPECT_TRUE(upcoming.events.empty());
  EXPECT_EQ(rig.delegate().serverPreferences(), preferences);
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::brief), 1u);
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::recentShares), 1u);
  EXPECT_EQ(rig.center->removalCalls().size(), removals);
}

TEST(UpcomingRefresh, ARefusedSessionShowsSignedOutInsteadOfStaleMeetings) {
  UpcomingRig rig;
  rig.answerUpcoming({UpcomingRig::event("a", 600)});
  rig.launchSignedIn();
  ASSERT_EQ(rig.delegate().captureState().upcoming.events.size(), 1u);
  // Read before the refusal, to show the account epoch moves on when the session ends.
  const std::uint64_t epoch = rig.delegate().accountEpoch();
  // The backend no longer knows the session, and it comes due for a refresh: the token endpoint
  // refuses it.
  rig.h.service.revokeSession();
  rig.accountClock->advance(3600);
  rig.refresh();

  EXPECT_FALSE(rig.delegate().conditions().signedIn);
  EXPECT_EQ(rig.delegate().captureState().upcoming.status, "signed-out");
  EXPECT_TRUE(rig.delegate().captureState().upcoming.events.empty());
  EXPECT_GT(rig.delegate().accountEpoch(), epoch);
  // Counted after the refusal; the next refresh must not raise it.
  const std::size_t meetingsAsked = rig.h.service.requestCount(FakeRoute::upcoming);
  // Later refreshes know it too.
  rig.refresh();
  EXPECT_EQ(rig.delegate().captureState().upcoming.status, "signed-out");
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::upcoming), meetingsAsked);
}

TEST(UpcomingRefresh, SignedOutSendsNothing) {
  UpcomingRig rig;
  // Launched with no stored session.
  rig.h.launch();
  EXPECT_EQ(rig.delegate().captureState().upcoming.status, "signed-out");
  // No refresh route was asked at all.
  EXPECT_TRUE(rig.refreshRoutes().empty());
}

TEST(UpcomingRefresh, TheTimerRefreshesEveryMinute) {
  UpcomingRig rig;
  rig.launchSignedIn();
  const std::size_t asked = rig.h.service.requestCount(FakeRoute::upcoming);
  // At 59 seconds after launch no timer refresh has been sent yet.
  rig.h.loop.advance(59);
  rig.h.loop.settle();
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::upcoming), asked);
  // The new answer is set before the tick, so the timer refresh shows up as exactly one event. The
  // launch answer was an empty list.
  rig.answerUpcoming({UpcomingRig::event("new", 600)});
  rig.h.loop.advance(1);
  ASSERT_TRUE(
      rig.h.settleUntil([&] { return rig.delegate().captureState().upcoming.events.size() == 1; }));
  rig.h.loop.settle();
  // The tick at 60 seconds sent exactly one more request.
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::upcoming), asked + 1);
}

// ----- the menu meeting -----

TEST(MenuMeeting, ALinkedMeetingOpensAtOnceAndADraftIsMadeForTheOthers) {
  UpcomingRig rig;
  MacUpcomingEventDTO linked = UpcomingRig::event("linked", 600);
  // The "/" and "?" in the id must be percent-encoded in the page path, giving "m%2F1%3Fx".
  linked.linkedMeetingId = "m/1?x";
  rig.answerUpcoming({linked, UpcomingRig::event("plain", 900)});
  rig.launchSignedIn();
  const auto& web = rig.delegate().windowController()->web();
  ASSERT_TRUE(web);
  // The URL of the newest page load in the main window.
  const auto lastLoad = [&] { return web->loads().back().request->url.absoluteString(); };
  const std::string base = rig.h.service.webURL().absoluteString();

  rig.delegate().openMenuMeeting(std::string("linked"));
  EXPECT_EQ(lastLoad(), base + "meetings/m%2F1%3Fx");
  // A linked meeting opens its page directly, with no calendar draft request.
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::calendarDraft), 0u);

  // With no id, the earliest meeting is chosen: "linked" at 600 s before "plain" at 900 s.
  rig.delegate().openMenuMeeting(std::nullopt);  // the next meeting is the linked one
  EXPECT_EQ(lastLoad(), base + "meetings/m%2F1%3Fx");

  // The refresh after the draft brings the meetings the service now lists.
  rig.answerUpcoming({linked, UpcomingRig::event("plain", 900), UpcomingRig::event("new", 999)});
  // An unlinked meeting asks for a calendar draft, opens the page it names, then refreshes the
  // upcoming list.
  rig.delegate().openMenuMeeting(std::string("plain"));
  ASSERT_TRUE(
      rig.h.settleUntil([&] { return rig.delegate().captureState().upcoming.events.size() == 3; }));
  rig.h.loop.settle();
  const auto drafts = rig.h.service.requests(FakeRoute::calendarDraft);
  ASSERT_EQ(drafts.size(), 1u);
  const auto body = JSONDecoder().decode<MacCalendarDraftRequest>(drafts[0].body);
  // The draft carries the DTO's eventId.
  EXPECT_EQ(body.eventId, "plain-event");
  // The page is under meetings/ but is not the linked one, so it comes from the draft's answer.
  EXPECT_TRUE(lastLoad().starts_with(base + "meetings/"));
  EXPECT_NE(lastLoad(), base + "meetings/m%2F1%3Fx");

  // Unknown ids, and anything while signed out, do nothing.
  const std::size_t loads = web->loads().size();
  rig.delegate().openMenuMeeting(std::string("gone"));
  // An unknown id loads no page.
  EXPECT_EQ(web->loads().size(), loads);
}

TEST(MenuMeeting, ADraftAnsweredAfterSignOutOpensNoPageButStillRefreshes) {
  UpcomingRig rig;
  rig.answerUpcoming({UpcomingRig::event("plain", 900)});
  rig.launchSignedIn();
  auto gate = std::make_shared<FakeGate>();
  // The draft reply is held until the gate opens.
  rig.h.service.script(FakeRoute::calendarDraft, [gate](const RecordedRequest& request) {
    EXPECT_TRUE(gate->wait(test::kEventPatience)) << "the test never opened the gate";
    return UpcomingRig::envelope(request, R"({"meetingId":"d1","reused":false})");
  });
  rig.delegate().openMenuMeeting(std::string("plain"));
  ASSERT_TRUE(
      rig.h.settleUntil([&] { return rig.h.service.requestCount(FakeRoute::calendarDraft) == 1; }));
  rig.delegate().signOut();
  // The extra second gives the snapshot made after the draft a stamp of its own, so the wait below
  // can spot it.
  rig.h.loop.advance(1);  // so the refresh after the draft makes a snapshot of its own
  // Counts page loads, taking a missing web view as zero.
  const std::size_t pagesBefore = rig.delegate().windowController()->web()
                                      ? rig.delegate().windowController()->web()->loads().size()
                                      : 0;
  gate->open();
  // The snapshot stamped with the current time shows the refresh after the draft has run.
  ASSERT_TRUE(rig.h.settleUntil(
      [&] { return rig.delegate().captureState().upcoming.generatedAt == rig.now(); }));
  EXPECT_EQ(rig.delegate().captureState().upcoming.status, "signed-out");
  rig.h.loop.settle();
  const auto& web = rig.delegate().windowController()->web();
  // Signed out when the draft answered, so no page was opened.
  EXPECT_EQ(web ? web->loads().size() : 0, pagesBefore);
}

TEST(MenuMeeting, AFailedDraftIsLoggedAndRefreshesNothing) {
  // The capture is made before the rig, so every log line from launch on is recorded.
  const Log::Capture log;
  UpcomingRig failing;
  failing.answerUpcoming({UpcomingRig::event("plain", 900)});
  failing.launchSignedIn();
  failing.h.service.script(FakeRoute::calendarDraft,
                           FakeReply::errorEnvelope(500, "internal", "no"));
  // Counted before the failing draft, to show no refresh follows it.
  const std::size_t refreshes = failing.h.service.requestCount(FakeRoute::upcoming);
  failing.delegate().openMenuMeeting(std::string("plain"));
  // Waits for the failure log, then settles so any refresh it queued would have been sent.
  ASSERT_TRUE(failing.h.settleUntil(
      [&] { return log.contains("[quorvane] could not open calendar meeting from menu bar: "); }));
  failing.h.loop.settle();
  EXPECT_EQ(failing.h.service.requestCount(FakeRoute::upcoming), refreshes);
}

// ----- the coming-up popover -----

TEST(PopoverActions, EachActionClosesStartsOrOpensAsItShould) {
  UpcomingRig rig;
  rig.answerUpcoming({UpcomingRig::event("a", 600)});
  // Starts end quickly: the service refuses to prepare them.
  rig.h.service.setDefault(FakeRoute::prepareCapture, [](const RecordedRequest&) {
    return FakeReply::errorEnvelope(500, "internal", "no");
  });
  rig.launchSignedIn();
  AppDelegate& delegate = rig.delegate();
  // Before each case the popover is shown again at the status item's anchor, on its minY edge, and
  // ui.popoverOpen is set, so every case starts from an open popover.
  const auto markOpen = [&] {
    MacCaptureState state = delegate.captureState();
    state.ui.popoverOpen = true;
    delegate.setCaptureState(state);
    const std::shared_ptr<appkit::NSView> anchor = delegate.status()->popoverAnchorView();
    delegate.comingUpController()->popover()->show(anchor->bounds(), anchor,
                                                   appkit::NSRectEdge::minY);
  };
  struct Case {
    const char* name;
    MacPopoverAction action;
    bool popoverShown;      // after the action
    bool markedOpen;        // ui.popoverOpen after the action
    bool startRequested;    // a capture start was asked for
    std::string openedURL;  // by the workspace, if any
  };
  // The two permission actions open this prefix followed by their own privacy anchor.
  const std::string pane = "x-apple.systempreferences:com.apple.preference.security?";
  // The four start actions always ask for a start. Only a known id closes the popover and clears
  // ui.popoverOpen, while an unknown or missing id leaves both. Recording without a meeting also
  // closes and clears. See all and settings close the popover but leave the open flag set.
  const Case cases[] = {
      {"start known", MacPopoverAction::startNativeCapture("a"), false, false, true, ""},
      {"web tab known", MacPopoverAction::startWebTabCapture("a"), false, false, true, ""},
      {"start unknown", MacPopoverAction::startNativeCapture("zz"), true, true, true, ""},
      {"start no id", MacPopoverAction::startWebTabCapture(std::nullopt), true, true, true, ""},
      {"disabled", MacPopoverAction::disabled("why"), true, true, false, ""},
      {"microphone", MacPopoverAction::openMicrophonePermission(), true, true, false,
       pane + "Privacy_Microphone"},
      {"system audio", MacPopoverAction::openSystemAudioPermission(), true, true, false,
       pane + "Privacy_ScreenCapture"},
      {"without meeting", MacPopoverAction::recordWithoutMeeting(), false, false, true, ""},
      {"see all", MacPopoverAction::seeAllUpcoming(), false, true, false, ""},
      {"settings", MacPopoverAction::settings(), false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    markOpen();
    rig.h.workspace.openedURLs.clear();
    delegate.handlePopoverAction(c.action);
    // Read at once, because the in-flight flag drops as soon as the refused prepare request ends
    // the start.
    const bool started = delegate.captureStartInFlight();
    // Waits for any start to end, so the next case starts with none in flight.
    ASSERT_TRUE(rig.h.settleUntil([&] { return !delegate.captureStartInFlight(); }));
    rig.h.loop.settle();
    EXPECT_EQ(delegate.comingUpController()->popover()->isShown(), c.popoverShown);
    EXPECT_EQ(delegate.captureState().ui.popoverOpen, c.markedOpen);
    EXPECT_EQ(started, c.startRequested);
    EXPECT_EQ(rig.h.workspace.openedURLs,
              c.openedURL.empty() ? std::vector<std::string>{} : std::vector{c.openedURL});
  }
}

}  // namespace
}  // namespace quorvane
