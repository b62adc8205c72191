// The headless view: a node of a window's view tree with a frame in its superview's coordinates,
// subviews drawn back to front, hit testing, a small layout model and a line in the window's dump.
//
// Coordinates: a view's bounds start at (0, 0); y grows upwards unless `isFlipped()` answers true.
// Converting between views (and to the window, whose coordinates grow upwards from the bottom-left
// corner of its content) honours each view's flipping.
//
// Layout: instead of a constraint solver a view states, in `constraints()`, its fixed or bounded
// width and height and the distances of its edges (or centre) from its superview's; `layout()`
// places every subview that states a position and leaves the others at the frame they were given.
// `fittingSize()` is the smallest size that holds the content: the intrinsic size of a leaf, or the
// pinned subviews' fitting sizes plus their distances. Stack views lay out their arranged subviews
// themselves. `layoutSubtreeIfNeeded()` runs the pass over the whole subtree.
//
// Input: `hitTest` finds the deepest visible view under a point (a subclass may answer no view, so
// the press goes to the view below); `mouseDown` goes up the chain of superviews to the window,
// which moves itself when it is movable by its background.
//
// Ownership: a superview holds its subviews strongly; a view holds its superview and window
// weakly. Views always live in a `std::shared_ptr` (made with `std::make_shared`, since subclasses
// call `shared_from_this`). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSGeometry.hpp"
#include "Platform/CoreGraphics/CGColor.hpp"
#include "Platform/CoreGraphics/CGContext.hpp"

namespace quorvane::appkit {

class NSWindow;
class DumpLine;

// What a layer-backed view paints behind its content.
struct NSViewLayer {
  std::optional<cg::CGColor> backgroundColor;
  CGFloat cornerRadius = 0;
  CGFloat borderWidth = 0;
  std::optional<cg::CGColor> borderColor;
  bool masksToBounds = false;
  bool operator==(const NSViewLayer&) const = default;
};

// The layout a view states about itself; see the header comment.
struct NSViewConstraints {
  std::optional<CGFloat> width;
  std::optional<CGFloat> height;
  std::optional<CGFloat> minWidth;
  std::optional<CGFloat> maxWidth;
  std::optional<CGFloat> minHeight;
  std::optional<CGFloat> maxHeight;
  // Distances from the superview's edges (leading is the left edge).
  std::optional<CGFloat> top;
  std::optional<CGFloat> leading;
  std::optional<CGFloat> bottom;
  std::optional<CGFloat> trailing;
  // The distance from the superview's bottom edge is at least this: a view pinned at the top keeps
  // its own height while that fits and is cut to the space left when it does not.
  std::optional<CGFloat> minBottom;
  // Offsets of this view's centre from the superview's centre, in the superview's coordinates.
  std::optional<CGFloat> centerX;
  std::optional<CGFloat> centerY;
  bool operator==(const NSViewConstraints&) const = default;
};

enum class NSUserInterfaceLayoutOrientation { horizontal, vertical };

// Layout priorities as the platform numbers them (250 low, 750 high, 1000 required).
using NSLayoutPriority = float;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultLow = 250;
inline constexpr NSLayoutPriority NSLayoutPriorityDefaultHigh = 750;
inline constexpr NSLayoutPriority NSLayoutPriorityRequired = 1000;

class NSView : public std::enable_shared_from_this<NSView> {
 public:
  explicit NSView(NSRect frame = {});
  virtual ~NSView();
  NSView(const NSView&) = delete;
  NSView& operator=(const NSView&) = delete;

  static std::shared_ptr<NSView> create(NSRect frame = {}) {
    return std::make_shared<NSView>(frame);
  }

  // --- geometry ---
  NSRect frame() const { return frame_; }
  virtual void setFrame(NSRect frame);
  void setFrameOrigin(NSPoint origin) { setFrame(NSRect(origin.x, origin.y, frame_.width(), frame_.height())); }
  void setFrameSize(NSSize size) { setFrame(NSRect(frame_.minX(), frame_.minY(), size.width, size.height)); }
  NSRect bounds() const { return NSRect(0, 0, frame_.width(), frame_.height()); }
  virtual bool isFlipped() const { return false; }

  // Converts a point or rectangle between this view and `view` (nullptr: the window's content
  // coordinates). Both views must be in one tree.
  NSPoint convertFrom(NSPoint point, const NSView* view) const;
  NSPoint convertTo(NSPoint point, const NSView* view) const;
  NSRect convertTo(NSRect rect, const NSView* view) const;
  NSRect convertFrom(NSRect rect, const NSView* view) const;

  // --- tree ---
  const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
  std::shared_ptr<NSView> superview() const { return superview_.lock(); }
  std::shared_ptr<NSWindow> window() const;
  // Moves `view` here from any other superview; it is drawn above the others.
  void addSubview(const std::shared_ptr<NSView>& view);
  void removeFromSuperview();
  // Removes every subview.
  void removeAllSubviews();
  bool isDescendantOf(const NSView& view) const;
  // The first view of this subtree (this view included) with the identifier, depth first.
  std::shared_ptr<NSView> viewWithIdentifier(std::string_view identifier);

  // --- state ---
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool isHiddenOrHasHiddenAncestor() const;
  CGFloat alphaValue() const { return alpha_; }
  void setAlphaValue(CGFloat alpha) { alpha_ = alpha; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  const std::string& accessibilityValue() const { return accessibilityValue_; }
  void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
  // A role word such as "group", "staticText" or "button"; empty for the kind's own.
  const std::string& accessibilityRole() const { return accessibilityRole_; }
  void setAccessibilityRole(std::string role) { accessibilityRole_ = std::move(role); }
  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants) { wantsLayer_ = wants; }
  NSViewLayer& layer() { return layer_; }
  const NSViewLayer& layer() const { return layer_; }
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needs) { needsDisplay_ = needs; }

  // --- layout ---
  NSViewConstraints& constraints() { return constraints_; }
  const NSViewConstraints& constraints() const { return constraints_; }
  // Pins all four edges to the superview's, inset by `insets`.
  void pinToSuperview(NSEdgeInsets insets = {});
  NSLayoutPriority contentHuggingPriority(NSUserInterfaceLayoutOrientation axis) const;
  void setContentHuggingPriority(NSLayoutPriority priority, NSUserInterfaceLayoutOrientation axis);
  NSLayoutPriority contentCompressionResistancePriority(
      NSUserInterfaceLayoutOrientation axis) const;
  void setContentCompressionResistancePriority(NSLayoutPriority priority,
                                               NSUserInterfaceLayoutOrientation axis);
  // NSViewNoIntrinsicMetric in an axis where the view has no size of its own.
  virtual NSSize intrinsicContentSize() const;
  // The content that sets the intrinsic size changed: a window sized by its content follows it.
  void invalidateIntrinsicContentSize();
  virtual NSSize fittingSize() const;
  // How far below the view's top its first line of text sits at its fitting size; nullopt for a
  // view that shows no text. Stack views align rows of text by it.
  virtual std::optional<CGFloat> firstBaselineOffsetFromTop() const { return std::nullopt; }
  // Places the subviews that state a position (see the header comment).
  virtual void layout();
  void layoutSubtreeIfNeeded();

  // --- input ---
  // `point` is in the superview's coordinates (the window's for a content view). Answers the
  // deepest visible view containing it, or nullptr.
  virtual std::shared_ptr<NSView> hitTest(NSPoint point);
  // Passes the press to the superview, and from the content view to the window.
  virtual void mouseDown(const NSEvent& event);
  virtual bool mouseDownCanMoveWindow() const { return true; }
  virtual bool acceptsFirstResponder() const { return false; }
  // Offers a key equivalent to this subtree; true when a view acted on it.
  virtual bool performKeyEquivalent(const NSEvent& event);

  // --- drawing ---
  // Draws the view's own content in its bounds' coordinates (flipped views get a flipped context).
  // The default draws nothing; the layer is painted before this by the painter.
  virtual void draw(NSRect dirtyRect, cg::CGContext& context);

  // --- dump ---
  // The dump of this subtree, one line per view, starting at `depth`.
  std::string dump(int depth = 0) const;
  // The kind word the dump starts the view's line with.
  virtual std::string kind() const { return "NSView"; }

 protected:
  // Adds this kind's fields (title, text, state ...) after the identifier.
  virtual void describe(DumpLine& line) const;
  // Called after the view joined or left a window.
  virtual void viewDidMoveToWindow() {}
  // A point in the superview's coordinates (the window's for a view without one) in this view's.
  NSPoint convertFromSuperview(NSPoint point) const;
  // Lays `view` out from its constraints within `container` (this view's bounds or a part of them).
  void placeSubview(NSView& view, NSRect container) const;

 private:
  friend class NSWindow;
  void setWindow(const std::weak_ptr<NSWindow>& window);
  NSPoint toWindow(NSPoint point) const;
  NSPoint fromWindow(NSPoint point) const;

  NSRect frame_;
  std::vector<std::shared_ptr<NSView>> subviews_;
  std::weak_ptr<NSView> superview_;
  std::weak_ptr<NSWindow> window_;
  bool hidden_ = false;
  CGFloat alpha_ = 1;
  std::string identifier_;
  std::string toolTip_;
  std::string accessibilityLabel_;
  std::string accessibilityValue_;
  std::string accessibilityRole_;
  bool wantsLayer_ = false;
  NSViewLayer layer_;
  bool needsDisplay_ = false;
  NSViewConstraints constraints_;
  NSLayoutPriority huggingHorizontal_ = NSLayoutPriorityDefaultLow;
  NSLayoutPriority huggingVertical_ = NSLayoutPriorityDefaultLow;
  NSLayoutPriority compressionHorizontal_ = NSLayoutPriorityDefaultHigh;
  NSLayoutPriority compressionVertical_ = NSLayoutPriorityDefaultHigh;
};

}  // namespace quorvane::appkit
