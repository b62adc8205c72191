/*
 * Records each path call as one CGPathElement, appended in call order. Nothing is checked or
 * merged, so a replay sees exactly the calls that were made. The two helpers fill either the point
 * field or the rect field and leave the others at their defaults, which keeps equal paths
 * comparing equal.
 */
#include "Platform/CoreGraphics/CGPath.hpp"

#include <algorithm>

namespace quorvane::cg {
namespace {

CGPathElement pointElement(CGPathElement::Kind kind, CGPoint point) {
  CGPathElement element;
  element.kind = kind;
  element.point = point;
  return element;
}

CGPathElement rectElement(CGPathElement::Kind kind, CGRect rect) {
  CGPathElement element;
  element.kind = kind;
  element.rect = rect;
  return element;
}

}  // namespace

void CGPath::moveTo(CGPoint point) {
  elements_.push_back(pointElement(CGPathElement::Kind::moveTo, point));
}

void CGPath::addLineTo(CGPoint point) {
  elements_.push_back(pointElement(CGPathElement::Kind::lineTo, point));
}

void CGPath::closeSubpath() {
  CGPathElement element;
  element.kind = CGPathElement::Kind::closeSubpath;
  elements_.push_back(element);
}

void CGPath::addRect(CGRect rect) {
  elements_.push_back(rectElement(CGPathElement::Kind::rect, rect));
}

void CGPath::addEllipse(CGRect rect) {
  elements_.push_back(rectElement(CGPathElement::Kind::ellipse, rect));
}

void CGPath::addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight) {
  // The limit is half the shorter side, floored at zero so that a negative size still gives clamp
  // a valid range. For example, a 40×10 rectangle caps both radii at 5: a corner width of 8
  // becomes 5 and one of -2 becomes 0.
  const CGFloat limit = std::max<CGFloat>(0, std::min(rect.width(), rect.height()) / 2);
  CGPathElement element = rectElement(CGPathElement::Kind::roundedRect, rect);
  element.cornerWidth = std::clamp<CGFloat>(cornerWidth, 0, limit);
  element.cornerHeight = std::clamp<CGFloat>(cornerHeight, 0, limit);
  elements_.push_back(element);
}

}  // namespace quorvane::cg
