/*
 * Implements the rectangle operations that need a standardized form. Each one first turns a
 * negative width or height into a positive size with a shifted origin, then works on minX/maxX and
 * minY/maxY. Null rectangles return before any arithmetic, so their infinite origins never reach
 * the sums.
 */
#include "Platform/CoreGraphics/CGGeometry.hpp"

namespace quorvane::cg {

CGRect CGRect::standardized() const {
  if (isNull()) return *this;
  CGRect result = *this;
  if (result.size.width < 0) {
    // The origin moves to the far edge, so the same span is kept: origin x 10 with width -4
    // becomes origin x 6 with width 4, covering 6..10.
    result.origin.x += result.size.width;
    result.size.width = -result.size.width;
  }
  if (result.size.height < 0) {
    result.origin.y += result.size.height;
    result.size.height = -result.size.height;
  }
  return result;
}

CGRect CGRect::offsetBy(CGFloat dx, CGFloat dy) const {
  if (isNull()) return *this;
  const CGRect r = standardized();
  return CGRect(r.minX() + dx, r.minY() + dy, r.width(), r.height());
}

CGRect CGRect::intersection(const CGRect& other) const {
  if (isNull() || other.isNull()) return null();
  const CGRect a = standardized();
  const CGRect b = other.standardized();
  const CGFloat x0 = std::max(a.minX(), b.minX());
  const CGFloat y0 = std::max(a.minY(), b.minY());
  const CGFloat x1 = std::min(a.maxX(), b.maxX());
  const CGFloat y1 = std::min(a.maxY(), b.maxY());
  // Rectangles that only touch have no intersection, as on the platform; a zero-size rectangle
  // inside the other is kept (and is empty).
  if (x1 < x0 || y1 < y0) return null();
  // Equal bounds mean the edges only meet. For example, (0,0,5,5) and (5,0,3,5) give x0 = x1 = 5
  // with both widths positive, so the result is null.
  if ((x1 == x0 && a.width() > 0 && b.width() > 0) ||
      (y1 == y0 && a.height() > 0 && b.height() > 0)) {
    return null();
  }
  return CGRect(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRect::unionWith(const CGRect& other) const {
  // A null operand is dropped and the other comes back standardized, as the general case would
  // give it; two nulls give null.
  if (isNull()) return other.standardized();
  if (other.isNull()) return standardized();
  const CGRect a = standardized();
  const CGRect b = other.standardized();
  const CGFloat x0 = std::min(a.minX(), b.minX());
  const CGFloat y0 = std::min(a.minY(), b.minY());
  return CGRect(x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0);
}

bool CGRect::contains(CGPoint point) const {
  if (isEmpty()) return false;
  const CGRect r = standardized();
  // Tested on the standardized bounds, because isEmpty does not treat a negative size as empty; a
  // flipped rectangle still holds the points of its span.
  return point.x >= r.minX() && point.x < r.maxX() && point.y >= r.minY() && point.y < r.maxY();
}

bool CGRect::contains(const CGRect& other) const {
  if (isEmpty() || other.isEmpty()) return false;
  const CGRect a = standardized();
  const CGRect b = other.standardized();
  // Coinciding edges count as inside, so a non-empty rectangle contains itself.
  return b.minX() >= a.minX() && b.maxX() <= a.maxX() && b.minY() >= a.minY() &&
         b.maxY() <= a.maxY();
}

}  // namespace quorvane::cg
