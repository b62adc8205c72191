#include "Platform/AppKit/NSStatusItem.hpp"

#include <gtest/gtest.h>

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane::appkit {
namespace {

// The frame of an item's button on screen, through the window it lives in.
std::optional<NSRect> onScreen(const NSStatusItem& item) {
  const auto window = item.button()->window();
  if (!window) return std::nullopt;
  return window->convertRectToScreen(item.button()->convertTo(item.button()->bounds(), nullptr));
}

// Items sit on the main screen's menu bar, the oldest at the right edge and each newer one to the
// left of the others, as wide as their buttons' content; the bar closes up when an item hides,
// widens or goes away.
TEST(NSStatusBar, ItemsLieOnTheMainScreensMenuBarFromTheRight) {
  test::HeadlessAppKit desktop;
  const NSRect screen = NSScreen::standard().frame;
  NSStatusBar& bar = NSStatusBar::system();
  auto first = bar.statusItem(NSVariableStatusItemLength);
  first->button()->setImage(NSImage::systemSymbol("waveform", std::nullopt));
  auto second = bar.statusItem(30);

  const auto firstFrame = onScreen(*first);
  ASSERT_TRUE(firstFrame);
  EXPECT_EQ(firstFrame->maxX(), screen.maxX());
  EXPECT_EQ(firstFrame->maxY(), screen.maxY());
  EXPECT_EQ(firstFrame->height(), bar.thickness());
  // The screen's menu bar (the band above its visible frame, as the desktop picture paints it) is
  // the status bar: a panel placed under an item is as far below the one as below the other.
  EXPECT_EQ(firstFrame->minY(), NSScreen::standard().visibleFrame.maxY());
  EXPECT_GT(firstFrame->width(), first->button()->image()->size().width);  // with padding
  EXPECT_EQ(onScreen(*second),
            NSRect(firstFrame->minX() - 30, firstFrame->minY(), 30, bar.thickness()));
  const auto window = first->button()->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->level(), NSStatusWindowLevel);
  EXPECT_EQ(window->screen(), NSScreen::main());
  // The status bar is the system's, not one of the application's windows.
  EXPECT_TRUE(desktop.app->windows().empty());

  first->button()->setTitle(" Standup in 5 min");
  const auto wider = onScreen(*first);
  EXPECT_GT(wider->width(), firstFrame->width());
  EXPECT_EQ(wider->maxX(), screen.maxX());
  EXPECT_EQ(onScreen(*second)->maxX(), wider->minX());

  first->setVisible(false);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(onScreen(*second)->maxX(), screen.maxX());
  first->setVisible(true);
  EXPECT_EQ(onScreen(*second)->maxX(), wider->minX());
  first.reset();
  EXPECT_EQ(onScreen(*second)->maxX(), screen.maxX());
}

TEST(NSStatusBar, TheBarFollowsTheMainScreen) {
  test::HeadlessAppKit desktop;
  auto item = NSStatusBar::system().statusItem(30);
  const NSScreen wide{NSRect(-1920, 0, 1920, 1080), NSRect(-1920, 0, 1920, 1055), 1};
  NSScreen::setScreens({wide, NSScreen::standard()});
  EXPECT_EQ(onScreen(*item), NSRect(-30, 1080 - NSStatusBar::system().thickness(), 30,
                                    NSStatusBar::system().thickness()));
  NSScreen::setScreens({});
  EXPECT_FALSE(item->button()->window()->isVisible());
  EXPECT_EQ(item->button()->window()->screen(), std::nullopt);
}

}  // namespace
}  // namespace quorvane::appkit
