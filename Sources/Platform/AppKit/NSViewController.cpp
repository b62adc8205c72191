/*
 * Builds a controller's root view on first request, falling back to a plain empty view when
 * `loadView` sets none.
 */
#include "Platform/AppKit/NSViewController.hpp"

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {

const std::shared_ptr<NSView>& NSViewController::view() {
  assertMainThread();
  if (!view_) {
    loadView();
    if (!view_) view_ = NSView::create();
    viewDidLoad();
  }
  return view_;
}

void NSViewController::loadView() { view_ = NSView::create(); }

}  // namespace quorvane::appkit
