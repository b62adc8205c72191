// Points, sizes and rectangles in Core Graphics terms: double precision, y growing upwards, a
// rectangle's origin at its bottom-left corner (minX, minY). Plain values.
#pragma once

#include <algorithm>

namespace quorvane::cg {

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const CGSize&) const = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;

  constexpr CGRect() = default;
  constexpr CGRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height)
      : origin{x, y}, size{width, height} {}

  constexpr CGFloat minX() const { return origin.x; }
  constexpr CGFloat minY() const { return origin.y; }
  constexpr CGFloat maxX() const { return origin.x + size.width; }
  constexpr CGFloat maxY() const { return origin.y + size.height; }
  constexpr CGFloat midX() const { return origin.x + size.width / 2; }
  constexpr CGFloat midY() const { return origin.y + size.height / 2; }
  constexpr CGFloat width() const { return size.width; }
  constexpr CGFloat height() const { return size.height; }

  // Shrinks by dx on the left and on the right, and by dy at the bottom and at the top.
  constexpr CGRect insetBy(CGFloat dx, CGFloat dy) const {
    return CGRect(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
  }

  bool operator==(const CGRect&) const = default;
};

}  // namespace quorvane::cg
