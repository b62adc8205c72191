/*
 * Exercises a floating pre-meeting card controller: its panel's window settings, where show puts
 * it on the main screen, and which buttons hide with their actions. It also covers how clicks and
 * the options menu report actions through the onAction callback. A presentation is stored with
 * setPresentation, drawn with render and placed with show; present runs all three in that order.
 * Clicks read whatever presentation is stored at click time, so setPresentation alone changes what
 * they report. TearDown restores the standard screen because some cases replace the screen list.
 */
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/ViewSearch.hpp"

namespace quorvane {
namespace {

using Action = MacPreMeetingCardAction;

// A visible card for event e1 with a join-and-record primary action, three menu entries and a
// dismiss action; tests remove each of these in turn.
MacPreMeetingCardPresentation starting() {
  MacPreMeetingCardPresentation card;
  card.isVisible = true;
  card.eventID = "e1";
  card.title = "Design review";
  card.subtitle = "Starts in 2 min · Zoom";
  card.primaryTitle = "Join and record";
  card.primaryAction = Action::joinAndRecord("e1");
  card.menuItems = {{"join", "Join without recording", Action::join("e1")},
                    {"brief", "Open brief", Action::openBrief("e1")},
                    {"settings", "Settings…", Action::settings()}};
  card.dismissAction = Action::dismiss("e1");
  card.accessibilityLabel = "Meeting starting: Design review";
  return card;
}

// A screen whose whole frame is also its visible frame, so no menu bar is subtracted, at backing
// scale 2.
appkit::NSScreen screenWithVisibleFrame(appkit::NSRect visible) {
  return {.frame = visible, .visibleFrame = visible, .backingScaleFactor = 2};
}

class PreMeetingCardControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appkit::NSScreen::setScreens({appkit::NSScreen::standard()});
    // A plain field rather than a setter; one test later sets it to nullptr to check that clicks
    // then report nothing.
    card->onAction = [this](Action action) { actions.push_back(std::move(action)); };
  }
  void TearDown() override { appkit::NSScreen::setScreens({appkit::NSScreen::standard()}); }

  std::shared_ptr<appkit::NSView> content() const { return card->panel()->contentView(); }
  std::shared_ptr<appkit::NSButton> labelled(std::string_view label) const {
    return std::dynamic_pointer_cast<appkit::NSButton>(test::viewLabelled(content(), label));
  }
  // The primary button is the card button drawn in the accent style; returns null when no such
  // button is found.
  std::shared_ptr<CardButton> primary() const {
    const auto found = test::findViews(content(), [](const appkit::NSView& view) {
      const auto* button = dynamic_cast<const CardButton*>(&view);
      return button && button->style() == CardButton::Style::accent;
    });
    return found.empty() ? nullptr : std::static_pointer_cast<CardButton>(found.front());
  }
  void present(MacPreMeetingCardPresentation presentation) {
    card->setPresentation(std::move(presentation));
    card->render();
    card->show();
  }

  test::MainLoopHarness harness;
  std::shared_ptr<appkit::NSApplication> application =
      appkit::NSApplication::create(harness.loop());
  std::shared_ptr<PreMeetingCardController> card = PreMeetingCardController::create();
  std::vector<Action> actions;
};

TEST_F(PreMeetingCardControllerTest, PanelFloatsEverywhereWithoutFocusOrScreenCapture) {
  const auto& panel = *card->panel();
  EXPECT_EQ(panel.styleMask(), 0x8080u);
  EXPECT_TRUE(card->panel()->isFloatingPanel());
  EXPECT_EQ(panel.level(), 3);
  EXPECT_EQ(panel.collectionBehavior(), 0x109u);
  EXPECT_EQ(panel.sharingType(), appkit::NSWindowSharingType::none);
  EXPECT_FALSE(panel.hidesOnDeactivate());
  EXPECT_FALSE(panel.isOpaque());
  EXPECT_TRUE(panel.hasShadow());
  EXPECT_TRUE(panel.isMovableByWindowBackground());
  EXPECT_EQ(panel.appearance(), appkit::NSAppearance::named(appkit::NSAppearanceNameDarkAqua));
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(panel.accessibilityLabel(), "No meeting starting");  // the hidden card, rendered
}

// The card sits 14 points from the right and 10 below the top of the main screen's visible frame,
// 520 wide and at least 64 high, on every show, even after the user dragged it away; without a
// screen only its size changes.
TEST_F(PreMeetingCardControllerTest, ShowPlacesTheCardAtTheTopRightOfTheMainScreen) {
  struct Case {
    const char* name;
    std::vector<appkit::NSScreen> screens;
    appkit::NSRect expected;
  };
  // Worked: the right edge sits 14 in from 1440, so x = 1440 - 534 = 906. The visible top is 900 -
  // 24 = 876; subtracting 10 and the 64 height gives y = 802. The two-screen case shows the first
  // screen in the list is used, not the larger one.
  const Case cases[] = {
      {"standard screen",
       {appkit::NSScreen::standard()},
       {1440 - 534, 900 - 24 - 64 - 10, 520, 64}},  // under the 24-point menu bar
      {"visible frame off the origin",
       {screenWithVisibleFrame({100, 50, 1200, 700})},
       {100 + 1200 - 534, 50 + 700 - 74, 520, 64}},
      {"first screen is the main one",
       {screenWithVisibleFrame({0, 0, 800, 600}), screenWithVisibleFrame({800, 0, 1920, 1080})},
       {800 - 534, 600 - 74, 520, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    appkit::NSScreen::setScreens(c.screens);
    present(starting());
    EXPECT_EQ(card->panel()->frame(), c.expected);
    // A drag does not stick: the next show moves the card back to the same frame.
    card->panel()->simulateMove({10, 10});
    card->show();
    EXPECT_EQ(card->panel()->frame(), c.expected);
    EXPECT_TRUE(card->panel()->isVisible());
  }

  // With no screens there is nothing to place by. From 200, 300 at 400 x 90 the top is at 390; the
  // new 520 x 64 size keeps x 200 and that top, so y becomes 326.
  card->panel()->setFrame({200, 300, 400, 90});
  appkit::NSScreen::setScreens({});
  card->show();
  const appkit::NSRect frame = card->panel()->frame();
  EXPECT_EQ(frame.width(), 520);
  EXPECT_EQ(frame.height(), 64);
  EXPECT_EQ(frame.minX(), 200);
  EXPECT_EQ(frame.maxY(), 390);  // the size changes around the top-left corner
}

TEST_F(PreMeetingCardControllerTest, ButtonsHideWithTheirActions) {
  struct Case {
    const char* name;
    bool primary;
    bool menu;
    bool dismiss;
  };
  // Each flag removes one action source. The panel stays 520 x 64 even when every button is
  // hidden.
  for (const Case& c : {Case{"all", true, true, true}, Case{"no primary", false, true, true},
                        Case{"no menu", true, false, true}, Case{"no dismiss", true, true, false},
                        Case{"none", false, false, false}}) {
    SCOPED_TRACE(c.name);
    MacPreMeetingCardPresentation presentation = starting();
    if (!c.primary) presentation.primaryAction.reset();
    if (!c.menu) presentation.menuItems.clear();
    if (!c.dismiss) presentation.dismissAction.reset();
    present(presentation);
    // Hidden buttons are still found, so visibility rather than presence is what changes.
    EXPECT_EQ(primary()->isHidden(), !c.primary);
    EXPECT_EQ(labelled("More options")->isHidden(), !c.menu);
    EXPECT_EQ(labelled("Dismiss")->isHidden(), !c.dismiss);
    EXPECT_EQ(card->panel()->frame().width(), 520);
    EXPECT_EQ(card->panel()->frame().height(), 64);
  }
}

TEST_F(PreMeetingCardControllerTest, RenderAppliesTextsWithoutShowing) {
  // render without show fills in the texts and the panel's label but leaves the panel ordered out.
  card->setPresentation(starting());
  card->render();
  EXPECT_FALSE(card->panel()->isVisible());
  EXPECT_EQ(test::visibleTexts(content()),
            (std::vector<std::string>{"Design review", "Starts in 2 min · Zoom"}));
  EXPECT_EQ(primary()->attributedTitle()->string(), "Join and record");
  EXPECT_EQ(card->panel()->accessibilityLabel(), "Meeting starting: Design review");
}

TEST_F(PreMeetingCardControllerTest, ClicksReportTheStoredActionsAndNeverActivate) {
  present(starting());
  ASSERT_TRUE(primary()->performClick());
  ASSERT_TRUE(labelled("Dismiss")->performClick());
  EXPECT_EQ(actions, (std::vector<Action>{Action::joinAndRecord("e1"), Action::dismiss("e1")}));
  // Clicks neither activate the application nor make the panel key, so focus stays where it was.
  EXPECT_EQ(application->activationCount(), 0);
  EXPECT_FALSE(card->panel()->isKeyWindow());
  EXPECT_TRUE(card->panel()->isVisible());  // the coordinator decides when the card goes

  // The buttons act on the presentation stored at the time of the click.
  MacPreMeetingCardPresentation later = starting();
  later.primaryAction = Action::record("e2");
  card->setPresentation(later);
  primary()->performClick();
  EXPECT_EQ(actions.back(), Action::record("e2"));

  // With no callback, clicks are simply ignored.
  card->onAction = nullptr;
  actions.clear();
  primary()->performClick();
  labelled("Dismiss")->performClick();
  EXPECT_TRUE(actions.empty());
}

TEST_F(PreMeetingCardControllerTest, OptionsMenuPopsUpUnderTheChevronAndReportsTheEntry) {
  present(starting());
  const auto chevron = labelled("More options");
  // Clicking the chevron builds the menu from menuItems in order and pops it up.
  ASSERT_TRUE(chevron->performClick());
  const auto& menu = card->optionsMenu();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->dump(),
            "NSMenuItem \"Join without recording\"\nNSMenuItem \"Open brief\"\nNSMenuItem "
            "\"Settings…\"\n");
  ASSERT_TRUE(menu->lastPopUp());
  EXPECT_EQ(menu->lastPopUp()->view.lock(), chevron);
  // Popped up at 0, -6 in the chevron's coordinates, with no item to position on.
  EXPECT_EQ(menu->lastPopUp()->location, (appkit::NSPoint{0, -6}));
  EXPECT_FALSE(menu->lastPopUp()->positioningItem.lock());

  EXPECT_TRUE(menu->performActionForItem(1));
  EXPECT_EQ(actions, std::vector<Action>{Action::openBrief("e1")});

  menu->items()[2]->setRepresentedObject(std::string("settings"));  // not an action box
  // An entry whose represented object is not an action reports nothing and does not activate the
  // application.
  menu->performActionForItem(2);
  EXPECT_EQ(actions.size(), 1u);
  EXPECT_EQ(application->activationCount(), 0);
}

TEST_F(PreMeetingCardControllerTest, PressedStateLastsWhileTheMouseIsDown) {
  present(starting());
  const auto button = primary();
  bool pressedDuringAction = false;
  // The callback runs inside mouseDown while the pressed state is still set; the state clears once
  // mouseDown returns.
  card->onAction = [&](Action) { pressedDuringAction = button->isPressed(); };
  button->mouseDown(appkit::NSEvent::mouseDown({0, 0}));
  EXPECT_TRUE(pressedDuringAction);
  EXPECT_FALSE(button->isPressed());
}

TEST_F(PreMeetingCardControllerTest, ButtonsKeepTheirIntrinsicSize) {
  present(starting());
  const auto chevron = std::static_pointer_cast<CardButton>(labelled("More options"));
  // The chevron is a fixed 30 x 30 square. The primary button is 30 high and exactly as wide as
  // its content asks, which is more than 22.
  EXPECT_EQ(chevron->intrinsicContentSize(), (appkit::NSSize{30, 30}));
  EXPECT_EQ(chevron->frame().size, (appkit::NSSize{30, 30}));
  const auto button = primary();
  EXPECT_EQ(button->intrinsicContentSize().height, 30);
  EXPECT_EQ(button->frame().width(), button->intrinsicContentSize().width);
  EXPECT_GT(button->frame().width(), 22);
}

TEST_F(PreMeetingCardControllerTest, LongTextsStayOnOneLine) {
  MacPreMeetingCardPresentation presentation = starting();
  // Thirty leading W characters make the title far wider than the card, so truncation is certain.
  presentation.title = std::string(30, 'W') + " quarterly business review with every regional lead";
  present(presentation);
  EXPECT_EQ(card->panel()->frame().height(), 64);
  const auto title = std::static_pointer_cast<appkit::NSTextField>(
      test::findViews(content(), [](const appkit::NSView& view) {
        const auto* field = dynamic_cast<const appkit::NSTextField*>(&view);
        return field && field->stringValue().starts_with("WWW");
      }).front());
  // Laid out at its own width, the title takes one line ending in an ellipsis, and the card stays
  // 64 high.
  const auto lines = title->displayedLines(title->frame().width());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines.front().ends_with("…"));
  appkit::WindowPainter::writePNG(*card->panel(),
                                  QUORVANE_ARTIFACTS_DIR "/PreMeetingCardLongTitle.png", 2);
}

TEST_F(PreMeetingCardControllerTest, PaintsTheCard) {
  // Writes the shown card at scale 2 as a PNG artifact; the write must succeed.
  present(starting());
  EXPECT_TRUE(appkit::WindowPainter::writePNG(*card->panel(),
                                              QUORVANE_ARTIFACTS_DIR "/PreMeetingCard.png", 2));
}

}  // namespace
}  // namespace quorvane
