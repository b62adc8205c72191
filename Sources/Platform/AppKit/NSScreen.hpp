// The screens: each with a frame in global coordinates (y up, the main screen's bottom-left corner
// at the origin), a visible frame without the menu bar and the Dock, and a backing scale factor.
// The list is process-wide state; it starts as one 1440 x 900 screen at scale 2 with a menu bar
// as high as the status bar (24 points), and tests (or the terminal face) replace it, including with no screen at all. The first
// screen is the main one. Plain values; main thread only.
#pragma once

#include <optional>
#include <vector>

#include "Platform/AppKit/NSGeometry.hpp"

namespace quorvane::appkit {

struct NSScreen {
  NSRect frame;
  NSRect visibleFrame;
  CGFloat backingScaleFactor = 2;

  // nullopt when there is no screen.
  static std::optional<NSScreen> main();
  static std::vector<NSScreen> screens();
  static void setScreens(std::vector<NSScreen> screens);
  // The one screen the process starts with.
  static NSScreen standard();
  // The screen that holds the largest part of `rect`, nullopt when none overlaps it.
  static std::optional<NSScreen> containing(const NSRect& rect);

  bool operator==(const NSScreen&) const = default;
};

}  // namespace quorvane::appkit
