/*
 * Checks the recording HUD controller against a headless AppKit desktop. Each test gets a fresh
 * controller wired to a Recorder, which counts button callbacks, hands out a saved frame and
 * collects frames the controller saves. Helpers walk the panel's content view tree to find text
 * fields, buttons, level indicators and boxes by the text they show. The cases cover how the panel
 * is set up, where show places it and which frame source wins, resizing on update, drawing and
 * accessibility text, reduce motion, meter percentages, which lines collapse hides, button wiring
 * and frame saving. A last case writes pictures of both layouts.
 */
#include "QuorvaneApp/MenuBar/RecordingHUDController.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane {
namespace {

using appkit::NSRect;

// Every callback the display can call, with what it was called with.
struct Recorder {
  // Keyed by callback name; a map entry starts at 0, so the first call to a name makes its count
  // 1.
  std::map<std::string, int> calls;
  // Returned by the frame-loading callback; nullopt stands for no saved frame, so show falls back
  // to the anchor or the content size.
  std::optional<NSRect> savedFrame;
  // Every frame handed to the save callback, in order, so a test can check both what was saved and
  // how often.
  std::vector<NSRect> saves;

  // Expand and collapse share one toggle callback, which is why the actions test maps both to
  // "toggle".
  RecordingHUDController::Callbacks callbacks() {
    // The name is captured by value so each callback keeps its own key. Capturing this means the
    // Recorder must outlive the controller; the fixture declares it before hud for that reason.
    auto count = [this](std::string name) { return [this, name] { ++calls[name]; }; };
    return {count("pause"),
            count("resume"),
            count("stop"),
            count("mark"),
            count("addNote"),
            count("retry"),
            count("toggle"),
            [this] { return savedFrame; },
            [this](NSRect frame) { saves.push_back(frame); }};
  }
};

// Collapsed picks the collapsed size constants, otherwise the expanded ones (520 x 212, judging by
// the frames expected below). Two chips are built: a normal microphone chip and a warning system
// audio chip, so the drawing test sees one of each severity.
RecordingHUDPresentation presentation(bool collapsed) {
  RecordingHUDPresentation p;
  p.meetingTitleText = "Design review";
  p.elapsedText = "12:05";
  p.markCountText = "2 marks";
  p.statusText = "Recording";
  p.statusAccessibilityLabel = "Recording in progress";
  p.audioLevel = 0.456;
  p.isCollapsed = collapsed;
  p.preferredWidth = collapsed ? RecordingHUDPresentation::collapsedWidth
                               : RecordingHUDPresentation::expandedWidth;
  p.preferredHeight = collapsed ? RecordingHUDPresentation::collapsedHeight
                                : RecordingHUDPresentation::expandedHeight;
  p.sourceChips = {{RecordingHUDSourceKind::microphone, "Microphone", "Active",
                    RecordingHUDSeverity::normal, "Microphone active"},
                   {RecordingHUDSourceKind::systemAudio, "System audio", "Silent",
                    RecordingHUDSeverity::warning, "System audio silent"}};
  // The hidden-lines test finds the attention label by this exact text.
  p.attentionCopy = "System audio has been silent for 30 seconds.";
  return p;
}

// Depth-first and parent before children, so results follow subview order; the drawing test relies
// on this when it takes boxes[0] as the first chip.
template <class T>
void collect(const std::shared_ptr<appkit::NSView>& view, std::vector<std::shared_ptr<T>>& out) {
  if (auto match = std::dynamic_pointer_cast<T>(view)) out.push_back(match);
  for (const auto& child : view->subviews()) collect(child, out);
}

template <class T>
std::vector<std::shared_ptr<T>> all(const RecordingHUDController& hud) {
  std::vector<std::shared_ptr<T>> out;
  // The search starts at the content view, so only views the controller put inside the panel are
  // found.
  collect(hud.panel()->contentView(), out);
  return out;
}

// Overloads let showing<T> compare a label's string value or a button's title with the same code.
std::string shownText(const appkit::NSTextField& field) { return field.stringValue(); }
std::string shownText(const appkit::NSButton& button) { return button.title(); }

// The first view of kind T showing `text`.
template <class T>
std::shared_ptr<T> showing(const RecordingHUDController& hud, const std::string& text) {
  for (const auto& view : all<T>(hud)) {
    if (shownText(*view) == text) return view;
  }
  // A failure is recorded but the test keeps running, and the caller gets a null pointer back.
  ADD_FAILURE() << "nothing shows " << text;
  return nullptr;
}

std::shared_ptr<appkit::NSTextField> labelWithText(const RecordingHUDController& hud,
                                                   const std::string& text) {
  return showing<appkit::NSTextField>(hud, text);
}

std::shared_ptr<appkit::NSButton> button(const RecordingHUDController& hud,
                                         const std::string& title) {
  return showing<appkit::NSButton>(hud, title);
}

// Member order matters: the headless desktop exists before the controller is created, and recorder
// is destroyed after hud, so the callbacks never refer to a dead Recorder.
class RecordingHUDControllerTest : public ::testing::Test {
 protected:
  test::HeadlessAppKit desktop;
  Recorder recorder;
  std::shared_ptr<RecordingHUDController> hud =
      RecordingHUDController::create(recorder.callbacks());
};

// A new controller owns a panel that stays hidden until show is called. Its frame sits at the
// origin with the expanded size, and its default presentation uses a placeholder title.
TEST_F(RecordingHUDControllerTest, BuildsAHiddenNonActivatingPanelLeftOutOfCapture) {
  const auto& panel = *hud->panel();
  EXPECT_FALSE(hud->isVisible());
  EXPECT_EQ(panel.styleMask(), 0xA080u);
  EXPECT_EQ(panel.collectionBehavior(), 0x109u);
  EXPECT_EQ(panel.level(), appkit::NSFloatingWindowLevel);
  EXPECT_EQ(panel.sharingType(), appkit::NSWindowSharingType::none);
  EXPECT_FALSE(panel.hidesOnDeactivate());
  EXPECT_EQ(hud->frameOnScreen(), NSRect(0, 0, 520, 212));
  EXPECT_EQ(hud->currentPresentation().meetingTitleText, "Current recording");
  EXPECT_EQ(hud->currentPresentation().statusText, "Recording");
}

// The panel is centred across the anchor and 28 points above its bottom edge. For 1440 wide: (1440
// − 520) / 2 = 460. Collapsed in (100, 50, 400, 300): 100 + (400 − 260) / 2 = 170, 50 + 28 = 78.
// Left screen: −1920 + (1920 − 520) / 2 = −1220.
TEST(RecordingHUDDefaultFrame, StandsBottomCentredAboveTheAnchor) {
  struct Case {
    bool collapsed;
    NSRect anchor;
    NSRect expected;
  };
  const Case cases[] = {{false, NSRect(0, 0, 1440, 900), NSRect(460, 28, 520, 212)},
                        {true, NSRect(100, 50, 400, 300), NSRect(170, 78, 260, 52)},
                        {false, NSRect(-1920, 0, 1920, 1080), NSRect(-1220, 28, 520, 212)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collapsed);
    EXPECT_EQ(RecordingHUDController::defaultFrame(presentation(c.collapsed), c.anchor),
              c.expected);
  }
}

// The frame show uses comes from three sources in order: a saved frame that lies on a connected
// screen, then the default frame for the anchor, then the current top-left corner with the content
// size. Show also resets sharing to none and never calls the save callback.
TEST_F(RecordingHUDControllerTest, ShowPlacesThePanelWithoutSavingItsFrame) {
  const NSRect left(-1920, 0, 1920, 1080);
  struct Case {
    const char* name;
    std::vector<appkit::NSScreen> screens;
    std::optional<NSRect> saved;
    std::optional<NSRect> anchor;
    NSRect expected;
  };
  // In the disconnected-display cases the saved frame at x −900 lies on no remaining screen, so it
  // is ignored. With anchor 1280 x 800 the panel goes to (1280 − 520) / 2 = 380, 28. Without an
  // anchor it gets (460, 28), the frame a 1440-wide anchor at the origin gives. With no screen at
  // all it gets the content-size fallback.
  const Case cases[] = {
      {"saved frame wins over the anchor",
       {appkit::NSScreen::standard()},
       NSRect(40, 600, 300, 100),
       NSRect(0, 0, 1440, 900),
       NSRect(40, 600, 300, 100)},
      {"saved frame on a second screen",
       {appkit::NSScreen::standard(), {left, left, 2}},
       NSRect(-900, 300, 520, 212),
       std::nullopt,
       NSRect(-900, 300, 520, 212)},
      {"anchor without a saved frame",
       {appkit::NSScreen::standard()},
       std::nullopt,
       NSRect(0, 0, 1440, 900),
       NSRect(460, 28, 520, 212)},
      // Only the content size changes, keeping the top-left corner of (300, 400, 260, 52).
      {"neither: content size only",
       {appkit::NSScreen::standard()},
       std::nullopt,
       std::nullopt,
       NSRect(300, 240, 520, 212)},
      {"saved frame on a disconnected display, anchor given",
       {appkit::NSScreen::standard()},
       NSRect(-900, 300, 520, 212),
       NSRect(0, 0, 1280, 800),
       NSRect(380, 28, 520, 212)},
      {"saved frame on a disconnected display, no anchor",
       {appkit::NSScreen::standard()},
       NSRect(-900, 300, 520, 212),
       std::nullopt,
       NSRect(460, 28, 520, 212)},
      {"saved frame off screen and no screen at all",
       {},
       NSRect(-900, 300, 520, 212),
       std::nullopt,
       NSRect(300, 240, 520, 212)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen list is process-wide, so each case sets it before show reads it.
    appkit::NSScreen::setScreens(c.screens);
    hud->hide();
    // Each case starts at the collapsed size at (300, 400), so the top is 452. The content-size
    // fallback then keeps that top: 452 − 212 = 240.
    hud->panel()->setFrame(NSRect(300, 400, 260, 52));
    // Starting from readOnly proves that show itself puts sharing back to none.
    hud->panel()->setSharingType(appkit::NSWindowSharingType::readOnly);
    recorder.savedFrame = c.saved;

    hud->show(c.anchor);

    EXPECT_EQ(hud->frameOnScreen(), c.expected);
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(hud->panel()->sharingType(), appkit::NSWindowSharingType::none);
    // Placing the panel on show is not a user move, so the saves list stays empty through every
    // case.
    EXPECT_TRUE(recorder.saves.empty());
  }
}

// When visible, collapsing from (200, 300, 520, 212) keeps the top at 512, so y = 512 − 52 = 460.
// When hidden, the origin stays (200, 300) and only the size changes.
TEST_F(RecordingHUDControllerTest, ResizingKeepsTheTopLeftCornerOnlyWhileVisible) {
  struct Case {
    const char* name;
    bool visible;
    bool collapsed;
    NSRect expected;
  };
  const NSRect start(200, 300, 520, 212);
  const Case cases[] = {{"same size", true, false, start},
                        {"visible, collapsing", true, true, NSRect(200, 460, 260, 52)},
                        {"hidden, collapsing", false, true, NSRect(200, 300, 260, 52)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first goes back to the expanded layout, so every case starts from the 520 x 212
    // size.
    hud->update(presentation(false));
    hud->panel()->setFrame(start);
    // orderFrontRegardless makes the panel visible without going through show, so show's placement
    // does not move the start frame.
    c.visible ? hud->panel()->orderFrontRegardless() : hud->hide();
    hud->update(presentation(c.collapsed));
    EXPECT_EQ(hud->frameOnScreen(), c.expected);
  }
}

// Accessibility labels are made from the shown text: the title gets "Meeting ", the elapsed time
// gets "Elapsed recording time ", and the status uses its own accessibility label. The panel label
// joins title, status label, "Elapsed" plus time, and mark count with ". ".
TEST_F(RecordingHUDControllerTest, DrawsThePresentationAndItsAccessibility) {
  hud->update(presentation(false));

  EXPECT_EQ(labelWithText(*hud, "Design review")->accessibilityLabel(), "Meeting Design review");
  EXPECT_EQ(labelWithText(*hud, "12:05")->accessibilityLabel(), "Elapsed recording time 12:05");
  EXPECT_EQ(labelWithText(*hud, "Recording")->accessibilityLabel(), "Recording in progress");
  EXPECT_EQ(hud->panel()->accessibilityLabel(),
            "Design review. Recording in progress. Elapsed 12:05. 2 marks.");
  const auto meters = all<appkit::NSLevelIndicator>(*hud);
  ASSERT_EQ(meters.size(), 1u);
  EXPECT_DOUBLE_EQ(meters[0]->doubleValue(), 0.456);
  // 0.456 becomes 45, not 46: the percentage is cut off rather than rounded, as the meter test
  // below checks case by case.
  EXPECT_EQ(meters[0]->accessibilityValue(), "45 percent");

  // A chip shows "title: state". The warning chip is drawn orange and spoken with the chip's own
  // accessibility label.
  const auto warning = labelWithText(*hud, "System audio: Silent");
  EXPECT_EQ(warning->textColor().cgColor(), appkit::NSColor::systemOrange().cgColor());
  EXPECT_EQ(warning->accessibilityLabel(), "System audio silent");
  const auto boxes = all<appkit::NSBox>(*hud);
  // There is one box per chip, in chip order. A normal chip gets the separator border and a
  // warning chip gets orange.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->borderColor()->cgColor(), appkit::NSColor::separatorColor().cgColor());
  EXPECT_EQ(boxes[1]->borderColor()->cgColor(), appkit::NSColor::systemOrange().cgColor());

  // A later presentation replaces the chips rather than adding to them.
  RecordingHUDPresentation fewer = presentation(false);
  // Keeping only the first chip leaves the microphone chip, so exactly one box must remain after
  // the update.
  fewer.sourceChips.resize(1);
  hud->update(fewer);
  EXPECT_EQ(all<appkit::NSBox>(*hud).size(), 1u);
}

// A default snapshot allows the attention pulse. Reduce motion is read again on each snapshot
// update, so the second update sees the changed option.
TEST_F(RecordingHUDControllerTest, SystemReduceMotionStopsTheAttentionPulse) {
  RecordingHUDSnapshot snapshot;
  hud->update(snapshot);
  EXPECT_TRUE(hud->currentPresentation().allowsAttentionPulse);
  desktop.workspace->setAccessibilityDisplayOptions({.reduceMotion = true});
  hud->update(snapshot);
  EXPECT_FALSE(hud->currentPresentation().allowsAttentionPulse);
}

// The level is cut to a whole percent and capped: 0.999 gives 99, 1.7 gives 100. NaN also shows as
// 100 percent.
TEST_F(RecordingHUDControllerTest, MeterPercentTruncatesAndStaysWithinRange) {
  struct Case {
    double level;
    const char* expected;
  };
  const Case cases[] = {{0.456, "45 percent"}, {0.999, "99 percent"},
                        {1, "100 percent"},    {0, "0 percent"},
                        {1.7, "100 percent"},  {std::nan(""), "100 percent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    RecordingHUDPresentation p = presentation(false);
    p.audioLevel = c.level;
    hud->update(p);
    EXPECT_EQ(all<appkit::NSLevelIndicator>(*hud)[0]->accessibilityValue(), c.expected);
  }
}

// Collapsing hides the title, the mark count and the chip boxes. The attention line is hidden when
// collapsed or when there is no attention copy. Elapsed time, status and meter stay visible in
// every case.
TEST_F(RecordingHUDControllerTest, CollapsedAndQuietLayoutsHideTheirLines) {
  struct Case {
    const char* name;
    bool collapsed;
    bool attention;
    bool titleHidden;
    bool attentionHidden;
  };
  const Case cases[] = {{"expanded with attention", false, true, false, false},
                        {"expanded without attention", false, false, false, true},
                        {"collapsed with attention", true, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHUDPresentation p = presentation(c.collapsed);
    if (!c.attention) p.attentionCopy.reset();
    hud->update(p);
    EXPECT_EQ(labelWithText(*hud, "Design review")->isHidden(), c.titleHidden);
    EXPECT_EQ(labelWithText(*hud, "2 marks")->isHidden(), c.titleHidden);
    // The box is checked with the ancestor-aware call, so this holds whether the box itself or a
    // view containing it is hidden.
    EXPECT_EQ(all<appkit::NSBox>(*hud)[0]->isHiddenOrHasHiddenAncestor(), c.titleHidden);
    const auto attention =
        labelWithText(*hud, c.attention ? *presentation(false).attentionCopy : "");
    EXPECT_EQ(attention->isHidden(), c.attentionHidden);
    EXPECT_FALSE(labelWithText(*hud, "12:05")->isHiddenOrHasHiddenAncestor());
    EXPECT_FALSE(labelWithText(*hud, "Recording")->isHiddenOrHasHiddenAncestor());
    EXPECT_FALSE(all<appkit::NSLevelIndicator>(*hud)[0]->isHiddenOrHasHiddenAncestor());
  }
}

// Each action gets a button titled with the action's raw value and labelled "Do " plus its
// callback name. The eight actions reach seven distinct callbacks, because expand and collapse
// share toggle.
TEST_F(RecordingHUDControllerTest, EachButtonCallsItsCallback) {
  RecordingHUDPresentation p = presentation(false);
  const std::pair<RecordingHUDAction, const char*> actions[] = {
      {RecordingHUDAction::pause, "pause"},     {RecordingHUDAction::resume, "resume"},
      {RecordingHUDAction::stop, "stop"},       {RecordingHUDAction::mark, "mark"},
      {RecordingHUDAction::addNote, "addNote"}, {RecordingHUDAction::retry, "retry"},
      {RecordingHUDAction::expand, "toggle"},   {RecordingHUDAction::collapse, "toggle"}};
  for (const auto& [action, name] : actions) {
    p.actions.push_back({action, std::string(rawValue(action)), std::string("Do ") + name, true});
  }
  // A disabled button with a duplicate action: its click must fail and must not add to the mark
  // count.
  p.actions.push_back({RecordingHUDAction::mark, "Disabled mark", "", false});
  hud->update(p);

  for (const auto& [action, name] : actions) {
    SCOPED_TRACE(name);
    // The count is read before the click because toggle is reached twice, so its total ends at 2,
    // not 1.
    const int before = recorder.calls[name];
    ASSERT_TRUE(button(*hud, std::string(rawValue(action)))->performClick());
    EXPECT_EQ(recorder.calls[name], before + 1);
  }
  EXPECT_EQ(recorder.calls.size(), 7u);
  // Stop is tinted system red; other buttons, such as pause, keep no tint.
  EXPECT_EQ(button(*hud, "stop")->contentTintColor()->cgColor(),
            appkit::NSColor::systemRed().cgColor());
  EXPECT_EQ(button(*hud, "pause")->contentTintColor(), std::nullopt);
  EXPECT_EQ(button(*hud, "retry")->accessibilityLabel(), "Do retry");
  EXPECT_FALSE(button(*hud, "Disabled mark")->performClick());
  EXPECT_EQ(recorder.calls["mark"], 1);
}

// Each move and each live resize saves the new frame once. Once the controller is destroyed,
// moving the panel saves nothing, even though the panel itself is still alive.
TEST_F(RecordingHUDControllerTest, SavesTheFrameOncePerMoveWhileTheControllerLives) {
  hud->show(NSRect(0, 0, 1440, 900));
  // A move changes only the origin, so the first save keeps the 520 x 212 size that show gave the
  // panel.
  hud->panel()->simulateMove({100, 120});
  hud->panel()->simulateLiveResize(NSRect(100, 120, 540, 220));
  EXPECT_EQ(recorder.saves,
            (std::vector<NSRect>{NSRect(100, 120, 520, 212), NSRect(100, 120, 540, 220)}));

  const auto panel = hud->panel();
  // The local panel copy keeps the window alive after the controller is gone, so the next move
  // really reaches it.
  hud.reset();
  panel->simulateMove({10, 10});
  EXPECT_EQ(recorder.saves.size(), 2u);
}

// Both layouts are written as PNG at scale 2 into the artifacts directory given at build time. The
// 1325 elapsed seconds are 22 minutes 5 seconds.
TEST_F(RecordingHUDControllerTest, WritesPicturesOfBothLayouts) {
  RecordingHUDSnapshot snapshot;
  snapshot.meetingTitle = "Quarterly planning with the design team";
  snapshot.elapsedSeconds = 1325;
  snapshot.status = RecordingHUDCaptureStatus::recording();
  snapshot.sources = {{RecordingHUDSourceKind::microphone, RecordingHUDSourceState::active()},
                      {RecordingHUDSourceKind::systemAudio, RecordingHUDSourceState::silent()}};
  snapshot.audioLevel = 0.63;
  snapshot.markCount = 3;
  snapshot.canMark = true;
  snapshot.canAddNote = true;
  for (const bool collapsed : {false, true}) {
    snapshot.isCollapsed = collapsed;
    hud->update(snapshot);
    // Show runs after each update so the panel is placed and sized for the layout being drawn.
    hud->show(NSRect(0, 0, 1440, 900));
    const std::string name = collapsed ? "RecordingHUD-collapsed.png" : "RecordingHUD-expanded.png";
    EXPECT_TRUE(appkit::WindowPainter::writePNG(
        *hud->panel(), std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / name, 2));
  }
}

}  // namespace
}  // namespace quorvane
