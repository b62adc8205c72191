// A drawing destination with Core Graphics' call shape: a graphics-state stack (colours, line
// width, cap, dash, antialiasing, text position), a current path, fill, stroke and clip. The state
// stack lives here so every backend sees the same rules; a backend paints with the state it is
// handed. Single-threaded: one context is used by one thread at a time.
#pragma once

#include <vector>

#include "Platform/CoreGraphics/CGColor.hpp"
#include "Platform/CoreGraphics/CGImage.hpp"
#include "Platform/CoreGraphics/CGPath.hpp"
#include "Platform/CoreGraphics/CTLine.hpp"

namespace quorvane::cg {

enum class CGLineCap { butt, round, square };

struct CGGraphicsState {
  CGColor fillColor = CGColor::black();
  CGColor strokeColor = CGColor::black();
  CGFloat lineWidth = 1;
  CGLineCap lineCap = CGLineCap::butt;
  CGFloat dashPhase = 0;
  std::vector<CGFloat> dashLengths;  // empty: solid
  bool shouldAntialias = true;
  bool operator==(const CGGraphicsState&) const = default;
};

class CGContext {
 public:
  virtual ~CGContext() = default;
  CGContext(const CGContext&) = delete;
  CGContext& operator=(const CGContext&) = delete;

  void saveGState();
  // Requires: a matching saveGState. An unmatched restore is ignored, as the platform does.
  void restoreGState();
  void scaleBy(CGFloat sx, CGFloat sy);
  void translateBy(CGFloat tx, CGFloat ty) { doTranslate(tx, ty); }

  void setFillColor(const CGColor& color) { state_.fillColor = color; }
  void setStrokeColor(const CGColor& color) { state_.strokeColor = color; }
  void setLineWidth(CGFloat width) { state_.lineWidth = width; }
  void setLineCap(CGLineCap cap) { state_.lineCap = cap; }
  void setLineDash(CGFloat phase, std::vector<CGFloat> lengths);
  void setShouldAntialias(bool on) { state_.shouldAntialias = on; }
  void setTextPosition(CGFloat x, CGFloat y) { textPosition_ = {x, y}; }

  const CGGraphicsState& state() const { return state_; }
  CGPoint textPosition() const { return textPosition_; }

  void addPath(const CGPath& path);
  void addEllipse(CGRect rect) { path_.addEllipse(rect); }
  void addRect(CGRect rect) { path_.addRect(rect); }
  void moveTo(CGPoint point) { path_.moveTo(point); }
  void addLineTo(CGPoint point) { path_.addLineTo(point); }

  // Painting consumes the current path; the shape calls paint only their shape and clear it too.
  void fillPath(CGPathFillRule rule = CGPathFillRule::winding);
  void strokePath();
  void fillEllipse(CGRect rect);
  void strokeEllipse(CGRect rect);
  void fill(CGRect rect);
  // Intersects the clip with the rectangle; the current path is left alone.
  void clip(CGRect rect);
  // Draws the line with its baseline's left end at the text position (Core Text's CTLineDraw).
  void draw(const CTLine& line);
  // Draws the image scaled to fill the rectangle, its top row at the rectangle's maxY.
  void draw(const CGImage& image, CGRect rect) { doDrawImage(image, rect); }

 protected:
  CGContext() = default;

  virtual void doSave() = 0;
  virtual void doRestore() = 0;
  virtual void doScale(CGFloat sx, CGFloat sy) = 0;
  virtual void doTranslate(CGFloat tx, CGFloat ty) = 0;
  virtual void doFill(const CGPath& path, CGPathFillRule rule, const CGGraphicsState& state) = 0;
  virtual void doStroke(const CGPath& path, const CGGraphicsState& state) = 0;
  virtual void doClip(CGRect rect) = 0;
  virtual void doDrawText(const CTLine& line, CGPoint position, const CGGraphicsState& state) = 0;
  virtual void doDrawImage(const CGImage& image, CGRect rect) = 0;

 private:
  void paintShape(const CGPath& shape, bool stroke);

  CGGraphicsState state_;
  std::vector<CGGraphicsState> saved_;
  CGPath path_;
  CGPoint textPosition_;
};

}  // namespace quorvane::cg
