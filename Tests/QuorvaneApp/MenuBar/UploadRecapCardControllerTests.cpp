/*
 * Tests the menu-bar upload card controller by driving it with update, loadViewIfNeeded and clear,
 * then inspecting the view tree it builds through search helpers. Each test gets a fresh
 * controller whose retry and show-in-Finder callbacks append the card ID they receive to the
 * fixture's vectors, so clicks can be checked as plain strings. The cases cover four things: an
 * update made before the view exists is drawn once the view loads, the progress bar speaks whole
 * percentages, the buttons report the latest card's ID, and what remains when a card has no
 * actions or is cleared. A last case paints the card inside a panel to a PNG.
 */
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FailedUploadCard.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSProgressIndicator.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/ViewSearch.hpp"

namespace quorvane {
namespace {

// Gathers every progress indicator under root in the order findViews yields them; the predicate
// filters with dynamic_cast, so the static_pointer_cast below only ever sees views already known
// to be indicators.
std::vector<std::shared_ptr<appkit::NSProgressIndicator>> progressBars(
    const std::shared_ptr<appkit::NSView>& root) {
  std::vector<std::shared_ptr<appkit::NSProgressIndicator>> bars;
  for (const auto& view : test::findViews(root, [](const appkit::NSView& view) {
         return dynamic_cast<const appkit::NSProgressIndicator*>(&view) != nullptr;
       })) {
    bars.push_back(std::static_pointer_cast<appkit::NSProgressIndicator>(view));
  }
  return bars;
}

class UploadRecapCardControllerTest : public ::testing::Test {
 protected:
  // Held as a member so its loop lives for the whole test; the painting test builds its
  // application on harness.loop().
  test::MainLoopHarness harness;
  std::vector<std::string> retried;
  std::vector<std::string> revealed;
  // Declared after retried and revealed because members initialize in declaration order and both
  // lambdas capture this to append to those vectors.
  std::shared_ptr<UploadRecapCardController> controller = UploadRecapCardController::create(
      {.onRetryUpload = [this](std::string id) { retried.push_back(std::move(id)); },
       .onShowInFinder = [this](std::string id) { revealed.push_back(std::move(id)); }});
};

TEST_F(UploadRecapCardControllerTest, UpdateBeforeTheViewLoadsDrawsWhenItLoads) {
  // The update comes before anything touches the view, so the card must be kept until the view
  // loads rather than drawn at once.
  controller->update(test::failedUploadCard());
  EXPECT_FALSE(controller->isViewLoaded());
  const MacUploadCardPresentation card =
      MacUploadCardPresentation::resolve(test::failedUploadCard());
  // Asking for view() loads it, and the stored card must then be drawn: the texts appear in the
  // order title, phase, subtitle, durability, as MacUploadCardPresentation resolves them.
  const std::shared_ptr<appkit::NSView> view = controller->view();
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(
      test::visibleTexts(view),
      (std::vector<std::string>{card.title, card.phaseText, card.subtitle, card.durabilityText}));
  EXPECT_TRUE(test::viewLabelled(view, card.accessibilityLabel));
  EXPECT_TRUE(test::buttonTitled(view, "Retry"));
  EXPECT_TRUE(test::buttonTitled(view, "Show in Finder"));
}

TEST_F(UploadRecapCardControllerTest, ProgressBarReadsWholePercentages) {
  struct Case {
    const char* name;
    MacUploadPhase phase;
    std::optional<double> progress;
    std::optional<std::string> spoken;  // none: no bar
  };
  // Rounding traced: 0.125 is 12.5 percent and reads 13; 0.005 is 0.5 percent and rounds away from
  // zero to 1; 0.004 is 0.4 percent and reads 0; 1.7 is clamped to 100. A queued card without
  // progress gets no bar, while an uploading one without progress reads 0 percent.
  const Case cases[] = {
      {"queued without progress", MacUploadPhase::queued, std::nullopt, std::nullopt},
      {"uploading without progress counts as 0", MacUploadPhase::uploading, std::nullopt,
       "0 percent"},
      {"an eighth rounds up", MacUploadPhase::uploading, 0.125, "13 percent"},
      {"a half percent rounds away from zero", MacUploadPhase::failed, 0.005, "1 percent"},
      {"just under a half percent", MacUploadPhase::failed, 0.004, "0 percent"},
      {"past the end is clamped", MacUploadPhase::uploading, 1.7, "100 percent"},
  };
  // Loaded once before the loop, so each update below redraws the live view instead of being held
  // for a later load.
  controller->loadViewIfNeeded();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacUploadCardSnapshot snapshot = test::failedUploadCard();
    snapshot.phase = c.phase;
    snapshot.progress = c.progress;
    controller->update(snapshot);
    const auto bars = progressBars(controller->view());
    if (!c.spoken) {
      EXPECT_TRUE(bars.empty());
      continue;
    }
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars[0]->accessibilityLabel(), "Upload progress");
    EXPECT_EQ(bars[0]->accessibilityValue(), *c.spoken);
    EXPECT_FALSE(bars[0]->isIndeterminate());
    EXPECT_EQ(bars[0]->minValue(), 0);
    EXPECT_EQ(bars[0]->maxValue(), 1);
    // The bar works on a fixed 0 to 1 range, so its raw value must equal the progress the
    // controller keeps for the card.
    EXPECT_EQ(bars[0]->doubleValue(), *controller->card()->progress);
    EXPECT_EQ(bars[0]->controlSize(), appkit::NSControlSize::small);
  }
}

TEST_F(UploadRecapCardControllerTest, ButtonsHandBackTheCurrentCardID) {
  controller->loadViewIfNeeded();
  // Two updates in a row: the buttons must hand back "new-id", the latest card's ID, even though
  // the view was built while "old-id" was current.
  controller->update(test::failedUploadCard("old-id"));
  controller->update(test::failedUploadCard("new-id"));
  ASSERT_TRUE(test::buttonTitled(controller->view(), "Retry")->performClick());
  ASSERT_TRUE(test::buttonTitled(controller->view(), "Show in Finder")->performClick());
  EXPECT_EQ(retried, std::vector<std::string>{"new-id"});
  EXPECT_EQ(revealed, std::vector<std::string>{"new-id"});

  const auto retry = test::buttonTitled(controller->view(), "Retry");
  // A disabled button's performClick returns false and never reaches the callback, so retried
  // keeps its single entry.
  retry->setEnabled(false);
  EXPECT_FALSE(retry->performClick());
  EXPECT_EQ(retried.size(), 1u);
}

TEST_F(UploadRecapCardControllerTest, CardWithoutActionsKeepsOnlyTheSpacer) {
  controller->loadViewIfNeeded();
  MacUploadCardSnapshot snapshot = test::failedUploadCard();
  // With retry unavailable and no local file path, the card has neither action, so no button of
  // any kind may remain.
  snapshot.retryAvailable = false;
  snapshot.localFilePath.reset();
  controller->update(snapshot);
  EXPECT_TRUE(test::findViews(controller->view(), [](const appkit::NSView& view) {
                return dynamic_cast<const appkit::NSButton*>(&view) != nullptr;
              }).empty());
  // The root stack is the view's first subview, and the action row is its last arranged subview;
  // that row must keep exactly one plain NSView as a spacer.
  const auto root =
      std::static_pointer_cast<appkit::NSStackView>(controller->view()->subviews().front());
  const auto actionRow =
      std::static_pointer_cast<appkit::NSStackView>(root->arrangedSubviews().back());
  ASSERT_EQ(actionRow->arrangedSubviews().size(), 1u);
  EXPECT_EQ(actionRow->arrangedSubviews().front()->kind(), "NSView");
}

TEST_F(UploadRecapCardControllerTest, ClearLeavesAnEmptyHiddenView) {
  // The update happens before loading, so clear must also undo a card that was drawn during the
  // load.
  controller->update(test::failedUploadCard());
  controller->loadViewIfNeeded();
  controller->clear();
  EXPECT_FALSE(controller->card());
  EXPECT_TRUE(controller->view()->isHidden());
  EXPECT_TRUE(test::visibleTexts(controller->view()).empty());
  EXPECT_TRUE(std::static_pointer_cast<appkit::NSStackView>(controller->view()->subviews().front())
                  ->arrangedSubviews()
                  .empty());
}

TEST_F(UploadRecapCardControllerTest, PaintsTheCardInItsPanel) {
  auto application = appkit::NSApplication::create(harness.loop());
  // The panel the coordinator makes for the card.
  auto panel = appkit::NSPanel::create({0, 0, 392, 220}, 19);
  panel->setTitle("Quorvane");
  controller->update(test::failedUploadCard());
  // The card is updated before the panel takes the controller as content, so the view loads with
  // the card already set; only writePNG's true result is checked, and the image is left in the
  // artifacts directory.
  panel->setContentViewController(controller);
  panel->center();
  EXPECT_TRUE(appkit::WindowPainter::writePNG(*panel, QUORVANE_ARTIFACTS_DIR "/UploadCard.png", 2));
}

}  // namespace
}  // namespace quorvane
