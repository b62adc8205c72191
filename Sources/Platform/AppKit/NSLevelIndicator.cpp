/*
 * Draws a level meter: a separator-coloured track across the bounds and a bar from the left whose
 * width is the value's share of min..max, clamped to 0..1.
 */
#include "Platform/AppKit/NSLevelIndicator.hpp"

#include <algorithm>

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {

void NSLevelIndicator::draw(NSRect, cg::CGContext& context) {
  const NSRect box = bounds();
  context.setFillColor(NSColor::separatorColor().cgColor());
  context.fill(box);
  // An empty or inverted range draws only the track, which also avoids dividing by zero.
  if (maxValue_ <= minValue_) return;
  const double fraction = std::clamp((value_ - minValue_) / (maxValue_ - minValue_), 0.0, 1.0);
  NSColor fill = NSColor::systemGreen();
  // Critical is tested before warning, and a threshold of 0 or below turns its test off.
  if (criticalValue_ > 0 && value_ >= criticalValue_) fill = NSColor::systemRed();
  else if (warningValue_ > 0 && value_ >= warningValue_) fill = NSColor::systemOrange();
  context.setFillColor(fill.cgColor());
  context.fill(NSRect(box.minX(), box.minY(), box.width() * fraction, box.height()));
}

void NSLevelIndicator::describe(DumpLine& line) const {
  line.add("value=" + formatNumber(value_) + "/" + formatNumber(minValue_) + "..." +
           formatNumber(maxValue_));
  NSControl::describe(line);
}

}  // namespace quorvane::appkit
