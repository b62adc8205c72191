/*
 * Exercises ComingUpPopoverController and its content view controller: how the popover is
 * configured, how height follows the row count, how a presentation renders into text fields and
 * buttons, footer layout, empty states, and how clicks reach onAction. The fixture creates the
 * application on the harness loop, then the controller, and records every reported action. show()
 * assigns a presentation, renders it and loads the view. The helpers row() and upcoming() build
 * the presentations the assertions expect.
 */
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/ViewSearch.hpp"

namespace quorvane {
namespace {

using Action = MacPopoverAction;
using Row = MacComingUpPopoverPresentation::Row;

// Every row shares one time range and countdown, and its "Record" button starts a native capture
// for that row's own id.
Row row(std::string id, std::string title, std::string metadata = "Zoom · 4 people") {
  Row result;
  result.id = id;
  result.timeText = "14:00–15:00";
  result.title = std::move(title);
  result.metadata = std::move(metadata);
  result.countdown = "in 25 min";
  result.primaryAction = Action::startNativeCapture(id);
  result.primaryTitle = "Record";
  return result;
}

// One expanded row plus compactCount compact rows. countText counts them all, so 6 gives "7
// today". The expanded row's two source chips differ in their fourth field, and the system-audio
// chip later renders as "Permission needed".
MacComingUpPopoverPresentation upcoming(std::size_t compactCount) {
  MacComingUpPopoverPresentation presentation;
  presentation.header = "Coming up";
  presentation.countText = std::to_string(compactCount + 1) + " today";
  Row next = row("e1", "Design review");
  next.sourceGate = MacSourceGatePresentation{
      {{MacSourceChipPresentation::Kind::microphone, "Microphone", true, true, std::nullopt},
       {MacSourceChipPresentation::Kind::systemAudio, "System audio", true, false, std::nullopt}},
      Action::openSystemAudioPermission(),
      "Allow system audio",
      "Quorvane records your microphone and the call's audio."};
  next.openBriefVisible = true;
  presentation.expanded = next;
  for (std::size_t index = 0; index < compactCount; ++index) {
    // The first compact row has empty metadata and the rest say "Meet", so the rendering of empty
    // metadata can be checked.
    presentation.compactRows.push_back(row(
        "c" + std::to_string(index), "Meeting " + std::to_string(index), index == 0 ? "" : "Meet"));
  }
  // The footer the presentation model always gives.
  presentation.footerActions = {Action::recordWithoutMeeting(), Action::seeAllUpcoming(),
                                Action::settings()};
  presentation.consentCopy = "Let people know you record.";
  return presentation;
}

class ComingUpPopoverControllerTest : public ::testing::Test {
 protected:
  // Records every action in click order so tests can compare whole sequences.
  void SetUp() override {
    popover->onAction = [this](Action action) { actions.push_back(std::move(action)); };
  }
  const std::shared_ptr<ComingUpContentViewController>& content() const {
    return popover->content();
  }
  void show(MacComingUpPopoverPresentation presentation) {
    content()->presentation = std::move(presentation);
    content()->render();
    // Loads the view so the render is applied to real subviews.
    content()->view();
  }

  test::MainLoopHarness harness;
  // Members are initialized in declaration order, so the application exists before the popover
  // controller is created.
  std::shared_ptr<appkit::NSApplication> application =
      appkit::NSApplication::create(harness.loop());
  std::shared_ptr<ComingUpPopoverController> popover = ComingUpPopoverController::create();
  std::vector<Action> actions;
};

TEST_F(ComingUpPopoverControllerTest, PopoverIsTransientAndAnimatedAroundItsContent) {
  EXPECT_EQ(popover->popover()->behavior(), appkit::NSPopoverBehavior::transient);
  EXPECT_TRUE(popover->popover()->animates());
  EXPECT_EQ(popover->popover()->contentViewController(), content());
  EXPECT_EQ(popover->popover()->delegate(), popover);
  // Until the coordinator renders, the content shows an empty capture state.
  EXPECT_FALSE(content()->presentation.expanded);
  EXPECT_TRUE(content()->presentation.compactRows.empty());
}

// Each compact row adds 52 points (expanded: 292, 344, then 500 for four). Rows past four add
// nothing, so six still gives 500. Collapsed with no rows, the empty state gives 220.
TEST_F(ComingUpPopoverControllerTest, HeightCountsAtMostFourCompactRows) {
  struct Case {
    bool expanded;
    std::size_t compact;
    double height;
  };
  for (const Case& c :
       {Case{false, 0, 220}, Case{false, 2, 222}, Case{false, 4, 326}, Case{true, 0, 292},
        Case{true, 1, 344}, Case{true, 4, 500}, Case{true, 6, 500}}) {
    SCOPED_TRACE(std::to_string(c.expanded) + " " + std::to_string(c.compact));
    MacComingUpPopoverPresentation presentation = upcoming(c.compact);
    if (!c.expanded) presentation.expanded.reset();
    content()->presentation = presentation;
    EXPECT_EQ(content()->preferredHeight(presentation.width), c.height);
    // A width of 0 gives the same height, so these cases do not depend on the width passed.
    EXPECT_EQ(content()->preferredHeight(0), c.height);
  }
}

// render() alone leaves the view unloaded; loading it later builds from the stored presentation.
TEST_F(ComingUpPopoverControllerTest, RenderBeforeTheViewLoadsWaitsForIt) {
  content()->presentation = upcoming(1);
  content()->render();
  EXPECT_FALSE(content()->isViewLoaded());
  EXPECT_EQ(test::visibleTexts(content()->view()).front(), "Coming up");
}

// Only four of the six compact rows are drawn (Meeting 0–3), which matches the height cap.
TEST_F(ComingUpPopoverControllerTest, DrawsTheNextMeetingRowsAndFooter) {
  show(upcoming(6));
  const auto view = content()->view();
  const std::vector<std::string> texts = test::visibleTexts(view);
  const std::vector<std::string> expected = {
      "Coming up", "7 today", "14:00–15:00 · in 25 min", "Design review", "Zoom · 4 people",
      "Microphone", "System audio · Permission needed",
      "Quorvane records your microphone and the call's audio.", "Let people know you record.",
      // Compact rows: the first has no metadata and shows its countdown instead.
      "14:00–15:00", "Meeting 0", "in 25 min", "14:00–15:00", "Meeting 1", "Meet", "14:00–15:00",
      "Meeting 2", "Meet", "14:00–15:00", "Meeting 3", "Meet"};
  EXPECT_EQ(texts, expected);
  // Exactly one field shows the unavailable chip, and it is drawn in system orange.
  const auto unavailable = test::findViews(view, [](const appkit::NSView& candidate) {
    const auto* field = dynamic_cast<const appkit::NSTextField*>(&candidate);
    return field && field->stringValue() == "System audio · Permission needed";
  });
  ASSERT_EQ(unavailable.size(), 1u);
  EXPECT_EQ(std::static_pointer_cast<appkit::NSTextField>(unavailable[0])->textColor().cgColor(),
            appkit::NSColor::systemOrange().cgColor());
  EXPECT_TRUE(test::buttonTitled(view, "See all upcoming"));
  EXPECT_TRUE(test::buttonTitled(view, "Settings…"));
  EXPECT_TRUE(test::buttonTitled(view, "Record without a meeting"));

  // Sizes and shows the popover, then writes a PNG at scale 2 if a window exists.
  popover->popover()->setContentSize(
      {content()->presentation.width, content()->preferredHeight(content()->presentation.width)});
  popover->popover()->show({0, 0, 30, 22}, content()->view(), appkit::NSRectEdge::minY);
  if (const auto& window = popover->popover()->window()) {
    EXPECT_TRUE(
        appkit::WindowPainter::writePNG(*window, QUORVANE_ARTIFACTS_DIR "/ComingUpPopover.png", 2));
  }
}

// The footer is the last arranged view of the root stack, which is the view's first subview. No
// button is narrower than its intrinsic size, and each keeps 18 points from both edges.
TEST_F(ComingUpPopoverControllerTest, FooterButtonsFitThePopoverWithTheirWholeTitles) {
  show(upcoming(1));
  const MacComingUpPopoverPresentation& presentation = content()->presentation;
  const auto view = content()->view();
  view->setFrame({0, 0, presentation.width, content()->preferredHeight(presentation.width)});
  view->layoutSubtreeIfNeeded();
  const auto root = std::static_pointer_cast<appkit::NSStackView>(view->subviews().front());
  const auto footer =
      std::static_pointer_cast<appkit::NSStackView>(root->arrangedSubviews().back());
  ASSERT_EQ(footer->arrangedSubviews().size(), 3u);
  for (const auto& arranged : footer->arrangedSubviews()) {
    const auto button = std::static_pointer_cast<appkit::NSButton>(arranged);
    SCOPED_TRACE(button->title());
    EXPECT_GE(button->frame().width(), button->intrinsicContentSize().width);
    const appkit::NSRect placed = button->convertTo(button->bounds(), view.get());
    EXPECT_GE(placed.minX(), 18);
    EXPECT_LE(placed.maxX(), presentation.width - 18);
  }
}

// The empty state adds a fixed line under the title, and its button reports emptyAction.
TEST_F(ComingUpPopoverControllerTest, EmptyAndHeaderOnlyStates) {
  MacComingUpPopoverPresentation empty = upcoming(0);
  empty.expanded.reset();
  empty.emptyTitle = "Nothing coming up";
  empty.emptyAction = Action::recordWithoutMeeting();
  empty.footerActions.clear();
  show(empty);
  EXPECT_EQ(test::visibleTexts(content()->view()),
            (std::vector<std::string>{"Coming up", "1 today", "Nothing coming up",
                                      "You can still start a manual capture."}));
  ASSERT_TRUE(test::buttonTitled(content()->view(), "Record without a meeting")->performClick());
  EXPECT_EQ(actions, std::vector<Action>{Action::recordWithoutMeeting()});
  // An empty footer list still adds its (empty) row: header, empty state, footer.
  const auto root =
      std::static_pointer_cast<appkit::NSStackView>(content()->view()->subviews().front());
  EXPECT_EQ(root->arrangedSubviews().size(), 3u);

  // root was captured before this show, so re-rendering refills the same stack view.
  MacComingUpPopoverPresentation bare = upcoming(2);
  bare.expanded.reset();
  show(bare);
  EXPECT_EQ(root->arrangedSubviews().size(), 4u);  // header, two rows, footer
}

// Both capture actions are titled "Capture", a disabled action shows its reason, and permission
// actions show the source name. Disabled buttons still report their action on click.
TEST_F(ComingUpPopoverControllerTest, FooterButtonsAreTitledByTheirAction) {
  MacComingUpPopoverPresentation presentation = upcoming(0);
  presentation.expanded.reset();
  presentation.footerActions = {Action::startNativeCapture("e1"),
                                Action::startWebTabCapture(std::nullopt),
                                Action::openBrief("e1"),
                                Action::disabled("Recording is off for this calendar"),
                                Action::openMicrophonePermission(),
                                Action::openSystemAudioPermission(),
                                Action::recordWithoutMeeting(),
                                Action::seeAllUpcoming(),
                                Action::settings()};
  show(presentation);
  const auto root =
      std::static_pointer_cast<appkit::NSStackView>(content()->view()->subviews().front());
  const auto footer =
      std::static_pointer_cast<appkit::NSStackView>(root->arrangedSubviews().back());
  std::vector<std::string> titles;
  for (const auto& view : footer->arrangedSubviews()) {
    const auto button = std::static_pointer_cast<appkit::NSButton>(view);
    EXPECT_EQ(button->bezelStyle(), appkit::NSBezelStyle::inlineBadge);
    titles.push_back(button->title());
    button->performClick();
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Capture", "Capture", "Open brief",
                                              "Recording is off for this calendar", "Microphone",
                                              "System audio", "Record without a meeting",
                                              "See all upcoming", "Settings…"}));
  EXPECT_EQ(actions, presentation.footerActions);
}

// Two "Record" buttons exist, one on the expanded row and one on the single compact row. Found in
// that order, they report e1 and then c0, and only the first carries the given bezel color.
TEST_F(ComingUpPopoverControllerTest, ButtonsReportTheActionTheyWereBuiltWith) {
  show(upcoming(1));
  const auto openBrief = test::buttonTitled(content()->view(), "Open brief");
  ASSERT_TRUE(openBrief->performClick());
  const auto records = test::findViews(content()->view(), [](const appkit::NSView& view) {
    const auto* button = dynamic_cast<const appkit::NSButton*>(&view);
    return button && button->title() == "Record";
  });
  ASSERT_EQ(records.size(), 2u);
  std::static_pointer_cast<appkit::NSButton>(records[0])->performClick();
  std::static_pointer_cast<appkit::NSButton>(records[1])->performClick();
  EXPECT_EQ(actions, (std::vector<Action>{Action::openBrief("e1"), Action::startNativeCapture("e1"),
                                          Action::startNativeCapture("c0")}));
  EXPECT_EQ(std::static_pointer_cast<appkit::NSButton>(records[0])->bezelColor(),
            appkit::NSColor::calibratedRGB(198.0 / 255, 242.0 / 255, 78.0 / 255, 1));
  EXPECT_EQ(openBrief->bezelStyle(), appkit::NSBezelStyle::inlineBadge);

  // A later presentation replaces the buttons; an old one still carries its own action.
  show(upcoming(0));
  actions.clear();
  openBrief->performClick();
  EXPECT_EQ(actions, std::vector<Action>{Action::openBrief("e1")});

  // Once the popover controller is gone its buttons call nothing.
  std::weak_ptr<ComingUpPopoverController> weak = popover;
  auto keptContent = content();
  auto button = test::buttonTitled(keptContent->view(), "Open brief");
  popover.reset();
  EXPECT_TRUE(weak.expired());
  actions.clear();
  button->performClick();
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace quorvane
