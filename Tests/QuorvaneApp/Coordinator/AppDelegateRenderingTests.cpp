// The renderer over the launched coordinator: what reaches the status item, the page, the coming-up
// popover and the card, and that an unchanged state reaches none of them.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>

#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"
#include "Support/CoordinatorHarness.hpp"

namespace quorvane {
namespace {

class AppDelegateRenderingTest : public ::testing::Test {
 protected:
  AppDelegateRenderingTest() {
    harness.storeSession();
    harness.launch();
    // The launch's refresh of the upcoming meetings ends before a test sets its own.
    EXPECT_TRUE(harness.settleUntilUpcomingAnswered());
    // The hand-off page arrives: from now on the page receives its events.
    web()->commitNavigation();
  }

  AppDelegate& delegate() { return *harness.delegate; }
  void openPopover() {
    const std::shared_ptr<appkit::NSView> anchor = delegate().status()->popoverAnchorView();
    delegate().comingUpController()->popover()->show(anchor->bounds(), anchor,
                                                     appkit::NSRectEdge::minY);
  }
  const std::shared_ptr<webkit::WKWebView>& web() { return delegate().windowController()->web(); }
  std::size_t stateEvents() {
    std::size_t count = 0;
    for (const auto& script : web()->issuedScripts()) {
      count += script.source.find("'quorvane:state'") != std::string::npos;
    }
    return count;
  }

  // An upcoming meeting starting `inSeconds` from now.
  MacCaptureState withMeeting(double inSeconds) {
    MacCaptureState state = delegate().captureState();
    MacUpcomingEvent event;
    event.id = "evt-1";
    event.calendarID = "primary";
    event.eventID = "evt-1";
    event.seriesKey = "primary:evt-1";
    event.title = "Design review";
    event.startsAt = harness.loop.clock()->now().addingTimeInterval(inSeconds);
    event.endsAt = event.startsAt.addingTimeInterval(1800);
    state.upcoming.status = "ready";
    state.upcoming.events = {event};
    return state;
  }

  test::CoordinatorHarness harness;
};

TEST_F(AppDelegateRenderingTest, AnEqualStateRendersAndPublishesNothing) {
  ASSERT_TRUE(web());
  const int renders = delegate().status()->renderCount();
  const std::size_t published = stateEvents();
  delegate().setCaptureState(delegate().captureState());
  delegate().setConditions(delegate().conditions());
  EXPECT_EQ(delegate().status()->renderCount(), renders);
  EXPECT_EQ(stateEvents(), published);

  CaptureConditions armed = delegate().conditions();
  armed.armed = true;
  delegate().setConditions(armed);
  EXPECT_GT(delegate().status()->renderCount(), renders);
  EXPECT_TRUE(delegate().status()->conditions().armed);
  EXPECT_EQ(stateEvents(), published + 1);
  EXPECT_NE(web()->issuedScripts().back().source.find(R"("armed":true)"), std::string::npos);
}

TEST_F(AppDelegateRenderingTest, TheNextMeetingsTitleFollowsItsSettingAbsentReadingTrue) {
  struct Case {
    const char* name;
    std::optional<bool> stored;
    bool shown;
  };
  const Case cases[] = {
      {"absent", std::nullopt, true}, {"true", true, true}, {"false", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness.defaults->removeObjectForKey(AppDelegate::kShowNextMeetingKey);
    if (c.stored) harness.defaults->set(AppDelegate::kShowNextMeetingKey, *c.stored);
    delegate().setCaptureState(withMeeting(600));
    delegate().renderNativeState();
    const std::string title = delegate().status()->item()->button()->title();
    EXPECT_EQ(title.find("Design review") != std::string::npos, c.shown) << title;
    // The popover follows the same setting, through the coordinator's own presentation.
    openPopover();
    EXPECT_EQ(delegate().comingUpController()->content()->presentation,
              delegate().comingUpPresentation(harness.loop.clock()->now()));
    delegate().comingUpController()->popover()->close();
  }
}

// Hidden, the popover builds no rows; opened, it shows what it would have shown had every render
// rebuilt it: the state and the moment of the last render, changes made while it was hidden
// included, and it follows the state while open.
TEST_F(AppDelegateRenderingTest, TheOpenedPopoverShowsWhatTheLastRenderGaveIt) {
  const std::shared_ptr<ComingUpPopoverController> popover = delegate().comingUpController();
  // What a popover handed the presentation for `at` and sized for it shows at the same anchor.
  const auto expectShows = [&](Date at, const char* step) {
    SCOPED_TRACE(step);
    const MacComingUpPopoverPresentation expected = delegate().comingUpPresentation(at);
    EXPECT_EQ(popover->content()->presentation, expected);
    const std::string shown = popover->popover()->window()->dump();
    const std::shared_ptr<ComingUpPopoverController> reference =
        ComingUpPopoverController::create();
    reference->content()->presentation = expected;
    reference->popover()->setContentSize(
        {expected.width, reference->content()->preferredHeight(expected.width)});
    EXPECT_EQ(popover->popover()->contentSize(), reference->popover()->contentSize());
    const std::shared_ptr<appkit::NSView> anchor = delegate().status()->popoverAnchorView();
    reference->popover()->show(anchor->bounds(), anchor, appkit::NSRectEdge::minY);
    EXPECT_EQ(shown, reference->popover()->window()->dump());
    reference->popover()->close();
  };
  MacCaptureState state = withMeeting(600);
  for (int i = 1; i < 6; ++i) {  // more than the popover lists
    MacUpcomingEvent later = state.upcoming.events.front();
    later.id = later.eventID = "evt-later-" + std::to_string(i);
    later.title = "Planning " + std::to_string(i);
    later.startsAt = later.startsAt.addingTimeInterval(3600.0 * i);
    later.endsAt = later.startsAt.addingTimeInterval(1800);
    state.upcoming.events.push_back(later);
  }
  delegate().setCaptureState(state);
  Date renderedAt = harness.loop.clock()->now();
  // Hidden, it is already sized for what it will show.
  const appkit::NSSize hiddenSize = popover->popover()->contentSize();
  openPopover();
  expectShows(renderedAt, "opened");
  EXPECT_EQ(popover->popover()->contentSize(), hiddenSize);

  popover->popover()->close();
  state.permissions.microphone = MacPermissionStatus::granted;
  state.upcoming.events.erase(state.upcoming.events.begin());
  harness.loop.clock()->advance(5);
  delegate().setCaptureState(state);
  renderedAt = harness.loop.clock()->now();
  harness.loop.clock()->advance(5);  // no render since: the popover keeps the last one's moment
  openPopover();
  expectShows(renderedAt, "reopened after changes while hidden");

  openPopover();
  state.permissions.systemAudio = MacPermissionStatus::granted;
  delegate().setCaptureState(state);
  expectShows(harness.loop.clock()->now(), "changed while open");
}

TEST_F(AppDelegateRenderingTest, RecentSharesAreHiddenOnlyWhenTheirSettingSaysFalse) {
  ASSERT_FALSE(delegate().recentShares().empty());
  const auto listed = [&] {
    return delegate().status()->item()->menu()->itemWithTitle("Recent syncs") != nullptr;
  };
  EXPECT_TRUE(listed());  // the key is absent

  delegate().applyMacSettings(std::nullopt, std::nullopt, false);
  EXPECT_FALSE(listed());
  EXPECT_FALSE(delegate().recentShares().empty());  // hidden, not forgotten

  harness.defaults->removeObjectForKey(AppDelegate::kShowRecentSharesKey);
  delegate().renderNativeState();
  EXPECT_TRUE(listed());
}

TEST_F(AppDelegateRenderingTest, ASettingsPatchWritesOnlyItsFieldsAndThePageGetsAllThree) {
  delegate().applyMacSettings(std::nullopt, true, std::nullopt);
  EXPECT_EQ(harness.defaults->boolForKey(AppDelegate::kHudCollapsedKey), true);
  EXPECT_FALSE(harness.defaults->objectForKey(AppDelegate::kShowNextMeetingKey));
  EXPECT_FALSE(harness.defaults->objectForKey(AppDelegate::kShowRecentSharesKey));

  const webkit::WKIssuedScript& sent = web()->issuedScripts().back();
  ASSERT_NE(sent.source.find("'quorvane:mac-settings'"), std::string::npos);
  const JSONValue& message = sent.arguments.at("s");
  const JSONValue expected = JSONValue::Object{
      {"local", JSONValue::Object{{"showNextMeetingInMenuBar", true},
                                  {"hudCollapsed", true},
                                  {"showRecentSharesInMenuBar", true}}},
      {"permissions",
       JSONValue::Object{
           {"notifications",
            std::string(rawValue(delegate().captureState().permissions.notifications))}}}};
  EXPECT_EQ(message, expected);
}

TEST_F(AppDelegateRenderingTest, TheCardShowsShortlyBeforeAMeetingAndHidesWithoutOne) {
  const std::shared_ptr<appkit::NSPanel>& card = delegate().preMeetingCardController()->panel();
  delegate().setCaptureState(withMeeting(60));
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(delegate().preMeetingCardController()->presentation().eventID, "evt-1");

  MacCaptureState none = delegate().captureState();
  none.upcoming.events.clear();
  delegate().setCaptureState(none);
  EXPECT_FALSE(card->isVisible());
}

}  // namespace
}  // namespace quorvane
