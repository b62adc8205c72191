#include "Platform/AppKit/NSStackView.hpp"

#include <algorithm>
#include <numeric>

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {
namespace {

using Orientation = NSUserInterfaceLayoutOrientation;

CGFloat along(const NSSize& size, bool horizontal) { return horizontal ? size.width : size.height; }

// A view's own length along an axis: its fixed constraint, else its fitting size; nullopt when it
// has neither (a plain view used as a spacer).
std::optional<CGFloat> ownLength(const NSView& view, bool horizontal) {
  const NSViewConstraints& c = view.constraints();
  if (const auto fixed = horizontal ? c.width : c.height) return *fixed;
  const NSSize intrinsic = view.intrinsicContentSize();
  if (along(intrinsic, horizontal) >= 0 || !view.subviews().empty()) {
    return along(view.fittingSize(), horizontal);
  }
  return std::nullopt;
}

// How many views one point cut off `view` along an axis cuts: a stack cut across its orientation
// cuts every arranged view as long as itself; anything else one view.
std::size_t viewsCut(const NSView& view, bool horizontal) {
  const auto* stack = dynamic_cast<const NSStackView*>(&view);
  if (!stack || (stack->orientation() == Orientation::horizontal) == horizontal) return 1;
  std::vector<CGFloat> lengths;
  for (const auto& child : stack->arrangedSubviews()) {
    if (stack->detachesHiddenViews() && child->isHidden()) continue;
    if (const auto length = ownLength(*child, horizontal)) lengths.push_back(*length);
  }
  if (lengths.empty()) return 1;
  const CGFloat longest = *std::max_element(lengths.begin(), lengths.end());
  return static_cast<std::size_t>(std::count(lengths.begin(), lengths.end(), longest));
}

CGFloat sum(const std::vector<CGFloat>& values) {
  return std::accumulate(values.begin(), values.end(), CGFloat{0});
}

// The space before each view: the spacing after the shown view before it. None before the first
// shown view, and none for a view cut to nothing, which would otherwise leave an empty band.
std::vector<CGFloat> gapsBefore(const std::vector<CGFloat>& spacing, const std::vector<bool>& gone) {
  std::vector<CGFloat> gaps(spacing.size(), 0);
  std::optional<std::size_t> previous;
  for (std::size_t i = 0; i < spacing.size(); ++i) {
    if (gone[i]) continue;
    if (previous) gaps[i] = spacing[*previous];
    previous = i;
  }
  return gaps;
}

// Takes `deficit` from the views that resist compression least first, none below its minimum
// (a view with a fixed length keeps it). Where resistances tie, as a constraint solver weighs each
// broken resistance alike, a view whose cut breaks fewer of them gives way first (a row of buttons
// after a label). A solver leaves the rest open; people read a column from the top and a row from
// its leading text to the controls after it, so a column is cut from its end and a row from its
// start. A view cut to nothing gives up its gap too. Answers the gaps before the views.
std::vector<CGFloat> shrink(const std::vector<std::shared_ptr<NSView>>& views,
                            std::vector<CGFloat>& lengths, const std::vector<CGFloat>& spacing,
                            CGFloat deficit, bool horizontal) {
  const auto axis = horizontal ? Orientation::horizontal : Orientation::vertical;
  struct Candidate {
    NSLayoutPriority resistance;
    std::size_t cut;
    std::size_t index;
  };
  std::vector<Candidate> order;
  for (std::size_t i = 0; i < views.size(); ++i) {
    order.push_back(
        {views[i]->contentCompressionResistancePriority(axis), viewsCut(*views[i], horizontal), i});
  }
  std::sort(order.begin(), order.end(), [horizontal](const Candidate& a, const Candidate& b) {
    if (a.resistance != b.resistance) return a.resistance < b.resistance;
    if (a.cut != b.cut) return a.cut < b.cut;
    return horizontal ? a.index < b.index : a.index > b.index;
  });
  std::vector<bool> gone(views.size(), false);
  std::vector<CGFloat> gaps = gapsBefore(spacing, gone);
  for (const Candidate& candidate : order) {
    if (deficit <= 0) break;
    const std::size_t i = candidate.index;
    const NSViewConstraints& c = views[i]->constraints();
    if (horizontal ? c.width : c.height) continue;
    const CGFloat minimum = (horizontal ? c.minWidth : c.minHeight).value_or(0);
    const CGFloat taken = std::min(deficit, std::max<CGFloat>(0, lengths[i] - minimum));
    lengths[i] -= taken;
    deficit -= taken;
    if (taken <= 0 || lengths[i] > 0) continue;
    gone[i] = true;
    std::vector<CGFloat> fewer = gapsBefore(spacing, gone);
    deficit -= sum(gaps) - sum(fewer);
    gaps = std::move(fewer);
    // The gap given up may be more than was missing: the rest stays where the view was.
    if (deficit < 0) gaps[i] = -deficit;
  }
  return gaps;
}

// The line the first baselines of a row's views share, measured from the row's top: the lowest of
// them, so no view rises above the row.
std::optional<CGFloat> sharedBaseline(const std::vector<std::shared_ptr<NSView>>& views) {
  std::optional<CGFloat> line;
  for (const auto& view : views) {
    if (const auto baseline = view->firstBaselineOffsetFromTop()) {
      line = std::max(line.value_or(*baseline), *baseline);
    }
  }
  return line;
}

// How far below a baseline-aligned row's top a view starts: views without text stay at the top.
CGFloat dropToBaseline(const NSView& view, std::optional<CGFloat> line) {
  const auto baseline = view.firstBaselineOffsetFromTop();
  return baseline && line ? *line - *baseline : 0;
}

}  // namespace

std::shared_ptr<NSStackView> NSStackView::withViews(std::vector<std::shared_ptr<NSView>> views) {
  auto stack = std::make_shared<NSStackView>();
  for (const auto& view : views) stack->addArrangedSubview(view);
  return stack;
}

void NSStackView::addArrangedSubview(const std::shared_ptr<NSView>& view) {
  insertArrangedSubview(view, arranged_.size());
}

void NSStackView::insertArrangedSubview(const std::shared_ptr<NSView>& view, std::size_t index) {
  if (!view) return;
  if (view->superview().get() != this) addSubview(view);
  std::erase(arranged_, view);
  arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())),
                   view);
}

void NSStackView::removeArrangedSubview(const std::shared_ptr<NSView>& view) {
  std::erase(arranged_, view);
}

void NSStackView::removeAllArrangedSubviews() {
  const auto views = arranged_;
  arranged_.clear();
  for (const auto& view : views) view->removeFromSuperview();
}

void NSStackView::forgetArranged(const NSView* view) {
  std::erase_if(arranged_, [view](const auto& item) { return item.get() == view; });
}

void NSStackView::setCustomSpacing(CGFloat spacing, const std::shared_ptr<NSView>& afterView) {
  std::erase_if(customSpacing_, [&afterView](const auto& entry) {
    return entry.first.expired() || entry.first.lock() == afterView;
  });
  customSpacing_.emplace_back(afterView, spacing);
}

std::optional<CGFloat> NSStackView::customSpacing(const std::shared_ptr<NSView>& afterView) const {
  for (const auto& [view, spacing] : customSpacing_) {
    if (view.lock() == afterView) return spacing;
  }
  return std::nullopt;
}

CGFloat NSStackView::spacingAfter(const NSView* view) const {
  for (const auto& [weak, spacing] : customSpacing_) {
    if (weak.lock().get() == view) return spacing;
  }
  return spacing_;
}

std::vector<std::shared_ptr<NSView>> NSStackView::visibleArranged() const {
  std::vector<std::shared_ptr<NSView>> views;
  for (const auto& view : arranged_) {
    if (!detachesHiddenViews_ || !view->isHidden()) views.push_back(view);
  }
  return views;
}

NSSize NSStackView::fittingSize() const {
  const bool horizontal = orientation_ == Orientation::horizontal;
  const auto views = visibleArranged();
  const std::optional<CGFloat> line = baselineAligned() ? sharedBaseline(views) : std::nullopt;
  CGFloat main = 0;
  CGFloat cross = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    main += ownLength(*views[i], horizontal).value_or(0);
    if (i + 1 < views.size()) main += spacingAfter(views[i].get());
    cross = std::max(cross, dropToBaseline(*views[i], line) +
                                ownLength(*views[i], !horizontal).value_or(0));
  }
  const NSEdgeInsets in = edgeInsets_;
  NSSize size = horizontal ? NSSize{main + in.left + in.right, cross + in.top + in.bottom}
                           : NSSize{cross + in.left + in.right, main + in.top + in.bottom};
  const NSViewConstraints& c = constraints();
  if (c.width) size.width = *c.width;
  if (c.height) size.height = *c.height;
  if (c.minWidth) size.width = std::max(size.width, *c.minWidth);
  if (c.maxWidth) size.width = std::min(size.width, *c.maxWidth);
  if (c.minHeight) size.height = std::max(size.height, *c.minHeight);
  if (c.maxHeight) size.height = std::min(size.height, *c.maxHeight);
  return size;
}

void NSStackView::layout() {
  const bool horizontal = orientation_ == Orientation::horizontal;
  const auto views = visibleArranged();
  for (const auto& view : arranged_) {
    if (detachesHiddenViews_ && view->isHidden()) view->setFrame(NSRect(0, 0, 0, 0));
  }
  const NSEdgeInsets in = edgeInsets_;
  const NSRect box = bounds();
  const CGFloat mainSpace = horizontal ? box.width() - in.left - in.right
                                       : box.height() - in.top - in.bottom;
  const CGFloat crossSpace = horizontal ? box.height() - in.top - in.bottom
                                        : box.width() - in.left - in.right;

  // Lengths along the main axis, and the gap before each view.
  std::vector<CGFloat> lengths(views.size(), 0);
  std::vector<CGFloat> spacing(views.size(), 0);
  std::vector<std::size_t> flexible;
  for (std::size_t i = 0; i < views.size(); ++i) {
    const auto own = ownLength(*views[i], horizontal);
    if (!own) flexible.push_back(i);
    lengths[i] = own.value_or(0);
    spacing[i] = spacingAfter(views[i].get());
  }
  std::vector<CGFloat> gaps = gapsBefore(spacing, std::vector<bool>(views.size(), false));
  const CGFloat spare = mainSpace - sum(lengths) - sum(gaps);
  if (distribution_ == NSStackViewDistribution::fillEqually && !views.empty()) {
    std::fill(lengths.begin(), lengths.end(),
              (mainSpace - sum(gaps)) / static_cast<CGFloat>(views.size()));
  } else if (spare > 0 && !flexible.empty()) {
    for (std::size_t i : flexible) lengths[i] += spare / static_cast<CGFloat>(flexible.size());
  } else if (spare < 0) {
    gaps = shrink(views, lengths, spacing, -spare, horizontal);
  } else if (spare > 0 && !views.empty() &&
             distribution_ != NSStackViewDistribution::gravityAreas) {
    // Every view has a length: the one that hugs least takes the spare length.
    const auto axis = horizontal ? Orientation::horizontal : Orientation::vertical;
    std::size_t loosest = 0;
    for (std::size_t i = 1; i < views.size(); ++i) {
      if (views[i]->contentHuggingPriority(axis) < views[loosest]->contentHuggingPriority(axis)) {
        loosest = i;
      }
    }
    lengths[loosest] += spare;
  }

  // Positions: leading to trailing; in a vertical stack the first view is at the top.
  const bool flipped = isFlipped();
  const std::optional<CGFloat> line = baselineAligned() ? sharedBaseline(views) : std::nullopt;
  CGFloat cursor = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    NSView& view = *views[i];
    cursor += gaps[i];
    const bool stretches = horizontal ? alignment_ == NSLayoutAttribute::height
                                      : alignment_ == NSLayoutAttribute::width;
    CGFloat crossLength = stretches ? crossSpace : ownLength(view, !horizontal).value_or(crossSpace);
    crossLength = std::min(crossLength, std::max<CGFloat>(crossSpace, 0));
    CGFloat crossOffset = (crossSpace - crossLength) / 2;  // centred
    const bool atStart = horizontal ? (alignment_ == NSLayoutAttribute::bottom)
                                    : (alignment_ == NSLayoutAttribute::leading);
    const bool atEnd = horizontal ? alignment_ == NSLayoutAttribute::top
                                  : (alignment_ == NSLayoutAttribute::trailing);
    if (stretches || atStart) crossOffset = 0;
    if (atEnd) crossOffset = crossSpace - crossLength;
    if (baselineAligned()) crossOffset = crossSpace - crossLength - dropToBaseline(view, line);
    NSRect frame;
    if (horizontal) {
      const CGFloat y = flipped ? in.top + (crossSpace - crossLength - crossOffset) : in.bottom + crossOffset;
      frame = NSRect(in.left + cursor, y, lengths[i], crossLength);
    } else {
      const CGFloat top = in.top + cursor;
      const CGFloat y = flipped ? top : box.height() - top - lengths[i];
      frame = NSRect(in.left + crossOffset, y, crossLength, lengths[i]);
    }
    view.setFrame(frame);
    cursor += lengths[i];
  }
  // Views that are subviews but not arranged keep their own constraints.
  for (const auto& child : subviews()) {
    if (std::find(arranged_.begin(), arranged_.end(), child) == arranged_.end()) {
      placeSubview(*child, bounds());
    }
  }
}

bool NSStackView::baselineAligned() const {
  return orientation_ == Orientation::horizontal && alignment_ == NSLayoutAttribute::firstBaseline;
}

std::optional<CGFloat> NSStackView::firstBaselineOffsetFromTop() const {
  const auto views = visibleArranged();
  if (views.empty()) return std::nullopt;
  if (baselineAligned()) {
    const auto line = sharedBaseline(views);
    return line ? std::optional<CGFloat>(edgeInsets_.top + *line) : std::nullopt;
  }
  if (orientation_ == Orientation::horizontal) return std::nullopt;
  const auto first = views.front()->firstBaselineOffsetFromTop();
  return first ? std::optional<CGFloat>(edgeInsets_.top + *first) : std::nullopt;
}

void NSStackView::describe(DumpLine& line) const {
  line.add(orientation_ == Orientation::horizontal ? "horizontal" : "vertical");
}

}  // namespace quorvane::appkit
