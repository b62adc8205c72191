#include "Platform/AppKit/NSScreen.hpp"

#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

std::vector<NSScreen>& configured() {
  static std::vector<NSScreen> screens{NSScreen::standard()};
  return screens;
}

}  // namespace

NSScreen NSScreen::standard() {
  // The menu bar is the status bar's height, so what is placed under a status item stands as far
  // below the bar as below the item.
  return {NSRect(0, 0, 1440, 900), NSRect(0, 0, 1440, 900 - NSStatusBar::system().thickness()), 2};
}

std::optional<NSScreen> NSScreen::main() {
  assertMainThread();
  if (configured().empty()) return std::nullopt;
  return configured().front();
}

std::vector<NSScreen> NSScreen::screens() {
  assertMainThread();
  return configured();
}

void NSScreen::setScreens(std::vector<NSScreen> screens) {
  assertMainThread();
  configured() = std::move(screens);
  // The menu bar moves with the main screen, and goes with the last one.
  NSStatusBar::system().layout();
}

std::optional<NSScreen> NSScreen::containing(const NSRect& rect) {
  std::optional<NSScreen> best;
  CGFloat bestArea = 0;
  for (const NSScreen& screen : screens()) {
    const NSRect overlap = screen.frame.intersection(rect);
    const CGFloat area = overlap.isNull() ? 0 : overlap.width() * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  return best;
}

}  // namespace quorvane::appkit
