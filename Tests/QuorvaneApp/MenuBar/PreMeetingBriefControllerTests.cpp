/*
 * Drives a pre-meeting brief panel controller through a fake main loop and a fake screen list. The
 * tests check its window setup, its height for a given number of blocks, and where show places it
 * relative to an anchor view. They also check how overfull content is cut, which buttons report
 * actions, and what it draws. The fixture builds a fresh controller per test, installs the
 * standard screen and collects every reported action in a vector. The usual order is update with a
 * presentation, then show under an anchor: the frame size follows the last update even before any
 * show, and the position follows the anchor.
 */
#include "QuorvaneApp/MenuBar/PreMeetingBriefController.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "QuorvaneCaptureKit/GlyphRenderer.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/ViewSearch.hpp"

namespace quorvane {
namespace {

using Action = MacPreMeetingBriefAction;
using Block = MacPreMeetingBriefBlock;

// Builds a block with no body and no items. Its two trailing strings are drawn as a footer, joined
// by a middle dot, and as part of the card's accessibility label joined by periods.
Block block(Block::Kind kind, std::string title) {
  return {kind, std::move(title), std::nullopt, {}, "From your last meeting", "Only you"};
}

// A visible brief with a header, a last-time card and an open-actions card, and three actions all
// on event e1. The open actions cover an item with an owner, one with no owner and one with an
// empty owner, which still draws the separator.
MacPreMeetingBriefPresentation brief() {
  MacPreMeetingBriefPresentation presentation;
  presentation.isVisible = true;
  presentation.title = "Design review";
  presentation.subtitle = "Today 14:00–15:00";
  Block header = block(Block::Kind::header, "Design review");
  Block lastTime = block(Block::Kind::lastTime, "Last time");
  lastTime.body = "Agreed to ship the new onboarding behind a flag.";
  Block actions = block(Block::Kind::openActions, "Open actions");
  actions.items = {{"i1", "Send the spec", std::string("Dana")},
                   {"i2", "Book the room", std::nullopt},
                   {"i3", "Check numbers", std::string()}};
  presentation.blocks = {header, lastTime, actions};
  presentation.actions = {Action::openBrief("e1"), Action::capture("e1"), Action::later("e1")};
  presentation.accessibilityLabel = "Brief for Design review";
  return presentation;
}

// Members initialize in declaration order: the harness comes first because the application is
// created on its loop. anchorWindow holds the last anchor window so it outlives the showUnder call
// that made it.
class PreMeetingBriefControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appkit::NSScreen::setScreens({appkit::NSScreen::standard()});
    // Set before any test acts, so the vector sees every action the panel reports, including those
    // from click.
    controller->setOnAction([this](Action action) { reported.push_back(std::move(action)); });
  }

  std::shared_ptr<appkit::NSView> content() const { return controller->window()->contentView(); }
  // Searches the whole content view for a button with that title and clicks it. Returns false when
  // no button matches or the click does not go through, which is why callers wrap it in
  // ASSERT_TRUE.
  bool click(std::string_view title) const {
    const auto button = test::buttonTitled(content(), title);
    return button && button->performClick();
  }
  // Shows the panel under a 30 x 22 anchor whose bottom-left corner is at `anchor` on screen.
  void showUnder(appkit::NSPoint anchor) {
    anchorWindow = appkit::NSWindow::create({anchor.x, anchor.y, 30, 22},
                                            appkit::NSWindowStyleMask::borderless);
    // The anchor view fills the 30 x 22 window, so its bounds start at 0,0 and the panel is placed
    // by these bounds together with the view they belong to.
    auto view = appkit::NSView::create({0, 0, 30, 22});
    anchorWindow->setContentView(view);
    controller->show(view->bounds(), *view);
  }

  test::MainLoopHarness harness;
  std::shared_ptr<appkit::NSApplication> application =
      appkit::NSApplication::create(harness.loop());
  std::shared_ptr<PreMeetingBriefController> controller = PreMeetingBriefController::create();
  std::shared_ptr<appkit::NSWindow> anchorWindow;
  std::vector<Action> reported;
};

TEST_F(PreMeetingBriefControllerTest, PanelIsAHideOnDeactivateUtilityPanel) {
  const auto& panel = *controller->window();
  EXPECT_EQ(panel.styleMask(), 0x8013u);
  EXPECT_TRUE(panel.hidesOnDeactivate());
  EXPECT_TRUE(panel.isMovableByWindowBackground());
  EXPECT_EQ(panel.titleVisibility(), appkit::NSWindowTitleVisibility::hidden);
  EXPECT_EQ(content()->accessibilityLabel(), "Pre-meeting brief");

  // The application is activated first so that resigning active later is a real deactivation,
  // which must hide the panel.
  application->activate();
  controller->update(brief());
  showUnder({1300, 875});
  EXPECT_TRUE(panel.isVisible());
  // Showing makes the panel key, not merely visible.
  EXPECT_TRUE(panel.isKeyWindow());
  application->resignActive();
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(PreMeetingBriefControllerTest, HeightGrowsWithTheBlocksWithinLimits) {
  // The index is the block count. No block or one block gives the 280 minimum and two give 352.
  // Each further block adds 86 (three give 438, four 524, five 610), and from six on the 640 cap
  // holds.
  const double heights[] = {280, 280, 352, 438, 524, 610, 640, 640};
  for (std::size_t count = 0; count < std::size(heights); ++count) {
    SCOPED_TRACE(count);
    MacPreMeetingBriefPresentation presentation = brief();
    // Replaces every block, header included, with copies of one agenda block, so only the count
    // differs between iterations.
    presentation.blocks.assign(count, block(Block::Kind::agenda, "Agenda"));
    controller->update(presentation);
    // Read as the content rect so window chrome is left out. The width stays 392 whatever the
    // count.
    const appkit::NSRect content =
        controller->window()->contentRectForFrameRect(controller->window()->frame());
    EXPECT_EQ(content.width(), 392);
    EXPECT_EQ(content.height(), heights[count]);
  }
}

// The panel's right edge lines up with the anchor's, its top 8 points below it, and it never leaves
// the visible frame to the left, right or bottom.
TEST_F(PreMeetingBriefControllerTest, ShowPlacesThePanelUnderTheAnchorInsideTheVisibleFrame) {
  controller->update(brief());  // three blocks: 392 x 438
  const appkit::NSRect visible = appkit::NSScreen::standard().visibleFrame;
  struct Case {
    const char* name;
    appkit::NSPoint anchor;
    appkit::NSPoint origin;
  };
  // Worked case: an anchor at x 1300 with width 30 has its right edge at 1330, so the panel's x is
  // 1330 - 392 = 938 and its y is 875 - 438 - 8 = 429. Near the left or right edge, x is clamped
  // into the visible frame. Near the bottom, y is clamped to the visible frame's minY instead of
  // dropping below it.
  const Case cases[] = {
      {"under a status item", {1300, 875}, {1300 + 30 - 392, 875 - 438 - 8}},
      {"near the left edge", {100, 875}, {visible.minX(), 875 - 438 - 8}},
      {"overhanging the right edge", {1420, 875}, {visible.maxX() - 392, 875 - 438 - 8}},
      {"near the bottom", {700, 200}, {700 + 30 - 392, visible.minY()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same panel is shown again without being hidden, so each placement has to come from the
    // new anchor, not from the previous frame.
    showUnder(c.anchor);
    EXPECT_EQ(controller->window()->frame().origin, c.origin);
    EXPECT_TRUE(controller->window()->isVisible());
  }
}

// The coordinator anchors the panel on the status item's button, which lives in the status bar's
// window on the menu bar: the panel opens right under the item, right edges lined up.
TEST_F(PreMeetingBriefControllerTest, OpensUnderTheStatusItem) {
  // A real item from the system status bar, so the anchor's window is the status bar window at the
  // top of the screen rather than one made by showUnder.
  auto item = appkit::NSStatusBar::system().statusItem(appkit::NSVariableStatusItemLength);
  const auto& button = item->button();
  button->setImage(appkit::NSImage::withDrawingHandler(
      {GlyphRenderer::menuBarPoints, GlyphRenderer::menuBarPoints}, false,
      [](appkit::NSRect rect, cg::CGContext& context) {
        GlyphRenderer::draw(Glyph::waveform, rect, context, cg::CGColor::black());
        return true;
      }));
  button->setTitle(" Design review in 5 min");
  controller->update(brief());
  // Anchors on the button's own bounds, the way a coordinator would.
  controller->show(button->bounds(), *button);
  ASSERT_TRUE(button->window());
  const appkit::NSRect itemFrame = button->window()->frame();
  const appkit::NSRect panel = controller->window()->frame();
  // The item's window reaches the top of the full screen frame, so the panel's top at 8 points
  // under the item's bottom sits below the menu bar.
  EXPECT_EQ(itemFrame.maxY(), appkit::NSScreen::standard().frame.maxY());
  EXPECT_EQ(panel.maxX(), itemFrame.maxX());
  EXPECT_EQ(panel.maxY(), itemFrame.minY() - 8);
  EXPECT_TRUE(controller->window()->isVisible());

  // The top right of the screen: the menu bar with the item, and the panel under it.
  const appkit::NSRect area =
      panel.unionWith(itemFrame).insetBy(-60, -40).intersection(appkit::NSScreen::standard().frame);
  // Renders the panel over the desktop at scale 2 into the artifacts directory for visual
  // checking; the write must report success.
  EXPECT_TRUE(appkit::WindowPainter::writeDesktopPNG(
      area, {controller->window()}, QUORVANE_ARTIFACTS_DIR "/PreMeetingBrief.png", 2));
}

// An anchor that lies on no screen gives nothing to place the panel by: it stays where it was.
TEST_F(PreMeetingBriefControllerTest, AnAnchorOnNoScreenLeavesThePanelWhereItWas) {
  controller->update(brief());
  // A first show on the standard screen gives a known frame to compare against.
  showUnder({1300, 875});
  const appkit::NSRect before = controller->window()->frame();
  // Ordered out so the final check proves the second show makes it visible again.
  controller->window()->orderOut();
  // The point 5000, 3000 lies outside the standard screen, so no screen contains the anchor.
  showUnder({5000, 3000});
  EXPECT_EQ(controller->window()->frame(), before);
  EXPECT_TRUE(controller->window()->isVisible());
}

// Seven agenda cards with a body and items: more than the 640-point cap holds.
MacPreMeetingBriefPresentation overfullBrief() {
  MacPreMeetingBriefPresentation presentation = brief();
  Block agenda = block(Block::Kind::agenda, "Agenda");
  agenda.body = "Walk through the onboarding numbers, then decide on the rollout and the flag.";
  agenda.items = {{"a1", "Numbers", std::nullopt},
                  {"a2", "Rollout", std::nullopt},
                  {"a3", "Flag", std::string("Dana")}};
  presentation.blocks.assign(7, agenda);
  return presentation;
}

// Content taller than the 640-point cap is cut at the root's bottom inset: nothing runs past the
// panel's bottom edge.
TEST_F(PreMeetingBriefControllerTest, LongContentEndsAboveTheBottomInset) {
  controller->update(overfullBrief());
  showUnder({1300, 875});
  const auto view = content();
  // Forces layout so the frames read below are final.
  view->layoutSubtreeIfNeeded();
  ASSERT_EQ(view->bounds().height(), 640);
  // The root is the content view's first subview; later tests treat it as the stack holding the
  // header, the cards and the action row.
  const auto root = view->subviews().front();
  ASSERT_GT(root->fittingSize().height, 640 - 36);  // more than there is room for
  // With an 18-point inset on every side, the root gets 392 - 36 = 356 by 640 - 36 = 604, even
  // though it would fit larger.
  EXPECT_EQ(root->frame(), appkit::NSRect(18, 18, 392 - 36, 640 - 36));
  const auto dismiss = test::buttonTitled(view, "Dismiss");
  // The dismiss button, converted into content-view coordinates, still lies inside the inset, so
  // the action row survives the cut.
  EXPECT_TRUE(
      view->bounds().insetBy(18, 18).contains(dismiss->convertTo(dismiss->bounds(), view.get())));
  EXPECT_TRUE(appkit::WindowPainter::writePNG(
      *controller->window(), QUORVANE_ARTIFACTS_DIR "/PreMeetingBriefLong.png", 2));
}

// An overfull panel still gives the first card's body the lines it needs (up to four) at the card's
// width, and the cards cut away leave no empty band: every view that is still shown stands 14
// points from the next, down to the action row.
TEST_F(PreMeetingBriefControllerTest, LongContentGivesTheFirstBodyItsLinesAndLeavesNoEmptyBand) {
  const MacPreMeetingBriefPresentation presentation = overfullBrief();
  controller->update(presentation);
  showUnder({1300, 875});
  const auto view = content();
  view->layoutSubtreeIfNeeded();
  // The first card's body is taken from the presentation itself so the label search matches it
  // exactly.
  const std::string& text = *presentation.blocks.front().body;
  const auto bodies = test::findViews(view, [&text](const appkit::NSView& candidate) {
    const auto* label = dynamic_cast<const appkit::NSTextField*>(&candidate);
    return label && label->stringValue() == text;
  });
  ASSERT_FALSE(bodies.empty());
  const auto& body = static_cast<const appkit::NSTextField&>(*bodies.front());
  // Recomputes the word-wrapped lines at the label's laid-out width and font, so the expected
  // height follows from the text rather than from a fixed number.
  const std::vector<std::string> lines = appkit::NSTextLayout::lines(
      text, body.font(), body.frame().width(), appkit::NSLineBreakMode::byWordWrapping, 0);
  // These guards keep the case meaningful: a single line would not show that the body grew, and
  // more than four lines is beyond what the body is given.
  ASSERT_GT(lines.size(), 1u) << "the body fits one line; the case shows nothing";
  ASSERT_LE(lines.size(), 4u);
  // The height equals the line height times the line count, for example three lines give three
  // line heights, so no line of the first body is clipped by the cut.
  EXPECT_EQ(body.frame().height(), body.font().lineHeight() * static_cast<double>(lines.size()));

  const auto& arranged =
      std::static_pointer_cast<appkit::NSStackView>(view->subviews().front())->arrangedSubviews();
  std::shared_ptr<appkit::NSView> above;
  for (const auto& part : arranged) {
    // Cards cut down to zero height are skipped. Every remaining neighbour pair must be exactly 14
    // apart, so collapsed cards add no extra spacing.
    if (part->frame().height() <= 0) continue;
    if (above) {
      EXPECT_EQ(above->frame().minY() - part->frame().maxY(), 14);
    }
    above = part;
  }
  EXPECT_EQ(above, arranged.back()) << "the action row is not the last view shown";
}

// Content that does not fit is cut from the end: the header and the first cards keep their height,
// later cards give way, and the action row stays whole at the bottom.
TEST_F(PreMeetingBriefControllerTest, LongContentIsCutFromTheEndKeepingTheHeaderAndActions) {
  MacPreMeetingBriefPresentation presentation = brief();
  Block agenda = block(Block::Kind::agenda, "Agenda");
  // Seven agenda cards with two items each and no body, replacing every block of the base brief.
  agenda.items = {{"a1", "Numbers", std::nullopt}, {"a2", "Rollout", std::nullopt}};
  presentation.blocks.assign(7, agenda);
  controller->update(presentation);
  showUnder({1300, 875});
  const auto view = content();
  view->layoutSubtreeIfNeeded();
  const auto& arranged =
      std::static_pointer_cast<appkit::NSStackView>(view->subviews().front())->arrangedSubviews();
  // A header view, one view per block, and the action row: cards that give way stay in the stack
  // rather than being removed.
  ASSERT_EQ(arranged.size(), 1u + 7u + 1u);
  // A part counts as whole when it received its full fitting height.
  const auto whole = [](const std::shared_ptr<appkit::NSView>& part) {
    return part->frame().height() == part->fittingSize().height;
  };
  EXPECT_TRUE(whole(arranged.front())) << "the header";
  EXPECT_TRUE(whole(arranged[1])) << "the first card";
  EXPECT_FALSE(whole(arranged[7])) << "the last card";
  // Heights never grow from one card to the next, so height is taken from the later cards first.
  for (std::size_t i = 2; i < 8; ++i) {
    EXPECT_LE(arranged[i]->frame().height(), arranged[i - 1]->frame().height()) << "card " << i;
  }
  EXPECT_TRUE(whole(arranged.back())) << "the action row";
  EXPECT_EQ(arranged.back()->frame().minY(), 0);  // at the root's bottom, the inset below it
}

TEST_F(PreMeetingBriefControllerTest, LaterReportsAndClosesWhileDismissAndEscapeCloseSilently) {
  controller->update(brief());
  showUnder({1300, 875});
  // Capture is reported but leaves the panel open.
  ASSERT_TRUE(click("Capture"));
  EXPECT_EQ(reported, std::vector<Action>{Action::capture("e1")});
  EXPECT_TRUE(controller->window()->isVisible());  // the coordinator closes it for a capture
  // Later both reports its action and hides the panel.
  ASSERT_TRUE(click("Later"));
  EXPECT_EQ(reported.back(), Action::later("e1"));
  EXPECT_FALSE(controller->window()->isVisible());

  // Cleared so the final check covers only Dismiss and Escape.
  reported.clear();
  showUnder({1300, 875});
  ASSERT_TRUE(click("Dismiss"));
  EXPECT_FALSE(controller->window()->isVisible());
  showUnder({1300, 875});
  // The panel handles Escape itself, closing without reporting anything.
  EXPECT_TRUE(controller->window()->sendKeyDown(appkit::NSEvent::escape()));
  EXPECT_FALSE(controller->window()->isVisible());
  EXPECT_TRUE(reported.empty());
}

TEST_F(PreMeetingBriefControllerTest, DrawsTheHeaderBlockCardsAndActionRow) {
  controller->update(brief());
  // Texts come in view order. The header block shows the presentation's title and subtitle without
  // a footer, then each card shows its title, body, bullet items and footer. An owner follows a
  // middle dot, and an empty owner still leaves the dot.
  EXPECT_EQ(test::visibleTexts(content()),
            (std::vector<std::string>{"Design review", "Today 14:00–15:00", "Last time",
                                      "Agreed to ship the new onboarding behind a flag.",
                                      "From your last meeting · Only you", "Open actions",
                                      "• Send the spec · Dana", "• Book the room",
                                      "• Check numbers · ", "From your last meeting · Only you"}));
  EXPECT_TRUE(test::viewLabelled(content(), "Brief for Design review"));
  // A card's accessibility label joins its title and the two footer strings with periods.
  EXPECT_TRUE(test::viewLabelled(content(), "Open actions. From your last meeting. Only you"));
  const auto dismiss = test::buttonTitled(content(), "Dismiss");
  EXPECT_EQ(dismiss->accessibilityLabel(), "Dismiss pre-meeting brief");
  const auto capture = test::buttonTitled(content(), "Capture");
  EXPECT_EQ(capture->identifier(), "Capture");
  EXPECT_EQ(capture->accessibilityLabel(), "Capture");
  // Action buttons in the presentation's order, the dismiss button at the far right.
  const auto row = capture->superview();
  const auto& arranged = std::static_pointer_cast<appkit::NSStackView>(row)->arrangedSubviews();
  ASSERT_EQ(arranged.size(), 5u);
  EXPECT_EQ(std::static_pointer_cast<appkit::NSButton>(arranged[0])->title(), "Open brief");
  EXPECT_EQ(arranged[4], dismiss);
}

TEST_F(PreMeetingBriefControllerTest, HiddenAndHeaderOnlyBriefs) {
  // Before any update, the panel shows its empty-state texts.
  EXPECT_EQ(
      test::visibleTexts(content()),
      (std::vector<std::string>{
          "No brief available",
          "Quorvane will show this only after the backend returns non-empty meeting context."}));
  // A hidden presentation still gives a 280-high panel whose only button is Dismiss, so no action
  // is offered.
  controller->update(MacPreMeetingBriefPresentation::hidden());
  EXPECT_EQ(controller->window()->frame().height(), 280);
  EXPECT_EQ(test::findViews(content(),
                            [](const appkit::NSView& view) {
                              return dynamic_cast<const appkit::NSButton*>(&view) != nullptr;
                            })
                .size(),
            1u);
  EXPECT_TRUE(test::buttonTitled(content(), "Dismiss"));

  MacPreMeetingBriefPresentation headerOnly = brief();
  // An empty subtitle draws no text at all. A lone header block keeps the 280 minimum height and
  // still shows the actions.
  headerOnly.subtitle.clear();
  headerOnly.blocks.resize(1);
  controller->update(headerOnly);
  EXPECT_EQ(test::visibleTexts(content()), std::vector<std::string>{"Design review"});
  EXPECT_TRUE(test::buttonTitled(content(), "Later"));
  EXPECT_EQ(controller->window()->frame().height(), 280);
}

}  // namespace
}  // namespace quorvane
