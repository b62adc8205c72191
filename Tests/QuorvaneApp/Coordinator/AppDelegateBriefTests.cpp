// Briefs (their conversion, the panel and its actions), brief notifications (the permission flow,
// the plan as built and a plan that may be scheduled, responses and presentation) and the
// "Meeting starting" card (its input and actions).
#include <gtest/gtest.h>

#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingBriefController.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"
#include "UpcomingRig.hpp"

namespace quorvane {
namespace {

namespace un = usernotifications;
using test::FakeReply;
using test::FakeRoute;
using test::RecordedRequest;
using test::UpcomingRig;

constexpr const char* kNotificationsPane =
    "x-apple.systempreferences:com.apple.Notifications-Settings.extension";

FakeReply fullBrief(const RecordedRequest& request) {
  MacBriefResponseData brief;
  brief.agenda = MacBriefResponseData::Agenda{"Roadmap", "Calendar"};
  brief.lastTime = MacBriefResponseData::LastTime{"m0",         "Last",       "Shipped it",
                                                  std::nullopt, std::nullopt, "Notes"};
  return UpcomingRig::envelope(request, JSONEncoder().encode(brief));
}

// ----- conversion -----

TEST(BriefConversion, BlocksFromTheAnswer) {
  const MacUpcomingEvent event = *AppDelegate::upcomingEvent(UpcomingRig::event("a", 600));
  MacActionDTO ownSeries{"x1",  "m",   std::nullopt, "team",       std::nullopt, "  Send notes ",
                         "Ann", "Fri", "Notes",      std::nullopt, std::nullopt};
  MacActionDTO noSeries = ownSeries;
  noSeries.id = "x2";
  noSeries.seriesKey.reset();
  MacBriefResponseData full;
  full.source = MacBriefResponseData::Source{"primary", "a-event", "weekly", std::nullopt};
  full.agenda = MacBriefResponseData::Agenda{"  Roadmap\n", "Calendar"};
  full.lastTime =
      MacBriefResponseData::LastTime{"m0", "Last", "  Summary  ", std::nullopt, "r1", "Notes"};
  full.openActions = {ownSeries, noSeries};

  const MacPreMeetingBriefInput input = AppDelegate::preMeetingBriefInput(full, event, true);
  EXPECT_TRUE(input.capabilityEnabled);
  EXPECT_EQ(input.event, event);
  ASSERT_TRUE(input.lastTime);
  EXPECT_EQ(input.lastTime->excerpt, "Summary");
  EXPECT_EQ(input.lastTime->summaryRevisionID, "r1");
  EXPECT_EQ(input.lastTime->scopeLabel, "Series: weekly");
  ASSERT_EQ(input.openActions.size(), 2u);
  EXPECT_EQ(input.openActions[0].text, "  Send notes ");
  EXPECT_EQ(input.openActions[0].scopeLabel, "Series: team");
  EXPECT_EQ(input.openActions[1].scopeLabel, "Series: weekly");
  ASSERT_TRUE(input.agenda);
  EXPECT_EQ(input.agenda->text, "Roadmap");

  struct Case {
    const char* name;
    std::function<void(MacBriefResponseData&)> change;
    bool lastTime;
    bool agenda;
    std::size_t actions;
    std::string actionScope;
  };
  const Case cases[] = {
      {"suppressed", [](auto& b) { b.suppress = true; }, false, false, 0, ""},
      {"empty", [](auto& b) { b.empty = true; }, false, false, 0, ""},
      {"blank excerpt wins over the summary", [](auto& b) { b.lastTime->excerpt = " \n"; }, false,
       true, 2, "Series: weekly"},
      {"blank agenda", [](auto& b) { b.agenda->text = " \n\t"; }, true, false, 2, "Series: weekly"},
      {"no source: the event's series", [](auto& b) { b.source.reset(); }, true, true, 2,
       "Series: series-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacBriefResponseData answer = full;
    c.change(answer);
    const MacPreMeetingBriefInput converted =
        AppDelegate::preMeetingBriefInput(answer, event, true);
    EXPECT_EQ(converted.lastTime.has_value(), c.lastTime);
    EXPECT_EQ(converted.agenda.has_value(), c.agenda);
    ASSERT_EQ(converted.openActions.size(), c.actions);
    if (c.actions > 1) {
      EXPECT_EQ(converted.openActions[1].scopeLabel, c.actionScope);
    }
  }
}

// ----- the brief panel -----

TEST(BriefPanel, OpensForAMeetingWithABriefAndItsActionsCloseOrStart) {
  UpcomingRig rig;
  rig.answerUpcoming({UpcomingRig::event("a", 600), UpcomingRig::event("b", 900)});
  rig.h.service.setDefault(FakeRoute::brief, fullBrief);
  rig.h.service.setDefault(FakeRoute::prepareCapture, [](const RecordedRequest&) {
    return FakeReply::errorEnvelope(500, "internal", "no");
  });
  rig.launchSignedIn();
  AppDelegate& delegate = rig.delegate();
  const auto& panel = delegate.preMeetingBriefController()->window();

  delegate.openPreMeetingBrief("b");  // no brief for the later meeting
  EXPECT_FALSE(panel->isVisible());
  delegate.handlePreMeetingBriefAction(MacPreMeetingBriefAction::openBrief(std::nullopt));
  EXPECT_TRUE(panel->isVisible());
  // Under the status item, right edges lined up.
  const auto statusWindow = delegate.status()->popoverAnchorView()->window();
  ASSERT_TRUE(statusWindow);
  EXPECT_EQ(panel->frame().maxX(), statusWindow->frame().maxX());
  EXPECT_EQ(panel->frame().maxY(), statusWindow->frame().minY() - 8);
  delegate.handlePreMeetingBriefAction(MacPreMeetingBriefAction::later("a"));
  EXPECT_FALSE(panel->isVisible());

  for (const char* id : {"a", "gone"}) {
    SCOPED_TRACE(id);
    delegate.openPreMeetingBrief("a");
    ASSERT_TRUE(panel->isVisible());
    delegate.handlePreMeetingBriefAction(MacPreMeetingBriefAction::capture(std::string(id)));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(delegate.captureStartInFlight());
    ASSERT_TRUE(rig.h.settleUntil([&] { return !delegate.captureStartInFlight(); }));
  }
}

// ----- brief notifications -----

TEST(BriefNotifications, PermissionIsAskedOnlyWhenNotDeterminedElseItsPaneOpens) {
  using Status = un::UNAuthorizationStatus;
  struct Case {
    const char* name;
    Status status;
    bool fails;
    bool asked;
    bool paneOpened;
    MacPermissionStatus after;
  };
  const Case cases[] = {
      {"denied", Status::denied, false, false, true, MacPermissionStatus::denied},
      {"granted", Status::authorized, false, false, true, MacPermissionStatus::granted},
      {"not determined", Status::notDetermined, false, true, false, MacPermissionStatus::granted},
      {"request fails", Status::notDetermined, true, true, true,
       MacPermissionStatus::notDetermined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpcomingRig rig;
    rig.launchSignedIn();
    rig.addPendingRequest("quorvane.premeeting.primary.old");
    rig.center->setAuthorizationStatus(c.status);
    if (c.fails) rig.center->failNextAuthorizationRequest(un::UNError::notificationsNotAllowed());
    rig.h.workspace.openedURLs.clear();
    const Log::Capture log;
    rig.runToEnd(rig.delegate().requestOrOpenNotificationPermission());

    EXPECT_EQ(rig.center->authorizationRequests().size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(rig.center->authorizationRequests()[0],
                un::UNAuthorizationOptionAlert | un::UNAuthorizationOptionSound);
    }
    EXPECT_EQ(rig.h.workspace.openedURLs, c.paneOpened
                                              ? std::vector<std::string>{kNotificationsPane}
                                              : std::vector<std::string>{});
    EXPECT_EQ(rig.delegate().captureState().permissions.notifications, c.after);
    EXPECT_EQ(log.contains("[quorvane] could not request notification permission: "), c.fails);
    // An answered question plans again: as built, that removes what is pending.
    EXPECT_EQ(rig.center->pendingRequests().empty(), c.asked && !c.fails);
  }
}

class SchedulableBriefs : public ::testing::Test, public UpcomingRig {
 protected:
  SchedulableBriefs()
      : UpcomingRig([](AppDelegate::Dependencies& d) { d.preMeetingCardEnabled = false; }) {
    // The brief of "a" comes due at 550 s, off the coordinator's 15- and 60-second ticks: a tick
    // at the same instant would fire first and let a refresh still in flight plan past the fire
    // date, removing the request before it is delivered.
    answerUpcoming({UpcomingRig::event("a", 610), UpcomingRig::event("b", 900)});
    h.service.setDefault(FakeRoute::brief, fullBrief);
    h.service.setDefault(FakeRoute::prepareCapture, [](const RecordedRequest&) {
      return FakeReply::errorEnvelope(500, "internal", "no");
    });
    addPendingRequest("quorvane.premeeting.primary.old");
    launchSignedIn();
    // The plan waits for the brief's answer, which a loaded machine may give after the launch
    // settled: a clock moved on before it would plan past the fire date.
    EXPECT_TRUE(h.settleUntil([&] {
      const auto pending = center->pendingRequests();
      return pending.size() == 1 && pending[0].identifier == kIdentifier;
    }));
  }
  static constexpr const char* kIdentifier = "quorvane.premeeting.primary.a-event";
};

TEST_F(SchedulableBriefs, OneRequestForTheEarliestBriefAndNoneAgain) {
  ASSERT_EQ(center->pendingRequests().size(), 1u);
  EXPECT_EQ(center->pendingRequests()[0].identifier, kIdentifier);
  EXPECT_EQ(delegate().scheduledBriefNotificationIDs(), std::set<std::string>{kIdentifier});
  refresh();
  EXPECT_EQ(center->pendingRequests().size(), 1u);
  // A response without the event id finds it by the request it recorded.
  runToEnd(delegate().handlePreMeetingNotificationResponse(kIdentifier, "capture", std::nullopt));
  ASSERT_TRUE(h.settleUntil([&] { return !delegate().captureStartInFlight(); }));
  EXPECT_EQ(h.service.requestCount(FakeRoute::prepareCapture), 1u);

  // The brief loses its content: nothing is planned and nothing stays pending.
  h.service.setDefault(FakeRoute::brief, [](const RecordedRequest& request) {
    return UpcomingRig::envelope(request, R"({"empty":true,"openActions":[]})");
  });
  refresh();
  EXPECT_TRUE(center->pendingRequests().empty());
  EXPECT_TRUE(delegate().scheduledBriefNotificationIDs().empty());
}

TEST_F(SchedulableBriefs, ADeliveredNotificationShowsAsABannerAndItsActionsAreRouted) {
  // One minute before the start the request fires while the application is in front; the move
  // fires nine upcoming refreshes on the way.
  const std::size_t refreshes = h.service.requestCount(FakeRoute::upcoming);
  h.loop.advance(550);
  ASSERT_FALSE(center->presentations().empty());
  EXPECT_EQ(center->presentations()[0].options,
            un::UNNotificationPresentationOptionBanner | un::UNNotificationPresentationOptionSound);
  const auto& panel = delegate().preMeetingBriefController()->window();
  bool handled = false;
  ASSERT_TRUE(center->respond(kIdentifier, "openBrief", [&] { handled = true; }));
  ASSERT_TRUE(h.settleUntil([&] { return handled; }));
  EXPECT_TRUE(panel->isVisible());
  delegate().handlePreMeetingBriefAction(MacPreMeetingBriefAction::later("a"));
  // A refresh past the fire date ends the plan. The cases count the refreshes they cause: the
  // nine the clock's move fired and this one must all have reached the service first.
  refresh();
  EXPECT_TRUE(delegate().scheduledBriefNotificationIDs().empty());
  ASSERT_TRUE(
      h.settleUntil([&] { return h.service.requestCount(FakeRoute::upcoming) == refreshes + 10; }));

  struct Case {
    const char* name;
    std::string action;
    std::optional<std::string> hint;
    bool refreshes;
    bool starts;
  };
  const Case cases[] = {
      {"later", "later", "a", false, false},
      {"dismissed", std::string(un::UNNotificationDismissActionIdentifier), "a", false, false},
      {"capture", "capture", "a", false, true},
      // Past its fire date the plan is no longer pending, and its bookkeeping is gone.
      {"no hint after the plan ended", "capture", std::nullopt, false, false},
      {"a meeting no longer upcoming", "capture", "gone", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = h.service.requestCount(FakeRoute::upcoming);
    const std::size_t prepares = h.service.requestCount(FakeRoute::prepareCapture);
    runToEnd(delegate().handlePreMeetingNotificationResponse(kIdentifier, c.action, c.hint));
    ASSERT_TRUE(h.settleUntil([&] { return !delegate().captureStartInFlight(); }));
    EXPECT_EQ(h.service.requestCount(FakeRoute::upcoming) > before, c.refreshes);
    EXPECT_EQ(h.service.requestCount(FakeRoute::prepareCapture) > prepares, c.starts);
    EXPECT_FALSE(panel->isVisible());
  }
}

// ----- the "Meeting starting" card -----

TEST(MeetingCard, ActionsDismissJoinAndRecordAsTheyShould) {
  UpcomingRig rig;
  MacUpcomingEventDTO soon = UpcomingRig::event("soon", 60);
  MacUpcomingEventDTO noLink = UpcomingRig::event("nolink", 90);
  noLink.joinUrl.reset();
  rig.answerUpcoming({soon, noLink});
  rig.h.service.setDefault(FakeRoute::prepareCapture, [](const RecordedRequest&) {
    return FakeReply::errorEnvelope(500, "internal", "no");
  });
  rig.launchSignedIn();
  AppDelegate& delegate = rig.delegate();
  const auto& card = *delegate.preMeetingCardController();
  EXPECT_TRUE(card.panel()->isVisible());
  EXPECT_EQ(card.presentation().eventID, "soon");

  using Action = MacPreMeetingCardAction;
  struct Case {
    const char* name;
    Action action;
    bool dismissed;  // the id stays among the dismissals
    std::vector<std::string> opened;
    bool starts;
  };
  const std::string soonLink = "https://meet.example.com/soon";
  const Case cases[] = {
      {"join without a link", Action::join("nolink"), false, {}, false},
      {"record, gone", Action::record("gone"), false, {}, false},
      {"join and record, gone", Action::joinAndRecord("gone"), false, {}, false},
      {"dismiss, gone", Action::dismiss("gone"), false, {}, false},
      {"join and record without a link", Action::joinAndRecord("nolink"), true, {}, true},
      {"join", Action::join("soon"), true, {soonLink}, false},
      {"join and record", Action::joinAndRecord("soon"), true, {soonLink}, true},
      {"record", Action::record("soon"), true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.h.workspace.openedURLs.clear();
    delegate.handlePreMeetingCardAction(c.action);
    EXPECT_EQ(delegate.dismissedCardEventIDs().count(c.action.eventID), c.dismissed ? 1u : 0u);
    EXPECT_EQ(rig.h.workspace.openedURLs, c.opened);
    EXPECT_EQ(delegate.captureStartInFlight(), c.starts);
    ASSERT_TRUE(rig.h.settleUntil([&] { return !delegate.captureStartInFlight(); }));
  }
  // Both meetings dismissed: the card stays away at the next tick too.
  EXPECT_FALSE(card.panel()->isVisible());
  rig.h.loop.advance(15);
  rig.h.loop.settle();
  EXPECT_FALSE(card.panel()->isVisible());

  // Once a meeting leaves the list, the next dismissal forgets it.
  rig.answerUpcoming({noLink});
  rig.refresh();
  delegate.dismissCard("nolink");
  EXPECT_EQ(delegate.dismissedCardEventIDs(), std::set<std::string>{"nolink"});

  delegate.handlePreMeetingCardAction(Action::settings());
  EXPECT_EQ(delegate.windowController()->pendingSettingsTab(), "mac-general");
}

TEST(MeetingCard, HiddenWhileSignedOutOrRecording) {
  UpcomingRig rig;
  rig.answerUpcoming({UpcomingRig::event("soon", 60)});
  rig.launchSignedIn();
  AppDelegate& delegate = rig.delegate();
  const auto& card = *delegate.preMeetingCardController();
  ASSERT_TRUE(card.panel()->isVisible());
  delegate.setMicrophoneCapture(true);
  EXPECT_FALSE(card.panel()->isVisible());
  delegate.setMicrophoneCapture(false);
  EXPECT_TRUE(card.panel()->isVisible());
  CaptureConditions signedOut = delegate.conditions();
  signedOut.signedIn = false;
  delegate.setConditions(signedOut);
  EXPECT_FALSE(card.panel()->isVisible());

  // Starting the tick again replaces it: one timer waits, not two.
  const std::size_t waits = rig.h.loop.clock()->pendingWaits();
  delegate.startPreMeetingCardTicks();
  rig.h.loop.settle();
  EXPECT_EQ(rig.h.loop.clock()->pendingWaits(), waits);
}

}  // namespace
}  // namespace quorvane
