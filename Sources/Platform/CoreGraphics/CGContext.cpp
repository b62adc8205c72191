/*
 * Holds the graphics-state stack and the current path shared by every backend, and forwards each
 * paint, transform and clip to the backend's do* hooks along with the state in effect; painting
 * then resets the current path.
 */
#include "Platform/CoreGraphics/CGContext.hpp"

#include <utility>

namespace quorvane::cg {

// doSave runs together with the push so that the backend's own transform and clip stack keeps the
// same depth as saved_.
void CGContext::saveGState() {
  saved_.push_back(state_);
  doSave();
}

void CGContext::restoreGState() {
  // An unmatched restore also returns before doRestore, which keeps both stacks in step.
  // textPosition_ is not part of the saved state, so a restore leaves it unchanged.
  if (saved_.empty()) return;
  state_ = std::move(saved_.back());
  saved_.pop_back();
  doRestore();
}

void CGContext::scaleBy(CGFloat sx, CGFloat sy) { doScale(sx, sy); }

void CGContext::setLineDash(CGFloat phase, std::vector<CGFloat> lengths) {
  state_.dashPhase = phase;
  state_.dashLengths = std::move(lengths);
}

// Elements are appended to the current path rather than replacing it.
void CGContext::addPath(const CGPath& path) {
  for (const CGPathElement& element : path.elements()) {
    switch (element.kind) {
      case CGPathElement::Kind::moveTo:
        path_.moveTo(element.point);
        break;
      case CGPathElement::Kind::lineTo:
        path_.addLineTo(element.point);
        break;
      case CGPathElement::Kind::closeSubpath:
        path_.closeSubpath();
        break;
      case CGPathElement::Kind::rect:
        path_.addRect(element.rect);
        break;
      case CGPathElement::Kind::ellipse:
        path_.addEllipse(element.rect);
        break;
      case CGPathElement::Kind::roundedRect:
        path_.addRoundedRect(element.rect, element.cornerWidth, element.cornerHeight);
        break;
    }
  }
}

void CGContext::fillPath(CGPathFillRule rule) {
  doFill(path_, rule, state_);
  // The reset comes after the call because the backend reads path_ by reference.
  path_ = CGPath();
}

void CGContext::strokePath() {
  doStroke(path_, state_);
  path_ = CGPath();
}

namespace {

CGPath ellipsePath(CGRect rect) {
  CGPath path;
  path.addEllipse(rect);
  return path;
}

CGPath rectPath(CGRect rect) {
  CGPath path;
  path.addRect(rect);
  return path;
}

}  // namespace

// The shape calls paint only their own shape and, as the platform does, clear any pending path.
void CGContext::paintShape(const CGPath& shape, bool stroke) {
  if (stroke) {
    doStroke(shape, state_);
  } else {
    // Shape fills always use the winding rule.
    doFill(shape, CGPathFillRule::winding, state_);
  }
  path_ = CGPath();
}

void CGContext::fillEllipse(CGRect rect) { paintShape(ellipsePath(rect), false); }

void CGContext::strokeEllipse(CGRect rect) { paintShape(ellipsePath(rect), true); }

void CGContext::fill(CGRect rect) { paintShape(rectPath(rect), false); }

void CGContext::clip(CGRect rect) { doClip(rect); }

void CGContext::draw(const CTLine& line) { doDrawText(line, textPosition_, state_); }

}  // namespace quorvane::cg
