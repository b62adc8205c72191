// A level indicator (the continuous-capacity meter of the heads-up display): a value between a
// minimum and a maximum, painted in the warning or critical colour at or above those thresholds.
// Main thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSControl.hpp"

namespace quorvane::appkit {

enum class NSLevelIndicatorStyle { relevancy, continuousCapacity, discreteCapacity, rating };

class NSLevelIndicator : public NSControl {
 public:
  explicit NSLevelIndicator(NSRect frame = {}) : NSControl(frame) {}

  NSLevelIndicatorStyle levelIndicatorStyle() const { return style_; }
  void setLevelIndicatorStyle(NSLevelIndicatorStyle style) { style_ = style; }
  double minValue() const { return minValue_; }
  void setMinValue(double value) { minValue_ = value; }
  double maxValue() const { return maxValue_; }
  void setMaxValue(double value) { maxValue_ = value; }
  double warningValue() const { return warningValue_; }
  void setWarningValue(double value) { warningValue_ = value; }
  double criticalValue() const { return criticalValue_; }
  void setCriticalValue(double value) { criticalValue_ = value; }
  double doubleValue() const { return value_; }
  void setDoubleValue(double value) { value_ = value; }

  void draw(NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "NSLevelIndicator"; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  NSLevelIndicatorStyle style_ = NSLevelIndicatorStyle::continuousCapacity;
  double minValue_ = 0;
  double maxValue_ = 1;
  double warningValue_ = 0;
  double criticalValue_ = 0;
  double value_ = 0;
};

}  // namespace quorvane::appkit
