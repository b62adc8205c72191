// Geometry in the toolkit's terms: points, sizes and rectangles are the Core Graphics values (y up,
// origin at the bottom-left, unless a view says it is flipped), plus the edge insets that stack
// views and boxes use. Plain values.
#pragma once

#include "Platform/CoreGraphics/CGGeometry.hpp"

namespace quorvane::appkit {

using cg::CGFloat;
using NSPoint = cg::CGPoint;
using NSSize = cg::CGSize;
using NSRect = cg::CGRect;

struct NSEdgeInsets {
  CGFloat top = 0;
  CGFloat left = 0;
  CGFloat bottom = 0;
  CGFloat right = 0;
  bool operator==(const NSEdgeInsets&) const = default;
};

// What a view answers for a size it does not have of its own (intrinsic content size).
inline constexpr CGFloat NSViewNoIntrinsicMetric = -1;

}  // namespace quorvane::appkit
