/*
 * Tests windows and panels on a headless desktop that the fixture holds for each test. Each test
 * builds windows through the create calls and drives them through autosave naming, centring,
 * ordering, application activation, key handling and simulated moves. It then checks frames,
 * visibility, key-window state and delegate calls. The autosave tests share one defaults key,
 * which TearDown clears so a frame saved by one test is never restored by another.
 */
#include "Platform/AppKit/NSWindow.hpp"

#include <gtest/gtest.h>

#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane::appkit {
namespace {

using namespace NSWindowStyleMask;

class NSWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // setFrameAutosaveName both reads and writes this key, so a value left here would be restored
    // into the next test's window.
    UserDefaults::standard()->removeObjectForKey("NSWindow Frame TestAutosave");
  }
  // Tests reach the application through desktop.app, for example keyWindow, activate and windows.
  test::HeadlessAppKit desktop;
};

TEST_F(NSWindowTest, AutosaveNameSetBeforeCentringRestoresTheSizeAndStillCentres) {
  // A frame saved by an earlier run: 900 x 600 somewhere off centre.
  UserDefaults::standard()->set("NSWindow Frame TestAutosave", PropertyListValue("12 30 900 600"));
  auto window = NSWindow::create(NSRect(0, 0, 1180, 780), titled | fullSizeContentView);
  // Naming the autosave restores the stored frame at once, replacing the 1180 x 780 frame given to
  // create.
  EXPECT_TRUE(window->setFrameAutosaveName("TestAutosave"));
  EXPECT_EQ(window->frame(), NSRect(12, 30, 900, 600));
  // Centring keeps the restored size: (1440 − 900) / 2 = 270 and (876 − 600) / 2 = 138.
  window->center();
  // Centred on the visible frame (0, 0, 1440, 876) at the saved size.
  EXPECT_EQ(window->frame(), NSRect(270, 138, 900, 600));
  // The centred frame is what the next run restores.
  EXPECT_EQ(UserDefaults::standard()->stringForKey("NSWindow Frame TestAutosave"),
            "270 138 900 600");
}

TEST_F(NSWindowTest, WithoutASavedFrameTheCreatedSizeIsKeptAndSaved) {
  auto window = NSWindow::create(NSRect(0, 0, 1080, 760), titled | closable);
  // With nothing stored under the key, the current frame is kept and written out.
  window->setFrameAutosaveName("TestAutosave");
  // A title bar above the content of a titled window without full-size content.
  EXPECT_EQ(window->frame(), NSRect(0, 0, 1080, 760 + kTitlebarHeight));
  // Only the window frame grows by the title bar; the content view keeps the size passed to
  // create.
  EXPECT_EQ(window->contentView()->frame(), NSRect(0, 0, 1080, 760));
  // 788 is 760 plus kTitlebarHeight, so what is saved is the window frame, not the content rect.
  EXPECT_EQ(UserDefaults::standard()->stringForKey("NSWindow Frame TestAutosave"), "0 0 1080 788");
}

TEST_F(NSWindowTest, OrderingFrontNeverActivatesTheApplication) {
  auto card = NSPanel::create(NSRect(0, 0, 520, 64), nonactivatingPanel | fullSizeContentView);
  auto window = NSWindow::create(NSRect(0, 0, 400, 300), titled);
  card->orderFrontRegardless();
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(card->isVisible());
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(desktop.app->isActive());
  EXPECT_EQ(desktop.app->activationCount(), 0);
  // The second call on an already active application still counts, so activationCount counts
  // calls, not changes of state.
  desktop.app->activate(true);
  desktop.app->activate(true);
  EXPECT_TRUE(desktop.app->isActive());
  EXPECT_EQ(desktop.app->activationCount(), 2);
}

TEST_F(NSWindowTest, HideOnDeactivatePanelsGoOutAndComeBack) {
  auto brief = NSPanel::create(NSRect(0, 0, 420, 520), titled | closable | utilityWindow);
  auto card = NSPanel::create(NSRect(0, 0, 520, 64), nonactivatingPanel);
  // Opting this panel out keeps it on screen through resignActive.
  card->setHidesOnDeactivate(false);
  // Never ordered front, so deactivation has nothing of it to hide and activation nothing to bring
  // back.
  auto hiddenBefore = NSPanel::create(NSRect(0, 0, 100, 100), titled);
  EXPECT_TRUE(brief->hidesOnDeactivate());  // panels hide by default

  desktop.app->activate();
  brief->makeKeyAndOrderFront();
  card->orderFrontRegardless();
  desktop.app->resignActive();
  EXPECT_FALSE(brief->isVisible());
  EXPECT_TRUE(card->isVisible());

  desktop.app->activate();
  EXPECT_TRUE(brief->isVisible());
  EXPECT_FALSE(hiddenBefore->isVisible());  // only what deactivation hid comes back

  // A panel ordered out while the application was inactive stays out.
  desktop.app->resignActive();
  // Ordering out while inactive drops brief from what the next activate brings back.
  brief->orderOut();
  desktop.app->activate();
  EXPECT_FALSE(brief->isVisible());
}

TEST_F(NSWindowTest, KeyWindowMovesAndPerformCloseAsksTheDelegate) {
  struct Delegate : NSWindowDelegate {
    bool allow = false;
    int asked = 0;
    bool windowShouldClose(NSWindow& window) override {
      ++asked;
      if (!allow) window.orderOut();  // as the web windows do: hide instead of closing
      return allow;
    }
  };
  // The test keeps its own reference so it can read asked after performClose.
  auto delegate = std::make_shared<Delegate>();
  auto a = NSWindow::create(NSRect(0, 0, 400, 300), titled | closable);
  auto b = NSWindow::create(NSRect(0, 0, 400, 300), titled | closable);
  a->setDelegate(delegate);
  a->makeKeyAndOrderFront();
  EXPECT_EQ(desktop.app->keyWindow(), a);
  // Making b key takes key status away from a, as keyWindow returns b and a reports not key.
  b->makeKeyAndOrderFront();
  EXPECT_EQ(desktop.app->keyWindow(), b);
  EXPECT_FALSE(a->isKeyWindow());

  // performClose returns the delegate's false; a goes out of sight only because the delegate
  // ordered it out.
  EXPECT_FALSE(a->performClose());
  EXPECT_EQ(delegate->asked, 1);
  EXPECT_FALSE(a->isVisible());
  EXPECT_EQ(desktop.app->windows().size(), 2u);  // closing never frees a window
}

TEST_F(NSWindowTest, EscapeAndCommandPeriodCancelAPanel) {
  struct Panel : NSPanel {
    Panel() : NSPanel(NSRect(0, 0, 100, 100), titled) {}
    int cancels = 0;
    void cancelOperation() override { ++cancels; }
  };
  // make<Panel> builds the subclass, so its cancelOperation override receives the key events.
  auto panel = NSWindow::make<Panel>();
  EXPECT_TRUE(panel->sendKeyDown(NSEvent::escape()));
  EXPECT_TRUE(panel->sendKeyDown(NSEvent::keyDown(".", NSEventModifierFlags::command)));
  // A period without the command modifier is not a cancel key: sendKeyDown returns false and
  // cancels stays at 2.
  EXPECT_FALSE(panel->sendKeyDown(NSEvent::keyDown(".", NSEventModifierFlags::none)));
  EXPECT_EQ(panel->cancels, 2);
}

TEST_F(NSWindowTest, SimulatedMoveAndResizeReachTheDelegate) {
  struct Delegate : NSWindowDelegate {
    int moves = 0, resizeEnds = 0;
    void windowDidMove(NSWindow&) override { ++moves; }
    void windowDidEndLiveResize(NSWindow&) override { ++resizeEnds; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto hud = NSPanel::create(NSRect(0, 0, 520, 212), nonactivatingPanel | hudWindow);
  hud->setDelegate(delegate);
  hud->simulateMove({100, 40});
  hud->simulateLiveResize(NSRect(100, 40, 600, 240));
  EXPECT_EQ(delegate->moves, 1);
  EXPECT_EQ(delegate->resizeEnds, 1);
  EXPECT_EQ(hud->frame(), NSRect(100, 40, 600, 240));
  // Content size changes keep the top-left corner.
  hud->setContentSize({260, 52});
  // The top edge stays at 40 + 240 = 280, so the new origin y is 280 − 52 = 228; this panel's
  // frame equals its content size.
  EXPECT_EQ(hud->frame(), NSRect(100, 228, 260, 52));
}

// A window's screen is the one holding most of it; a window lying on no screen has none (it is not
// moved onto the main one), so callers that place things on "its screen" leave it where it is.
TEST_F(NSWindowTest, ScreenIsTheOneHoldingMostOfTheWindowOrNone) {
  const NSScreen left = NSScreen::standard();
  // A second screen whose frame starts where the standard one's width ends, at x = 1440.
  const NSScreen right{NSRect(1440, 0, 1920, 1080), NSRect(1440, 0, 1920, 1055), 1};
  struct Case {
    const char* name;
    std::vector<NSScreen> screens;
    NSRect frame;
    std::optional<NSRect> expected;  // the screen's frame
  };
  // The second case spans x 1400 to 1800: 40 points lie on the left screen and 360 on the right,
  // so the right one holds most of it.
  const Case cases[] = {
      {"on the main screen", {left, right}, NSRect(100, 100, 400, 300), left.frame},
      {"mostly on the second screen", {left, right}, NSRect(1400, 100, 400, 300), right.frame},
      {"right of every screen", {left, right}, NSRect(4000, 100, 400, 300), std::nullopt},
      {"above every screen", {left}, NSRect(100, 2000, 400, 300), std::nullopt},
      {"no screens at all", {}, NSRect(100, 100, 400, 300), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen list is replaced before each window is created, so every case sees only its own
    // screens.
    NSScreen::setScreens(c.screens);
    auto window = NSWindow::create(c.frame, borderless);
    const std::optional<NSScreen> screen = window->screen();
    EXPECT_EQ(screen ? std::optional(screen->frame) : std::nullopt, c.expected);
  }
}

TEST_F(NSWindowTest, HUDWindowsDrawDarkUnlessGivenAnAppearance) {
  auto hud = NSPanel::create(NSRect(0, 0, 520, 212), nonactivatingPanel | hudWindow);
  auto plain = NSPanel::create(NSRect(0, 0, 520, 212), nonactivatingPanel);
  // A HUD panel draws dark with no appearance set, while a plain panel follows the current
  // appearance.
  EXPECT_EQ(hud->effectiveAppearance().name(), NSAppearanceNameVibrantDark);
  EXPECT_EQ(plain->effectiveAppearance(), NSAppearance::current());
  // An explicit appearance takes precedence over the HUD default.
  hud->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
  EXPECT_EQ(hud->effectiveAppearance().name(), NSAppearanceNameAqua);
}

}  // namespace
}  // namespace quorvane::appkit
