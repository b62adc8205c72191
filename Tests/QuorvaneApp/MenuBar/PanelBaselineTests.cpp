// The rows that the panels align by first baseline: a title in a large font and a small text beside
// it read as one line only when both texts stand on the same baseline.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FailedUploadCard.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"
#include "QuorvaneApp/MenuBar/RecordingHUDController.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "Support/HeadlessAppKit.hpp"
#include "Support/ViewSearch.hpp"

namespace quorvane {
namespace {

using appkit::NSView;

// The surfaces a case builds, kept alive while it is checked.
struct Surfaces {
  // Holding the controllers keeps their views alive after the build function returns, until the
  // case ends.
  std::shared_ptr<UploadRecapCardController> upload;
  std::shared_ptr<ComingUpPopoverController> popover;
  std::shared_ptr<RecordingHUDController> hud;
};

// Gives the view a fixed frame at the origin and lays out its subtree, so label frames are final
// before they are measured.
std::shared_ptr<NSView> laidOut(const std::shared_ptr<NSView>& view, appkit::NSSize size) {
  view->setFrame({0, 0, size.width, size.height});
  view->layoutSubtreeIfNeeded();
  return view;
}

std::shared_ptr<NSView> uploadCard(Surfaces& surfaces) {
  // Both callbacks ignore their argument; the card is shown with the failed-upload snapshot.
  surfaces.upload = UploadRecapCardController::create({[](std::string) {}, [](std::string) {}});
  surfaces.upload->update(test::failedUploadCard());
  return laidOut(surfaces.upload->view(), {392, 220});
}

std::shared_ptr<NSView> comingUp(Surfaces& surfaces) {
  surfaces.popover = ComingUpPopoverController::create();
  const auto& content = surfaces.popover->content();
  content->presentation.header = "Coming up";
  content->presentation.countText = "3 today";
  content->render();
  // The popover content gets its presentation width and the height it prefers at that width.
  return laidOut(content->view(), {content->presentation.width,
                                   content->preferredHeight(content->presentation.width)});
}

std::shared_ptr<NSView> headsUp(Surfaces& surfaces) {
  surfaces.hud = RecordingHUDController::create({});
  RecordingHUDPresentation presentation;
  presentation.meetingTitleText = "Design review";
  presentation.elapsedText = "12:05";
  presentation.markCountText = "2 marks";
  presentation.statusText = "Recording";
  presentation.preferredWidth = RecordingHUDPresentation::expandedWidth;
  presentation.preferredHeight = RecordingHUDPresentation::expandedHeight;
  surfaces.hud->update(presentation);
  // The heads-up display is sized through its presentation's expanded width and height, so its
  // panel's content view is laid out in place instead of through laidOut.
  const auto view = surfaces.hud->panel()->contentView();
  view->layoutSubtreeIfNeeded();
  return view;
}

// The label showing `text`, else nullptr.
std::shared_ptr<appkit::NSTextField> labelShowing(const std::shared_ptr<NSView>& root,
                                                  const std::string& text) {
  const auto found = test::findViews(root, [&text](const NSView& view) {
    const auto* label = dynamic_cast<const appkit::NSTextField*>(&view);
    return label && label->stringValue() == text;
  });
  // The first match is used; nullptr makes the caller's ASSERT fail.
  return found.empty() ? nullptr : std::static_pointer_cast<appkit::NSTextField>(found.front());
}

TEST(PanelBaselines, TextsOfAFirstBaselineRowStandOnOneLine) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<NSView>(Surfaces&)> build;
    std::vector<std::string> texts;  // the row's texts, the largest first
  };
  // The phase text comes from MacUploadCardPresentation::resolve rather than being written out, so
  // a change in wording does not break this case.
  const std::string phase = MacUploadCardPresentation::resolve(test::failedUploadCard()).phaseText;
  const Case cases[] = {
      {"upload card: title and phase", uploadCard, {"Weekly sync", phase}},
      {"coming-up popover: header and count", comingUp, {"Coming up", "3 today"}},
      {"heads-up display: title and marks", headsUp, {"Design review", "2 marks"}},
      {"heads-up display: elapsed time and status", headsUp, {"12:05", "Recording"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own headless desktop, so surfaces from one case cannot affect another.
    test::HeadlessAppKit desktop;
    Surfaces surfaces;
    const std::shared_ptr<NSView> root = c.build(surfaces);
    std::vector<appkit::CGFloat> baselines;
    for (const std::string& text : c.texts) {
      SCOPED_TRACE(text);
      const auto label = labelShowing(root, text);
      ASSERT_TRUE(label);
      // A label shorter than its intrinsic height would cut its text, and its baseline would no
      // longer mean anything.
      EXPECT_EQ(label->frame().height(), label->intrinsicContentSize().height) << "cut";
      // A label draws its first line one ascent below its top.
      baselines.push_back(label->convertTo(label->bounds(), nullptr).maxY() -
                          label->font().ascent());
    }
    // Both baselines, in window coordinates, must agree to within rounding.
    EXPECT_NEAR(baselines[1], baselines[0], 1e-9);
  }
}

}  // namespace
}  // namespace quorvane
