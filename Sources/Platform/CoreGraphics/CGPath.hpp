// A path under construction: moves, lines, closes, rectangles, ellipses and rounded rectangles,
// kept as elements in user coordinates so both the Cairo backend and a recording context can replay
// them. A plain value.
#pragma once

#include <vector>

#include "Platform/CoreGraphics/CGGeometry.hpp"

namespace quorvane::cg {

enum class CGPathFillRule { winding, evenOdd };

struct CGPathElement {
  enum class Kind { moveTo, lineTo, closeSubpath, rect, ellipse, roundedRect };
  Kind kind = Kind::moveTo;
  CGPoint point;             // moveTo, lineTo
  CGRect rect;               // rect, ellipse, roundedRect
  CGFloat cornerWidth = 0;   // roundedRect
  CGFloat cornerHeight = 0;  // roundedRect
  bool operator==(const CGPathElement&) const = default;
};

class CGPath {
 public:
  void moveTo(CGPoint point);
  void addLineTo(CGPoint point);
  void closeSubpath();
  void addRect(CGRect rect);
  void addEllipse(CGRect rect);
  // The platform refuses corner radii above half the shorter side; they are clamped here instead,
  // so a drawing at any size succeeds.
  void addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight);

  const std::vector<CGPathElement>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  bool operator==(const CGPath&) const = default;

 private:
  std::vector<CGPathElement> elements_;
};

}  // namespace quorvane::cg
