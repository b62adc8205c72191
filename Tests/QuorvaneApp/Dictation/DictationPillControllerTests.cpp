/*
 * Tests the floating dictation pill: the controller shows a DictationPillPresentation in a panel,
 * sizes it and places it, hides it after an outcome's dwell, and draws its status, meter, edge bar
 * and keyterm underlines. Presentations come from Presentation::resolve over a Snapshot, sometimes
 * with fields changed afterwards. Drawing is checked by recording the content view into a
 * RecordingContext and picking out fills by rectangle and colour. Time moves only when
 * harness.advance is called. The screens and the pointer location are process-wide, so the
 * fixture's destructor restores them.
 */
#include "QuorvaneApp/Dictation/DictationPillController.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/WindowPainter.hpp"
#include "Platform/CoreGraphics/CTLine.hpp"
#include "Support/MainLoopHarness.hpp"
#include "Support/RecordingContext.hpp"

namespace quorvane {
namespace {

using appkit::NSRect;
using appkit::NSScreen;
using Presentation = DictationPillPresentation;
using Snapshot = DictationPillPresentation::Snapshot;
using Kind = test::RecordedOperation::Kind;

// Lit meter bars and keyterm underlines are filled in this colour, and the tests find them by
// exact colour equality.
const cg::CGColor kAccentGreen = cg::CGColor::genericRGB(198 / 255.0, 242 / 255.0, 78 / 255.0, 1);

// A listening snapshot with a microphone and a level; the meter test asserts that it shows the
// level meter.
Presentation listening(double level = 0.5) {
  return Presentation::resolve({.phase = DictationState::Phase::listening(),
                                .microphoneName = "Built-in Microphone",
                                .level = level,
                                .heldFor = 2});
}

// Adds the pill's optional partial-text line and recording-notice line on top of listening().
Presentation withLines(bool partial, bool notice) {
  Presentation p = listening();
  p.partialText = partial ? std::optional<std::string>("so the plan is") : std::nullopt;
  p.recordingNotice =
      notice ? std::optional<std::string>("Meeting is being recorded") : std::nullopt;
  return p;
}

// A settled inserted outcome whose dwell is overwritten, so each test picks how long it stays.
Presentation outcome(double dwell) {
  Presentation p = Presentation::resolve(
      {.phase = DictationState::Phase::settled(
           DictationState::Outcome::inserted(DictationState::Mechanism::accessibility))});
  p.dwell = dwell;
  return p;
}

// The rectangle a recorded fill covered (the first shape of its path); null for anything else.
NSRect shapeOf(const test::RecordedOperation& operation) {
  // Any operation other than a fill with a path gives NSRect::null(), so callers can filter on the
  // rectangle alone.
  if (operation.kind != Kind::fill || operation.path.isEmpty()) return NSRect::null();
  return operation.path.elements().front().rect;
}

class DictationPillControllerTest : public ::testing::Test {
 protected:
  // Restores the single standard screen and the pointer at the origin that other tests expect.
  ~DictationPillControllerTest() override {
    NSScreen::setScreens({NSScreen::standard()});
    appkit::NSEvent::setMouseLocation({0, 0});
  }

  // Shows the presentation first so the panel lays out for it, then draws the content view's
  // bounds once and returns what was recorded.
  std::vector<test::RecordedOperation> draw(const Presentation& presentation) {
    pill->show(presentation);
    test::RecordingContext context;
    pill->panel()->contentView()->draw(pill->panel()->contentView()->bounds(), context);
    return context.operations();
  }

  test::MainLoopHarness harness;
  const std::shared_ptr<appkit::NSApplication> application =
      appkit::NSApplication::create(harness.loop());
  const std::shared_ptr<DictationPillController> pill =
      DictationPillController::create(harness.loop(), harness.clock());
};

// The panel starts hidden. Showing it must neither make it key nor activate the application, and a
// blank presentation hides it again.
TEST_F(DictationPillControllerTest, PanelFloatsOverEverythingWithoutFocusClicksOrScreenSharing) {
  const appkit::NSPanel& panel = *pill->panel();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_TRUE(panel.hasStyle(appkit::NSWindowStyleMask::nonactivatingPanel));
  EXPECT_EQ(panel.level(), 25);
  EXPECT_EQ(panel.collectionBehavior(), 265u);
  EXPECT_EQ(panel.sharingType(), appkit::NSWindowSharingType::none);
  EXPECT_TRUE(panel.ignoresMouseEvents());
  EXPECT_FALSE(panel.hidesOnDeactivate());
  EXPECT_FALSE(panel.isOpaque());

  pill->show(listening());
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(panel.isKeyWindow());
  EXPECT_EQ(application->activationCount(), 0);
  EXPECT_EQ(panel.accessibilityLabel(), listening().accessibilityLabel);
  pill->show(Presentation::blank());
  EXPECT_FALSE(panel.isVisible());
}

// The pill is 48 points tall with one line and grows by 20 for each of the partial text and the
// recording notice, giving 48, 68, 68 and 88.
TEST_F(DictationPillControllerTest, HeightGrowsByALinePerPartialTextAndRecordingNotice) {
  struct Case {
    bool partial;
    bool notice;
    double height;
  };
  for (const Case& c : {Case{false, false, 48}, Case{true, false, 68}, Case{false, true, 68},
                        Case{true, true, 88}}) {
    SCOPED_TRACE(c.height);
    pill->show(withLines(c.partial, c.notice));
    EXPECT_EQ(pill->panel()->frame().height(), c.height);
  }
}

// The pill is 520 by 48 and sits on the screen under the pointer, or on the first screen when the
// pointer is on none. It is centred in that screen's visible frame and 28 points above the frame's
// bottom: (1440 - 520) / 2 = 460 and 70 + 28 = 98. A heads-up display in the lower half of the
// same screen pushes it to 8 points above the display's top, 100 + 120 + 8 = 228. With no screens
// the pill stands at the origin.
TEST_F(DictationPillControllerTest, StandsOnThePointersScreenClearOfTheHeadsUpDisplay) {
  const NSScreen main{{0, 0, 1440, 900}, {0, 70, 1440, 805}, 2};
  const NSScreen side{{1440, -200, 1920, 1080}, {1440, -200, 1920, 1055}, 1};
  struct Case {
    const char* name;
    std::vector<NSScreen> screens;
    appkit::NSPoint mouse;
    std::optional<NSRect> hud;
    NSRect expected;
  };
  const Case cases[] = {
      {"main screen", {main, side}, {700, 400}, std::nullopt, {460, 98, 520, 48}},
      {"secondary screen", {main, side}, {2000, 100}, std::nullopt, {2140, -172, 520, 48}},
      {"pointer off every screen", {main, side}, {-50, -50}, std::nullopt, {460, 98, 520, 48}},
      {"display in the lower half",
       {main},
       {700, 400},
       NSRect{1100, 100, 300, 120},
       {460, 228, 520, 48}},
      {"display in the upper half",
       {main},
       {700, 400},
       NSRect{1100, 600, 300, 120},
       {460, 98, 520, 48}},
      {"display on another screen",
       {main, side},
       {700, 400},
       NSRect{2000, -100, 300, 120},
       {460, 98, 520, 48}},
      {"no screen", {}, {700, 400}, std::nullopt, {0, 0, 520, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NSScreen::setScreens(c.screens);
    appkit::NSEvent::setMouseLocation(c.mouse);
    pill->setHUDFrame([hud = c.hud] { return hud; });
    pill->show(listening());
    EXPECT_EQ(pill->panel()->frame(), c.expected);
  }
}

// An outcome's dwell starts when it is first shown. Showing the same outcome again does not
// restart it, so 1.0 + 0.25 passes the 1.2 dwell and the pill hides. A presentation without a
// dwell, or hide(), cancels the pending hide, so a stale timer cannot hide a later presentation.
TEST_F(DictationPillControllerTest, AnOutcomeHidesAfterItsDwellUnlessAnotherPresentationComes) {
  pill->show(outcome(1.2));
  harness.advance(1.0);
  pill->show(outcome(1.2));  // the same outcome again keeps its timer
  harness.advance(0.25);
  EXPECT_FALSE(pill->panel()->isVisible());

  pill->show(outcome(1.2));
  harness.advance(1.0);
  pill->show(listening());  // no dwell: stays until the next presentation
  harness.advance(5);
  EXPECT_TRUE(pill->panel()->isVisible());

  pill->show(outcome(0.5));
  pill->hide();
  EXPECT_FALSE(pill->panel()->isVisible());
  pill->show(listening());
  harness.advance(1);
  EXPECT_TRUE(pill->panel()->isVisible()) << "a cancelled dwell fired";
}

TEST_F(DictationPillControllerTest, MeterLightsABarPerSixteenHundredthsOfLevel) {
  for (const auto& [level, lit] : std::vector<std::pair<double, int>>{
           {0.15, 0}, {0.16, 1}, {0.48, 3}, {0.5, 3}, {0.8, 5}, {1.0, 5}}) {
    SCOPED_TRACE(level);
    Presentation p = listening(level);
    p.level = level;
    ASSERT_TRUE(p.showsLevelMeter);
    int bars = 0;
    for (const test::RecordedOperation& op : draw(p)) {
      const NSRect shape = shapeOf(op);
      // Meter bars: 2 points wide, right of the status text.
      if (op.kind == Kind::fill && shape.width() == 2 && shape.minX() > 400) {
        // Lit bars are green and taller than 2 points, while unlit bars are neither, so colour and
        // height must agree for every bar.
        EXPECT_EQ(op.state.fillColor == kAccentGreen, shape.height() > 2);
        bars += op.state.fillColor == kAccentGreen ? 1 : 0;
      }
    }
    EXPECT_EQ(bars, lit);
  }
}

// A 3-point bar down the pill's full height at the left edge appears only when showsRecordingEdge
// is set. It moves the first text from 14 + 16 to 21 + 16 points.
TEST_F(DictationPillControllerTest, RecordingEdgeMovesTheContentRight) {
  for (const bool edge : {false, true}) {
    SCOPED_TRACE(edge);
    Presentation p = listening();
    p.showsRecordingEdge = edge;
    const std::vector<test::RecordedOperation> ops = draw(p);
    bool edgeBar = false;
    for (const test::RecordedOperation& op : ops) {
      const NSRect shape = shapeOf(op);
      // Looks for a fill covering exactly the 3-by-48 rectangle at the left edge.
      edgeBar |= op.kind == Kind::fill && shape == NSRect(0, 0, 3, 48);
    }
    EXPECT_EQ(edgeBar, edge);
    const std::vector<test::RecordedOperation> texts = [&] {
      std::vector<test::RecordedOperation> found;
      for (const auto& op : ops)
        if (op.kind == Kind::text) found.push_back(op);
      return found;
    }();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().textPosition.x, edge ? 21 + 16 : 14 + 16);
  }
}

// Marks are a start and a length counted in characters. In the 9-character text, 6 and 3 cover
// "Bob". The mark at 8 with length 5 would end at 13, past the text, and draws nothing, so one
// underline remains.
TEST_F(DictationPillControllerTest, KeytermsAreUnderlinedUnderTheirOwnCharacters) {
  Presentation p = listening();
  p.partialText = "\xF0\x9F\x98\x80 ask Bob";  // an emoji takes two UTF-16 units, one character
  p.marks = {{6, 3}, {8, 5}};                  // "Bob", and one ending past the text
  p.truncatesHead = true;
  std::vector<NSRect> underlines;
  for (const test::RecordedOperation& op : draw(p)) {
    if (op.kind == Kind::fill && op.state.fillColor == kAccentGreen && shapeOf(op).height() == 1)
      underlines.push_back(shapeOf(op));
  }
  ASSERT_EQ(underlines.size(), 1u);
  const cg::CTFont font = cg::CTFont::systemFont(13);
  const auto width = [&](const char* text) {
    return cg::CTLine(text, font, cg::CGColor::black()).typographicWidth();
  };
  // The underline starts 14 points in plus the measured width of the text before Bob, is 1 point
  // high, and is as wide as Bob in the 13-point system font.
  EXPECT_DOUBLE_EQ(underlines[0].minX(), 14 + width("\xF0\x9F\x98\x80 ask "));
  EXPECT_DOUBLE_EQ(underlines[0].width(), width("Bob"));
}

// Renders each state to a PNG at scale 2 under QUORVANE_ARTIFACTS_DIR for people to look at. It
// asserts only that each state resolves visible and that the image is written.
TEST_F(DictationPillControllerTest, DrawsEveryStateForPeopleToLookAt) {
  using Phase = DictationState::Phase;
  using Outcome = DictationState::Outcome;
  struct Case {
    const char* name;
    Snapshot snapshot;
  };
  const Case cases[] = {
      {"Listening",
       {.phase = Phase::listening(),
        .microphoneName = "Built-in Microphone",
        .level = 0.55,
        .heldFor = 1.4}},
      {"Partial",
       {.phase = Phase::listening(),
        .partial = "so the plan for Friday is to ship the Quorvane beta to the pilot "
                   "customers and then ask Bob about the onboarding numbers",
        .meetingCapturing = true,
        .isFirstDictationOfMeeting = true,
        .microphoneName = "Built-in Microphone",
        .level = 0.8,
        .heldFor = 12,
        .keyterms = {"Quorvane", "Bob"}}},
      {"CapApproaching",
       {.phase = Phase::listening(),
        .partial = "and that is the whole list",
        .warning = DictationState::Warning::capApproaching,
        .microphoneName = "Built-in Microphone",
        .level = 0.3,
        .heldFor = 171}},
      {"NoSound",
       {.phase = Phase::listening(),
        .warning = DictationState::Warning::noSound,
        .microphoneName = "USB Headset",
        .heldFor = 1.5}},
      {"Finalising", {.phase = Phase::finalising(), .partial = "see you tomorrow"}},
      {"Inserted",
       {.phase = Phase::settled(Outcome::inserted(DictationState::Mechanism::pasteboard))}},
      {"HeldBack",
       {.phase =
            Phase::settled(Outcome::heldBack(DictationState::HoldBackReason::connectionDropped))}},
      {"Failed", {.phase = Phase::settled(Outcome::failed("could not synthesise a paste"))}},
  };
  const std::filesystem::path folder = std::filesystem::path(QUORVANE_ARTIFACTS_DIR);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Presentation presentation = Presentation::resolve(c.snapshot);
    ASSERT_TRUE(presentation.isVisible);
    pill->show(presentation);
    EXPECT_TRUE(appkit::WindowPainter::writePNG(
        *pill->panel(), folder / (std::string("DictationPill") + c.name + ".png"), 2));
  }
}

}  // namespace
}  // namespace quorvane
