// A box: a separator line (horizontal or vertical by its frame's longer side) or a custom box with
// fill colour, border and corner radius around a content view inset by margins. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSView.hpp"

namespace quorvane::appkit {

enum class NSBoxType { primary, separator, custom };

class NSBox : public NSView {
 public:
  explicit NSBox(NSRect frame = {}) : NSView(frame) {}
  static std::shared_ptr<NSBox> separator();

  NSBoxType boxType() const { return boxType_; }
  void setBoxType(NSBoxType type) { boxType_ = type; }
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius) { cornerRadius_ = radius; }
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat width) { borderWidth_ = width; }
  const std::optional<NSColor>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<NSColor> color) { borderColor_ = std::move(color); }
  const std::optional<NSColor>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<NSColor> color) { fillColor_ = std::move(color); }
  NSSize contentViewMargins() const { return margins_; }
  void setContentViewMargins(NSSize margins) { margins_ = margins; }
  // The view shown inside the margins; pinned to them.
  const std::shared_ptr<NSView>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<NSView> view);

  NSSize intrinsicContentSize() const override;
  NSSize fittingSize() const override;
  void draw(NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "NSBox"; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  NSBoxType boxType_ = NSBoxType::primary;
  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  std::optional<NSColor> borderColor_;
  std::optional<NSColor> fillColor_;
  NSSize margins_{0, 0};
  std::shared_ptr<NSView> contentView_;
};

}  // namespace quorvane::appkit
