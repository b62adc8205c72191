// A determinate or indeterminate progress bar (or spinner) between a minimum and a maximum. Main
// thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSControl.hpp"

namespace quorvane::appkit {

// The style only changes intrinsicContentSize: a spinner gets a square of the control's thickness,
// and a bar a height with no intrinsic width.
enum class NSProgressIndicatorStyle { bar, spinning };

// A plain view: the value and range are fields read by draw and describe, and the setters only
// store them.
class NSProgressIndicator : public NSView {
 public:
  explicit NSProgressIndicator(NSRect frame = {}) : NSView(frame) {}

  NSProgressIndicatorStyle style() const { return style_; }
  void setStyle(NSProgressIndicatorStyle style) { style_ = style; }
  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool indeterminate) { indeterminate_ = indeterminate; }
  double minValue() const { return minValue_; }
  void setMinValue(double value) { minValue_ = value; }
  double maxValue() const { return maxValue_; }
  void setMaxValue(double value) { maxValue_ = value; }
  double doubleValue() const { return value_; }
  void setDoubleValue(double value) { value_ = value; }
  NSControlSize controlSize() const { return controlSize_; }
  void setControlSize(NSControlSize size) { controlSize_ = size; }

  NSSize intrinsicContentSize() const override;
  void draw(NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "NSProgressIndicator"; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  NSProgressIndicatorStyle style_ = NSProgressIndicatorStyle::bar;
  // Starts indeterminate, so only the track is painted until this is cleared.
  bool indeterminate_ = true;
  double minValue_ = 0;
  // The value is read against minValue_...maxValue_, so with these defaults 50 is half the track.
  double maxValue_ = 100;
  double value_ = 0;
  NSControlSize controlSize_ = NSControlSize::regular;
};

}  // namespace quorvane::appkit
