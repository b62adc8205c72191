/*
 * Builds the three kinds of field by presetting flags, measures them, and draws them from lines
 * that NSTextLayout lays out in the field's font. displayedLines is the common source.
 * intrinsicContentSize measures the lines at the preferred maximum width, while draw asks
 * linesFitting for those that fit the bounds minus the bezel padding. An attributed string, while
 * set, is drawn whole instead of the lines. Empty text shows the placeholder in the tertiary label
 * colour.
 */
#include "Platform/AppKit/NSTextField.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {
namespace {

// An editable field's bezel adds this much around its text.
constexpr CGFloat kFieldPadding = 4;

}  // namespace

NSTextField::NSTextField(NSRect frame) : NSControl(frame) {}

// Member defaults make this a plain label: not editable, no bezel or background, one line
// truncated at the tail.
std::shared_ptr<NSTextField> NSTextField::labelWithString(std::string text) {
  auto field = std::make_shared<NSTextField>();
  field->setStringValue(std::move(text));
  return field;
}

std::shared_ptr<NSTextField> NSTextField::wrappingLabelWithString(std::string text) {
  auto field = labelWithString(std::move(text));
  field->setLineBreakMode(NSLineBreakMode::byWordWrapping);
  // Zero means no limit on lines.
  field->setMaximumNumberOfLines(0);
  field->setSelectable(true);
  return field;
}

std::shared_ptr<NSTextField> NSTextField::textFieldWithString(std::string text) {
  auto field = labelWithString(std::move(text));
  field->setEditable(true);
  field->setSelectable(true);
  field->setBezeled(true);
  field->setDrawsBackground(true);
  // Clipping keeps the single line from being ellipsised as it would be in the default
  // tail-truncating mode.
  field->setLineBreakMode(NSLineBreakMode::byClipping);
  return field;
}

void NSTextField::setAttributedStringValue(NSAttributedString text) {
  // The plain copy lets stringValue, the dump and the line layout still see the text. draw prefers
  // the attributed form while it is set.
  text_ = text.string();
  attributed_ = std::move(text);
}

bool NSTextField::truncates() const {
  return lineBreakMode_ == NSLineBreakMode::byTruncatingHead ||
         lineBreakMode_ == NSLineBreakMode::byTruncatingMiddle ||
         lineBreakMode_ == NSLineBreakMode::byTruncatingTail;
}

bool NSTextField::wraps() const {
  // A truncating mode that allows more than one line also wraps. For example, byTruncatingTail
  // with a maximum of 3 wraps and truncates the third line.
  return lineBreakMode_ == NSLineBreakMode::byWordWrapping ||
         lineBreakMode_ == NSLineBreakMode::byCharWrapping ||
         (truncates() && maximumNumberOfLines_ > 1);
}

std::vector<std::string> NSTextField::displayedLines(CGFloat width) const {
  // The placeholder stands in for empty text, both for layout and for drawing.
  const CGFloat limit = width > 0 ? width : preferredMaxLayoutWidth_;
  const std::string& shown = text_.empty() ? placeholder_ : text_;
  return NSTextLayout::lines(shown, font(), limit, lineBreakMode_, maximumNumberOfLines_);
}

std::vector<std::string> NSTextField::linesFitting(NSSize box) const {
  std::vector<std::string> lines = displayedLines(box.width);
  // The first line is always drawn, cut by the frame when it must be; a later one only when it fits
  // whole, and the last one shown says that text was dropped, in a truncating mode.
  const auto fitting = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::floor(box.height / font().lineHeight() + 0.01)));
  if (fitting >= lines.size()) return lines;
  if (!truncates()) {
    lines.resize(fitting);
    return lines;
  }
  const std::string& shown = text_.empty() ? placeholder_ : text_;
  // Laying out again with the fitting count as the limit lets the last kept line carry the
  // truncation instead of being cut off silently.
  return NSTextLayout::lines(shown, font(), box.width, lineBreakMode_, static_cast<int>(fitting));
}

NSSize NSTextField::intrinsicContentSize() const {
  const CGFloat padding = bezeled_ ? 2 * kFieldPadding : 0;
  // A truncating label would rather shrink than grow: its width is its whole text's, and the
  // layout truncates it when the frame is narrower.
  const std::vector<std::string> lines = displayedLines(wraps() ? preferredMaxLayoutWidth_ : 0);
  CGFloat width = 0;
  for (const auto& line : lines) width = std::max(width, NSTextLayout::width(line, font()));
  const CGFloat height = font().lineHeight() * static_cast<CGFloat>(std::max<std::size_t>(lines.size(), 1));
  return {std::ceil(width) + padding, height + padding};
}

std::optional<CGFloat> NSTextField::firstBaselineOffsetFromTop() const {
  // The bezel pushes the text 4 down from the top, so the baseline sits at padding plus ascent.
  return (bezeled_ ? kFieldPadding : 0) + font().ascent();
}

void NSTextField::draw(NSRect, cg::CGContext& context) {
  const NSRect box = bounds();
  // A bezeled field fills its background even when drawsBackground is off.
  if (drawsBackground_ || bezeled_) {
    context.setFillColor(NSColor::controlBackgroundColor().cgColor());
    context.fill(box);
  }
  if (bezeled_) {
    context.setStrokeColor(NSColor::separatorColor().cgColor());
    context.setLineWidth(1);
    // Insetting by half the 1-point line width keeps the stroke inside the bounds.
    context.addRect(box.insetBy(0.5, 0.5));
    context.strokePath();
  }
  const CGFloat padding = bezeled_ ? kFieldPadding : 0;
  const NSRect textBox = box.insetBy(padding, padding);
  if (attributed_) {
    attributed_->draw({textBox.minX(), textBox.maxY()}, font(), textColor_, context);
    return;
  }
  const NSColor color = text_.empty() ? NSColor::tertiaryLabelColor() : textColor_;
  const NSFont f = font();
  // Lines start at the box's maxY and step down by the line height, each drawn with its baseline
  // one ascent below its top. Alignments other than centre and right fall back to the left edge.
  CGFloat top = textBox.maxY();
  for (const std::string& line : linesFitting(textBox.size)) {
    const CGFloat width = NSTextLayout::width(line, f);
    CGFloat x = textBox.minX();
    if (alignment() == NSTextAlignment::center) x = textBox.midX() - width / 2;
    if (alignment() == NSTextAlignment::right) x = textBox.maxX() - width;
    NSTextLayout::drawLine(line, f, color.cgColor(), {x, top - f.ascent()}, context);
    top -= f.lineHeight();
  }
}

void NSTextField::describe(DumpLine& line) const {
  // The field's own text, editability and placeholder come before the control's details in the
  // line.
  line.add(quote(text_));
  line.flag(editable_, "editable");
  line.labelled("placeholder", placeholder_);
  NSControl::describe(line);
}

}  // namespace quorvane::appkit
