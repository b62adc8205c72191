/*
 * Sizes, paints and describes a progress indicator: a grey track, with an accent fill for the
 * determinate fraction.
 */
#include "Platform/AppKit/NSProgressIndicator.hpp"

#include <algorithm>

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {

NSSize NSProgressIndicator::intrinsicContentSize() const {
  // Small controls are 12 points thick and others 20. A spinner is square; a bar has no intrinsic
  // width.
  const CGFloat thickness = controlSize_ == NSControlSize::small ? 12 : 20;
  if (style_ == NSProgressIndicatorStyle::spinning) return {thickness, thickness};
  return {NSViewNoIntrinsicMetric, thickness};
}

void NSProgressIndicator::draw(NSRect, cg::CGContext& context) {
  const NSRect box = bounds();
  const NSRect track(box.minX(), box.midY() - 2, box.width(), 4);
  context.setFillColor(NSColor::separatorColor().cgColor());
  context.fill(track);
  // When indeterminate, or when the range is empty or inverted, only the track is painted, which
  // also avoids dividing by zero below.
  if (indeterminate_ || maxValue_ <= minValue_) return;
  // Example: value 25 in 0...100 fills a quarter of the track; 150 clamps to the full width.
  const double fraction = std::clamp((value_ - minValue_) / (maxValue_ - minValue_), 0.0, 1.0);
  context.setFillColor(NSColor::controlAccentColor().cgColor());
  context.fill(NSRect(track.minX(), track.minY(), track.width() * fraction, track.height()));
}

void NSProgressIndicator::describe(DumpLine& line) const {
  if (indeterminate_) {
    line.add("indeterminate");
    return;
  }
  line.add("value=" + formatNumber(value_) + "/" + formatNumber(minValue_) + "..." +
           formatNumber(maxValue_));
}

}  // namespace quorvane::appkit
