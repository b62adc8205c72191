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
    EXPECT_TRUE(harness.settleUntil(
        [&] { return delegate().captureState().upcoming.status != "unknown"; }));
    // The hand-off page arrives: from now on the page receives its events.
    web()->commitNavigation();
  }

  AppDelegate& delegate() { return *harness.delegate; }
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
    EXPECT_EQ(delegate().comingUpController()->content()->presentation,
              delegate().comingUpPresentation(harness.loop.clock()->now()));
  }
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
