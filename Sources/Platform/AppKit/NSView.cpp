/*
 * Holds the view tree and works over it. Children are held strongly; the parent and the window are
 * held weakly. Points are converted between views by going through window coordinates, mirroring y
 * wherever a view's flippedness differs from its parent's. Subviews are placed from their edge
 * constraints, hit tests, mouse downs and key equivalents are routed through the tree, and the
 * tree is dumped. fittingSize and placeSubview share naturalLength, so a fixed size beats the
 * fitting size and both are clamped to the view's bounds. Removing a view from a stack view also
 * drops it from the arranged list.
 */
#include "Platform/AppKit/NSView.hpp"

#include <algorithm>

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

CGFloat clampTo(CGFloat value, const std::optional<CGFloat>& low, const std::optional<CGFloat>& high) {
  // The maximum is applied before the minimum, so the minimum wins when they conflict: 50 with
  // minimum 60 and maximum 40 gives 60.
  if (high) value = std::min(value, *high);
  if (low) value = std::max(value, *low);
  return value;
}

// The length a view takes along one axis when nothing stretches it: its fixed constraint, else
// its fitting size, within its bounds.
CGFloat naturalLength(const NSView& view, bool horizontal) {
  const NSViewConstraints& c = view.constraints();
  const std::optional<CGFloat> fixed = horizontal ? c.width : c.height;
  const CGFloat fitting = horizontal ? view.fittingSize().width : view.fittingSize().height;
  // A fixed width or height replaces the fitting size, and either is clamped to the view's minimum
  // and maximum on that axis.
  return clampTo(fixed.value_or(fitting), horizontal ? c.minWidth : c.minHeight,
                 horizontal ? c.maxWidth : c.maxHeight);
}

}  // namespace

NSView::NSView(NSRect frame) : frame_(frame) {}

NSView::~NSView() = default;

void NSView::setFrame(NSRect frame) {
  assertMainThread();
  frame_ = frame;
}

// --- coordinates ---

NSPoint NSView::toWindow(NSPoint point) const {
  // Up the tree: from own coordinates to the superview's (or the window's for the top view).
  const auto parent = superview();
  // A top view has no parent and is treated as sitting in unflipped window coordinates.
  const bool parentFlipped = parent && parent->isFlipped();
  // Mirroring inside the view's own height: in a 100-high flipped view under an unflipped parent,
  // y 10 becomes 90 before the frame origin is added.
  if (isFlipped() != parentFlipped) point.y = frame_.height() - point.y;
  const NSPoint inParent{point.x + frame_.minX(), point.y + frame_.minY()};
  return parent ? parent->toWindow(inParent) : inParent;
}

NSPoint NSView::fromWindow(NSPoint point) const {
  // The conversion goes from the window down to the parent first, then takes the last step,
  // reversing toWindow.
  if (const auto parent = superview()) point = parent->fromWindow(point);
  return convertFromSuperview(point);
}

NSPoint NSView::convertFrom(NSPoint point, const NSView* view) const {
  // A null view stands for window coordinates.
  return fromWindow(view ? view->toWindow(point) : point);
}

NSPoint NSView::convertTo(NSPoint point, const NSView* view) const {
  const NSPoint inWindow = toWindow(point);
  return view ? view->fromWindow(inWindow) : inWindow;
}

NSRect NSView::convertTo(NSRect rect, const NSView* view) const {
  // Two opposite corners are converted and the rectangle is rebuilt with min and abs, because a
  // flip between the views swaps which corner is lower.
  const NSPoint a = convertTo(rect.origin, view);
  const NSPoint b = convertTo(NSPoint{rect.maxX(), rect.maxY()}, view);
  return NSRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

NSRect NSView::convertFrom(NSRect rect, const NSView* view) const {
  const NSPoint a = convertFrom(rect.origin, view);
  const NSPoint b = convertFrom(NSPoint{rect.maxX(), rect.maxY()}, view);
  return NSRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// --- tree ---

std::shared_ptr<NSWindow> NSView::window() const { return window_.lock(); }

void NSView::setWindow(const std::weak_ptr<NSWindow>& window) {
  window_ = window;
  // Children are updated before this view's viewDidMoveToWindow runs, so the hook sees the whole
  // subtree already moved.
  for (const auto& child : subviews_) child->setWindow(window);
  viewDidMoveToWindow();
}

void NSView::addSubview(const std::shared_ptr<NSView>& view) {
  assertMainThread();
  // Null and self are ignored.
  if (!view || view.get() == this) return;
  // Detaching first keeps a single parent per view. Re-adding a view to the same parent moves it
  // to the end of the list, which puts it on top for hit testing.
  view->removeFromSuperview();
  subviews_.push_back(view);
  // weak_from_this is empty unless this view is owned by a shared_ptr.
  view->superview_ = weak_from_this();
  view->setWindow(window_);
}

void NSView::removeFromSuperview() {
  assertMainThread();
  const auto parent = superview();
  if (!parent) return;
  // Keeps this view alive while it leaves its parent's lists.
  const auto self = shared_from_this();
  // Stack views also list the view as arranged, so that list must drop it too.
  if (auto* stack = dynamic_cast<NSStackView*>(parent.get())) stack->forgetArranged(this);
  std::erase_if(parent->subviews_, [this](const auto& child) { return child.get() == this; });
  superview_.reset();
  // Clears the window for the whole subtree that leaves.
  setWindow({});
}

void NSView::removeAllSubviews() {
  while (!subviews_.empty()) subviews_.back()->removeFromSuperview();
}

bool NSView::isDescendantOf(const NSView& view) const {
  // The walk starts at this view, so a view counts as its own descendant.
  for (const NSView* node = this; node; node = node->superview_.lock().get()) {
    if (node == &view) return true;
  }
  return false;
}

std::shared_ptr<NSView> NSView::viewWithIdentifier(std::string_view identifier) {
  // Depth-first search that checks this view before its children and returns the first match.
  if (identifier_ == identifier) return shared_from_this();
  for (const auto& child : subviews_) {
    if (auto found = child->viewWithIdentifier(identifier)) return found;
  }
  return nullptr;
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
  // shared_from_this requires the view to be owned by a shared_ptr.
  for (auto node = shared_from_this(); node; node = node->superview()) {
    if (node->hidden_) return true;
  }
  return false;
}

// --- layout ---

void NSView::pinToSuperview(NSEdgeInsets insets) {
  // Setting all four edges makes placeSubview stretch the view on both axes. Left maps to leading
  // and right to trailing.
  constraints_.top = insets.top;
  constraints_.leading = insets.left;
  constraints_.bottom = insets.bottom;
  constraints_.trailing = insets.right;
}

NSLayoutPriority NSView::contentHuggingPriority(NSUserInterfaceLayoutOrientation axis) const {
  return axis == NSUserInterfaceLayoutOrientation::horizontal ? huggingHorizontal_ : huggingVertical_;
}

void NSView::setContentHuggingPriority(NSLayoutPriority priority,
                                       NSUserInterfaceLayoutOrientation axis) {
  (axis == NSUserInterfaceLayoutOrientation::horizontal ? huggingHorizontal_ : huggingVertical_) =
      priority;
}

NSLayoutPriority NSView::contentCompressionResistancePriority(
    NSUserInterfaceLayoutOrientation axis) const {
  return axis == NSUserInterfaceLayoutOrientation::horizontal ? compressionHorizontal_
                                                              : compressionVertical_;
}

void NSView::setContentCompressionResistancePriority(NSLayoutPriority priority,
                                                     NSUserInterfaceLayoutOrientation axis) {
  (axis == NSUserInterfaceLayoutOrientation::horizontal ? compressionHorizontal_
                                                        : compressionVertical_) = priority;
}

NSSize NSView::intrinsicContentSize() const {
  // fittingSize clamps these values at zero.
  return {NSViewNoIntrinsicMetric, NSViewNoIntrinsicMetric};
}

void NSView::invalidateIntrinsicContentSize() {
  // Only views inside a window reach this hook. The status bar's window uses it to lay the bar out
  // again.
  if (const auto w = window()) w->contentIntrinsicSizeDidChange();
}

NSSize NSView::fittingSize() const {
  const NSSize intrinsic = intrinsicContentSize();
  CGFloat width = std::max<CGFloat>(intrinsic.width, 0);
  CGFloat height = std::max<CGFloat>(intrinsic.height, 0);
  // A container is as large as its pinned subviews need, with their distances from its edges.
  for (const auto& child : subviews_) {
    if (child->isHidden()) continue;
    const NSViewConstraints& c = child->constraints();
    if (c.leading || c.trailing || c.centerX) {
      width = std::max(width, c.leading.value_or(0) + naturalLength(*child, true) +
                                  c.trailing.value_or(0));
    }
    if (c.top || c.bottom || c.centerY) {
      // An exact bottom distance counts; otherwise any minimum bottom distance is reserved below.
      const CGFloat below = c.bottom ? *c.bottom : c.minBottom.value_or(0);
      height = std::max(height, c.top.value_or(0) + naturalLength(*child, false) + below);
    }
  }
  // The container's own fixed size overrides what its children need, then its bounds clamp it.
  width = clampTo(constraints_.width.value_or(width), constraints_.minWidth, constraints_.maxWidth);
  height =
      clampTo(constraints_.height.value_or(height), constraints_.minHeight, constraints_.maxHeight);
  return {width, height};
}

void NSView::placeSubview(NSView& view, NSRect container) const {
  const NSViewConstraints& c = view.constraints();
  NSRect frame = view.frame();
  // Horizontal: both edges stretch; one edge or the centre places the natural width.
  if (c.leading && c.trailing) {
    // Both edges set: the width is what lies between the insets, clamped.
    frame.size.width = clampTo(container.width() - *c.leading - *c.trailing, c.minWidth, c.maxWidth);
    frame.origin.x = container.minX() + *c.leading;
    // When a maximum width stops the view from filling the space, it is centred on the container.
    // With a container 300 wide, insets 20 and a maximum of 200, x is 150 − 100 = 50.
    if (c.maxWidth && frame.size.width < container.width() - *c.leading - *c.trailing) {
      frame.origin.x = container.midX() - frame.size.width / 2;
    }
  } else if (c.leading || c.trailing || c.centerX || c.width) {
    // With only a width constraint and no edge, the width changes but the x origin stays where it
    // was.
    frame.size.width = naturalLength(view, true);
    if (c.leading) frame.origin.x = container.minX() + *c.leading;
    else if (c.trailing) frame.origin.x = container.maxX() - *c.trailing - frame.size.width;
    else if (c.centerX) frame.origin.x = container.midX() + *c.centerX - frame.size.width / 2;
  }
  // Vertical: "top" is the visual top, which is maxY unless this view is flipped.
  const bool flipped = isFlipped();
  if (c.top && c.bottom) {
    // The height is the space between the insets, clamped. In unflipped coordinates the origin
    // sits above the bottom inset; in flipped ones it sits below the top inset.
    frame.size.height = clampTo(container.height() - *c.top - *c.bottom, c.minHeight, c.maxHeight);
    frame.origin.y = flipped ? container.minY() + *c.top : container.minY() + *c.bottom;
  } else if (c.top || c.bottom || c.centerY || c.height) {
    frame.size.height = naturalLength(view, false);
    if (c.top && c.minBottom) {
      // The height is capped so that at least the minimum bottom distance stays free below, never
      // going below zero.
      const CGFloat room = std::max<CGFloat>(container.height() - *c.top - *c.minBottom, 0);
      frame.size.height = std::min(frame.size.height, room);
    }
    const CGFloat h = frame.size.height;
    if (c.top) {
      // Unflipped, the top edge is maxY, so the origin sits top plus height below it.
      frame.origin.y = flipped ? container.minY() + *c.top : container.maxY() - *c.top - h;
    } else if (c.bottom) {
      frame.origin.y = flipped ? container.maxY() - *c.bottom - h : container.minY() + *c.bottom;
    } else if (c.centerY) {
      frame.origin.y = container.midY() + *c.centerY - h / 2;
    }
  }
  // A child with no constraints is set back to its own frame unchanged.
  view.setFrame(frame);
}

void NSView::layout() {
  // Every child is placed within this view's bounds, in this view's flippedness.
  for (const auto& child : subviews_) placeSubview(*child, bounds());
}

void NSView::layoutSubtreeIfNeeded() {
  // This view is laid out before its children, so each child lays out in the frame its parent just
  // gave it.
  layout();
  for (const auto& child : subviews_) child->layoutSubtreeIfNeeded();
}

// --- input ---

NSPoint NSView::convertFromSuperview(NSPoint point) const {
  // One step of fromWindow: subtracting the frame origin, then mirroring y when flippedness
  // differs from the parent's.
  NSPoint local{point.x - frame_.minX(), point.y - frame_.minY()};
  const auto parent = superview();
  const bool parentFlipped = parent && parent->isFlipped();
  if (isFlipped() != parentFlipped) local.y = frame_.height() - local.y;
  return local;
}

std::shared_ptr<NSView> NSView::hitTest(NSPoint point) {
  // The point is in the superview's coordinates, like the frame. A hidden view hides its whole
  // subtree from hits.
  if (hidden_) return nullptr;
  if (!frame_.contains(point)) return nullptr;
  // Subviews take points in this view's coordinates.
  const NSPoint local = convertFromSuperview(point);
  // Later subviews are drawn on top, so they are tried first. This view answers when no child
  // takes the point.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    if (auto hit = (*it)->hitTest(local)) return hit;
  }
  return shared_from_this();
}

void NSView::mouseDown(const NSEvent& event) {
  // The event bubbles up to the top view, which hands it to the window as a click on the
  // background.
  if (auto parent = superview()) {
    parent->mouseDown(event);
    return;
  }
  if (auto w = window()) w->backgroundMouseDown(event, *this);
}

bool NSView::performKeyEquivalent(const NSEvent& event) {
  // A hidden view's subtree gets no key equivalents. The first child in order that handles one
  // stops the search.
  if (hidden_) return false;
  for (const auto& child : subviews_) {
    if (child->performKeyEquivalent(event)) return true;
  }
  return false;
}

void NSView::draw(NSRect, cg::CGContext&) {}

// --- dump ---

void NSView::describe(DumpLine&) const {}

std::string NSView::dump(int depth) const {
  // Each level of nesting adds one to the depth, so children are dumped below their parent at
  // depth + 1.
  DumpLine line(depth, kind());
  if (!identifier_.empty()) line.add("#" + identifier_);
  describe(line);
  line.add(formatRect(frame_));
  line.flag(hidden_, "hidden");
  line.labelled("label", accessibilityLabel_);
  line.labelled("value", accessibilityValue_);
  line.labelled("role", accessibilityRole_);
  line.labelled("tooltip", toolTip_);
  std::string text = line.text() + "\n";
  for (const auto& child : subviews_) text += child->dump(depth + 1);
  return text;
}

}  // namespace quorvane::appkit
