// A stack view: arranged subviews laid out in a row or column with spacing (custom spacing after a
// given view), edge insets, cross-axis alignment and a distribution. Hidden arranged views take no
// space (they are detached, as the platform does by default). Removing an arranged view from its
// superview also removes it from the arranged list; `removeArrangedSubview` only stops arranging it
// (it stays a subview, as on the platform), so rebuilding code removes both.
//
// Layout along the main axis: each view takes its fitting size (or its fixed constraint); with the
// fill distributions the spare length goes to the views without a size of their own along the axis
// (plain views used as spacers), shared equally, or to the lowest-hugging view when every view has
// one; fillEqually gives every view the same length. When the views need more than there is, the
// views that resist compression least give up length first, down to their minimum; among equals a
// single view before a row that would be cut across, then a column's last views and a row's first
// ones; a view cut to nothing gives up its gap too. Across the axis views take their fitting size
// placed by the alignment, or the full width or height when the alignment is width or height. A
// row aligned by first baseline places each view that shows text so that its first baseline sits
// on the line the lowest one needs, the others at the top, and is as tall as that takes.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/AppKit/NSView.hpp"

namespace quorvane::appkit {

enum class NSLayoutAttribute {
  leading,
  trailing,
  top,
  bottom,
  centerX,
  centerY,
  width,
  height,
  firstBaseline,
  lastBaseline,
};

enum class NSStackViewDistribution {
  gravityAreas,
  fill,
  fillEqually,
  fillProportionally,
  equalSpacing,
  equalCentering,
};

class NSStackView : public NSView {
 public:
  explicit NSStackView(NSRect frame = {}) : NSView(frame) {}
  static std::shared_ptr<NSStackView> withViews(std::vector<std::shared_ptr<NSView>> views);

  NSUserInterfaceLayoutOrientation orientation() const { return orientation_; }
  void setOrientation(NSUserInterfaceLayoutOrientation orientation) { orientation_ = orientation; }
  CGFloat spacing() const { return spacing_; }
  void setSpacing(CGFloat spacing) { spacing_ = spacing; }
  NSEdgeInsets edgeInsets() const { return edgeInsets_; }
  void setEdgeInsets(NSEdgeInsets insets) { edgeInsets_ = insets; }
  NSLayoutAttribute alignment() const { return alignment_; }
  void setAlignment(NSLayoutAttribute alignment) { alignment_ = alignment; }
  NSStackViewDistribution distribution() const { return distribution_; }
  void setDistribution(NSStackViewDistribution distribution) { distribution_ = distribution; }
  bool detachesHiddenViews() const { return detachesHiddenViews_; }
  void setDetachesHiddenViews(bool detaches) { detachesHiddenViews_ = detaches; }

  const std::vector<std::shared_ptr<NSView>>& arrangedSubviews() const { return arranged_; }
  // Adds the view as a subview too.
  void addArrangedSubview(const std::shared_ptr<NSView>& view);
  void insertArrangedSubview(const std::shared_ptr<NSView>& view, std::size_t index);
  // Stops arranging the view; it stays a subview.
  void removeArrangedSubview(const std::shared_ptr<NSView>& view);
  // Removes every arranged view from the list and from the view tree.
  void removeAllArrangedSubviews();
  // Spacing after `view` instead of `spacing()`.
  void setCustomSpacing(CGFloat spacing, const std::shared_ptr<NSView>& afterView);
  std::optional<CGFloat> customSpacing(const std::shared_ptr<NSView>& afterView) const;

  NSSize fittingSize() const override;
  void layout() override;
  // A column's is its first view's; a first-baseline row's is the line its views share; other
  // rows have none.
  std::optional<CGFloat> firstBaselineOffsetFromTop() const override;
  std::string kind() const override { return "NSStackView"; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  friend class NSView;
  void forgetArranged(const NSView* view);
  std::vector<std::shared_ptr<NSView>> visibleArranged() const;
  // A row whose views' first text baselines line up.
  bool baselineAligned() const;
  CGFloat spacingAfter(const NSView* view) const;

  NSUserInterfaceLayoutOrientation orientation_ = NSUserInterfaceLayoutOrientation::horizontal;
  CGFloat spacing_ = 8;
  NSEdgeInsets edgeInsets_;
  NSLayoutAttribute alignment_ = NSLayoutAttribute::centerY;
  NSStackViewDistribution distribution_ = NSStackViewDistribution::gravityAreas;
  bool detachesHiddenViews_ = true;
  std::vector<std::shared_ptr<NSView>> arranged_;
  std::vector<std::pair<std::weak_ptr<NSView>, CGFloat>> customSpacing_;
};

}  // namespace quorvane::appkit
