// A popover: a content view controller shown at a content size next to a rectangle of a view. A
// transient popover closes when the application resigns active or another popover is shown;
// `performClose` closes it as a user would, telling the delegate `popoverDidClose`. Headless, the
// popover's content lives in its own borderless window placed below the anchor, so it can be
// dumped and painted. Held by `std::shared_ptr`; the delegate is held weakly. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSViewController.hpp"
#include "Platform/AppKit/NSWindow.hpp"

namespace quorvane::appkit {

class NSPopover;

enum class NSPopoverBehavior { applicationDefined, transient, semitransient };
enum class NSRectEdge { minX, minY, maxX, maxY };

class NSPopoverDelegate {
 public:
  virtual ~NSPopoverDelegate() = default;
  virtual void popoverWillShow(NSPopover&) {}
  virtual void popoverDidClose(NSPopover&) {}
};

class NSPopover : public std::enable_shared_from_this<NSPopover> {
 public:
  static std::shared_ptr<NSPopover> create();

  const std::shared_ptr<NSViewController>& contentViewController() const { return controller_; }
  void setContentViewController(std::shared_ptr<NSViewController> controller);
  NSSize contentSize() const { return contentSize_; }
  void setContentSize(NSSize size);
  NSPopoverBehavior behavior() const { return behavior_; }
  void setBehavior(NSPopoverBehavior behavior) { behavior_ = behavior; }
  bool animates() const { return animates_; }
  void setAnimates(bool animates) { animates_ = animates; }
  std::shared_ptr<NSPopoverDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSPopoverDelegate>& delegate) { delegate_ = delegate; }
  bool isShown() const { return shown_; }
  // The anchor of the last show: the rectangle in the view's coordinates and the edge.
  NSRect positioningRect() const { return positioningRect_; }
  std::shared_ptr<NSView> positioningView() const { return positioningView_.lock(); }
  // The window holding the content while shown.
  const std::shared_ptr<NSWindow>& window() const { return window_; }

  void show(NSRect relativeTo, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge);
  // Closes as a user would; tells the delegate popoverDidClose.
  void performClose();
  // Closes; tells the delegate popoverDidClose too.
  void close();

  std::string dump() const;

 private:
  NSPopover() = default;

  std::shared_ptr<NSViewController> controller_;
  NSSize contentSize_{0, 0};
  NSPopoverBehavior behavior_ = NSPopoverBehavior::applicationDefined;
  bool animates_ = true;
  std::weak_ptr<NSPopoverDelegate> delegate_;
  bool shown_ = false;
  NSRect positioningRect_;
  std::weak_ptr<NSView> positioningView_;
  std::shared_ptr<NSWindow> window_;
};

}  // namespace quorvane::appkit
