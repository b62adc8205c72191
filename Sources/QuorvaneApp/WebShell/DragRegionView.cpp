#include "QuorvaneApp/WebShell/DragRegionView.hpp"

#include <algorithm>

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {

using appkit::NSRect;

DragRegionView::DragRegionView(NSRect frame, std::shared_ptr<const UserDefaults> defaults)
    : NSView(frame), defaults_(std::move(defaults)) {}

void DragRegionView::setExclusions(const std::vector<NSRect>& rectangles) {
  assertMainThread();
  const NSRect strip = bounds();
  const NSRect clip(0, 0, std::max<appkit::CGFloat>(strip.width(), 1),
                    std::max<appkit::CGFloat>(strip.height(), 1));
  std::vector<NSRect> kept;
  for (const NSRect& rectangle : rectangles) {
    const NSRect clipped = rectangle.intersection(clip);
    if (!clipped.isNull() && !clipped.isEmpty()) kept.push_back(clipped);
  }
  exclusions_ = std::move(kept);
}

std::shared_ptr<appkit::NSView> DragRegionView::hitTest(appkit::NSPoint pointInSuperview) {
  if (isHidden()) return nullptr;
  const appkit::NSPoint point = convertFromSuperview(pointInSuperview);
  if (!bounds().contains(point)) return nullptr;
  const bool overPageControl = std::any_of(exclusions_.begin(), exclusions_.end(),
                                           [point](const NSRect& r) { return r.contains(point); });
  if (overPageControl) return nullptr;
  return shared_from_this();
}

void DragRegionView::mouseDown(const appkit::NSEvent& event) {
  const auto window = this->window();
  if (!window) return;
  if (event.clickCount != 2) {
    window->performDrag(event);
    return;
  }
  const auto action = defaults_ ? defaults_->stringForKey("AppleActionOnDoubleClick") : std::nullopt;
  if (action == "Minimize") {
    window->miniaturize();
  } else if (action != "None") {
    window->zoom();
  }
}

}  // namespace quorvane
