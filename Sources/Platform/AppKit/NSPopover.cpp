/*
 * Shows a popover's content in a borderless window that is created on the first show and reused
 * afterwards, placed below the anchor. `close` hides that window and tells the delegate. A popover
 * whose behavior is not applicationDefined registers with the shared application on each show.
 */
#include "Platform/AppKit/NSPopover.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

// The gap between the anchor and the popover's arrow side.
constexpr CGFloat kAnchorGap = 6;

}  // namespace

std::shared_ptr<NSPopover> NSPopover::create() {
  return std::shared_ptr<NSPopover>(new NSPopover());
}

void NSPopover::setContentViewController(std::shared_ptr<NSViewController> controller) {
  controller_ = std::move(controller);
  // Only a window that already exists gets the controller here; otherwise `show` installs it.
  if (window_ && controller_) window_->setContentViewController(controller_);
}

void NSPopover::setContentSize(NSSize size) {
  contentSize_ = size;
  // Resizes a live window at once; `show` also sizes the frame from contentSize_.
  if (window_) window_->setContentSize(size);
}

void NSPopover::show(NSRect relativeTo, const std::shared_ptr<NSView>& view, NSRectEdge) {
  assertMainThread();
  positioningRect_ = relativeTo;
  positioningView_ = view;
  // The delegate hears popoverWillShow before the window is created or placed.
  if (auto d = delegate()) d->popoverWillShow(*this);
  if (!window_) {
    window_ = NSWindow::create(NSRect(0, 0, contentSize_.width, contentSize_.height),
                               NSWindowStyleMask::borderless);
  }
  if (controller_) window_->setContentViewController(controller_);
  // Below the anchor, centred on it, in screen coordinates.
  NSRect anchor = relativeTo;
  // The rectangle is converted from the view to its window (nullptr target), then to the screen.
  // Example: an anchor with midX 100 and minY 500, with content 200 x 150, gives a frame origin of
  // (0, 344).
  if (view) {
    anchor = view->convertTo(relativeTo, nullptr);
    if (auto w = view->window()) anchor = w->convertRectToScreen(anchor);
  }
  window_->setFrame(NSRect(anchor.midX() - contentSize_.width / 2,
                           anchor.minY() - kAnchorGap - contentSize_.height, contentSize_.width,
                           contentSize_.height));
  window_->orderFront();
  shown_ = true;
  // An applicationDefined popover is never registered, so closing it is left to the caller.
  if (behavior_ != NSPopoverBehavior::applicationDefined) {
    if (auto app = NSApplication::shared()) app->registerTransientPopover(shared_from_this());
  }
}

void NSPopover::performClose() { close(); }

void NSPopover::close() {
  assertMainThread();
  // Closing a popover that is not shown does nothing, so the delegate hears popoverDidClose once
  // per show.
  if (!shown_) return;
  // The strong reference keeps the popover alive through popoverDidClose even if the delegate
  // drops its last reference.
  const auto self = shared_from_this();
  shown_ = false;
  if (window_) window_->orderOut();
  if (auto d = delegate()) d->popoverDidClose(*this);
}

std::string NSPopover::dump() const {
  DumpLine line(0, "NSPopover");
  line.add("(" + formatNumber(contentSize_.width) + " x " + formatNumber(contentSize_.height) + ")");
  line.add(shown_ ? "shown" : "closed");
  std::string text = line.text() + "\n";
  // The content view is dumped one level deeper only when it is already loaded.
  if (controller_ && controller_->isViewLoaded()) text += controller_->view()->dump(1);
  return text;
}

}  // namespace quorvane::appkit
