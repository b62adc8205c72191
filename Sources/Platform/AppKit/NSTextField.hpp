// A text field: a label (not editable, no bezel, no background), a wrapping label, or an editable
// field with a placeholder (alerts' accessory fields). Its intrinsic size comes from the text laid
// out in its font: one line for a truncating label, wrapped lines up to `preferredMaxLayoutWidth`
// for a wrapping one (a truncating label allowed several lines wraps too, and truncates its last
// line), limited by `maximumNumberOfLines` (0: no limit). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/AppKit/NSControl.hpp"

namespace quorvane::appkit {

class NSTextField : public NSControl {
 public:
  explicit NSTextField(NSRect frame = {});

  static std::shared_ptr<NSTextField> labelWithString(std::string text);
  static std::shared_ptr<NSTextField> wrappingLabelWithString(std::string text);
  static std::shared_ptr<NSTextField> textFieldWithString(std::string text);

  const std::string& stringValue() const { return text_; }
  void setStringValue(std::string text) { text_ = std::move(text); }
  const std::optional<NSAttributedString>& attributedStringValue() const { return attributed_; }
  void setAttributedStringValue(NSAttributedString text);
  const std::string& placeholderString() const { return placeholder_; }
  void setPlaceholderString(std::string text) { placeholder_ = std::move(text); }
  NSColor textColor() const { return textColor_; }
  void setTextColor(NSColor color) { textColor_ = std::move(color); }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool bezeled) { bezeled_ = bezeled; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }
  int maximumNumberOfLines() const { return maximumNumberOfLines_; }
  void setMaximumNumberOfLines(int lines) { maximumNumberOfLines_ = lines; }
  CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(CGFloat width) { preferredMaxLayoutWidth_ = width; }

  // The lines the field shows within `width` (<= 0: its preferred maximum width, if any).
  std::vector<std::string> displayedLines(CGFloat width) const;

  NSSize intrinsicContentSize() const override;
  std::optional<CGFloat> firstBaselineOffsetFromTop() const override;
  bool acceptsFirstResponder() const override { return editable_; }
  void draw(NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "NSTextField"; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  bool truncates() const;
  bool wraps() const;
  // The displayed lines that fit whole in `box`.
  std::vector<std::string> linesFitting(NSSize box) const;

  std::string text_;
  std::optional<NSAttributedString> attributed_;
  std::string placeholder_;
  NSColor textColor_ = NSColor::labelColor();
  bool editable_ = false;
  bool selectable_ = false;
  bool bezeled_ = false;
  bool drawsBackground_ = false;
  NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byTruncatingTail;
  int maximumNumberOfLines_ = 1;
  CGFloat preferredMaxLayoutWidth_ = 0;
};

}  // namespace quorvane::appkit
