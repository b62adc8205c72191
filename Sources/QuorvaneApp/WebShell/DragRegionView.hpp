// The strip over the top of the main window's web view that moves the window: the main window has
// a hidden, transparent title bar, so without it there would be nothing to drag. A press in the
// strip drags the window; a double click acts as the title bar's does (the user's
// "AppleActionOnDoubleClick" preference: "Minimize" miniaturizes, "None" does nothing, anything else
// zooms); presses inside the rectangles the page reported as its own controls go through to the
// page. The rectangles are in the strip's own flipped coordinates (points from its top-left
// corner), which equal the page's CSS pixels because both are pinned to the container's top-left.
//
// Held by `std::shared_ptr` by its container; the window controller keeps it weakly. Main thread
// only.
#pragma once

#include <memory>
#include <vector>

#include "Platform/AppKit/NSView.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

namespace quorvane {

class DragRegionView : public appkit::NSView {
 public:
  // The strip's height over the web view, in points.
  static constexpr appkit::CGFloat kHeight = 36;

  explicit DragRegionView(appkit::NSRect frame = {},
                          std::shared_ptr<const UserDefaults> defaults = UserDefaults::standard());

  // The page's controls, as kept: each given rectangle clipped to the strip, empty ones dropped.
  const std::vector<appkit::NSRect>& exclusions() const { return exclusions_; }
  // Replaces every exclusion. Each rectangle is intersected with the strip's bounds (at least
  // 1 x 1, so a strip not laid out yet keeps only rectangles over its corner); a null or empty
  // intersection is dropped; the order is kept.
  void setExclusions(const std::vector<appkit::NSRect>& rectangles);

  bool isFlipped() const override { return true; }
  bool mouseDownCanMoveWindow() const override { return true; }
  // Not hit outside its bounds or inside an exclusion, so the press reaches the page.
  std::shared_ptr<appkit::NSView> hitTest(appkit::NSPoint pointInSuperview) override;
  void mouseDown(const appkit::NSEvent& event) override;
  std::string kind() const override { return "DragRegionView"; }

 private:
  const std::shared_ptr<const UserDefaults> defaults_;
  std::vector<appkit::NSRect> exclusions_;
};

}  // namespace quorvane
