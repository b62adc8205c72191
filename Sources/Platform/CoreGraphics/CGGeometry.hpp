// Points, sizes and rectangles in Core Graphics terms: double precision, y growing upwards, a
// rectangle's origin at its bottom-left corner (minX, minY). Plain values.
//
// The rectangle operations follow the platform: the null rectangle (infinite origin, zero size)
// is what an intersection of disjoint rectangles gives, and it is empty; an empty rectangle (zero
// or negative width or height) contains no point; containment of a point is half-open (a point on
// the max edge is outside); a union ignores null rectangles. Operations on a rectangle with a
// negative size work on its standardized form.
#pragma once

#include <algorithm>
#include <limits>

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

  // The rectangle that results from intersecting nothing: origin at infinity, zero size.
  static constexpr CGRect null() {
    return CGRect(std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity(),
                  0, 0);
  }
  constexpr bool isNull() const {
    return origin.x == std::numeric_limits<CGFloat>::infinity() ||
           origin.y == std::numeric_limits<CGFloat>::infinity();
  }
  // Null, or no area.
  constexpr bool isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }
  // The same rectangle with a non-negative width and height.
  CGRect standardized() const;
  CGRect offsetBy(CGFloat dx, CGFloat dy) const;
  // Null when the two do not overlap (touching edges do not overlap).
  CGRect intersection(const CGRect& other) const;
  bool intersects(const CGRect& other) const { return !intersection(other).isNull(); }
  // The smallest rectangle holding both; a null operand is ignored.
  CGRect unionWith(const CGRect& other) const;
  // Half-open: minX <= x < maxX and minY <= y < maxY.
  bool contains(CGPoint point) const;
  // True when `other` lies wholly inside; a null or empty rectangle contains nothing.
  bool contains(const CGRect& other) const;

  bool operator==(const CGRect&) const = default;
};

}  // namespace quorvane::cg
