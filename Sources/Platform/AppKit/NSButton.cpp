/*
 * Measures, draws, clicks and dumps buttons: bezelled push buttons, image buttons, and switch and
 * radio buttons drawn as a box beside a label. Sizing and drawing both use titleFont and
 * titleBaseline, so the title is measured and placed in the same font. Mouse-downs and key
 * equivalents both end in performClick, which updates the state for the toggling types and then
 * sends the action through the control.
 */
#include "Platform/AppKit/NSButton.hpp"

#include <algorithm>
#include <cmath>

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {
namespace {

// Padding a bezel adds around a push button's title, and the checkbox's box with its gap. The
// inline bezel is a capsule that hugs its title much closer than a push button.
constexpr CGFloat kPushPaddingX = 14;
constexpr CGFloat kInlinePaddingX = 8;
constexpr CGFloat kPushHeight = 22;
// The large control size: a taller bezel with more room around a larger title, the step above the
// regular 13-point text that panel titles use.
constexpr CGFloat kLargePushHeight = 28;
constexpr CGFloat kLargePaddingX = 18;
constexpr CGFloat kLargeFontSize = 15;
constexpr CGFloat kCheckboxBox = 14;
constexpr CGFloat kCheckboxGap = 6;

// Switch and radio buttons share the box-plus-label size and drawing, and both dump as "Checkbox".
bool isSwitch(NSButtonType type) {
  return type == NSButtonType::switchButton || type == NSButtonType::radio;
}

// The title's baseline above the bottom of a button `height` high: one line centred in it.
CGFloat titleBaseline(CGFloat height, const NSFont& font) {
  // Example: height 22, line height 16, descent 4 gives 11 - 8 + 4 = 7, so the baseline is 7
  // points up and the line box spans 3 to 19.
  return height / 2 - font.lineHeight() / 2 + font.descent();
}

}  // namespace

NSButton::NSButton(NSRect frame) : NSControl(frame) {}

std::shared_ptr<NSButton> NSButton::withTitle(std::string title, NSControlAction action) {
  auto button = std::make_shared<NSButton>();
  button->setTitle(std::move(title));
  button->setAction(std::move(action));
  return button;
}

std::shared_ptr<NSButton> NSButton::withImage(std::shared_ptr<NSImage> image,
                                              NSControlAction action) {
  auto button = std::make_shared<NSButton>();
  button->setImage(std::move(image));
  button->setImagePosition(NSCellImagePosition::imageOnly);
  button->setAction(std::move(action));
  return button;
}

std::shared_ptr<NSButton> NSButton::checkbox(std::string title, NSControlAction action) {
  auto button = withTitle(std::move(title), std::move(action));
  button->setButtonType(NSButtonType::switchButton);
  button->setBordered(false);
  return button;
}

void NSButton::setTitle(std::string title) {
  title_ = std::move(title);
  invalidateIntrinsicContentSize();
}

void NSButton::setAttributedTitle(NSAttributedString title) {
  title_ = title.string();
  attributedTitle_ = std::move(title);
  invalidateIntrinsicContentSize();
}

void NSButton::setImage(std::shared_ptr<NSImage> image) {
  image_ = std::move(image);
  invalidateIntrinsicContentSize();
}

void NSButton::setImagePosition(NSCellImagePosition position) {
  imagePosition_ = position;
  invalidateIntrinsicContentSize();
}

std::string NSButton::displayedTitle() const {
  return attributedTitle_ ? attributedTitle_->string() : title_;
}

bool NSButton::performClick() {
  if (!isEnabled() || isHiddenOrHasHiddenAncestor()) return false;
  if (isSwitch(buttonType_) || buttonType_ == NSButtonType::toggle ||
      buttonType_ == NSButtonType::pushOnPushOff) {
    // A radio button always ends up on, even when clicked while on; the other toggling types go to
    // off only from on, so a mixed state becomes on.
    state_ = (buttonType_ == NSButtonType::radio || state_ != NSControlStateValue::on)
                 ? NSControlStateValue::on
                 : NSControlStateValue::off;
  }
  // The result of sendAction is ignored: a click on an enabled, visible button answers true even
  // when no action is set.
  sendAction();
  return true;
}

void NSButton::mouseDown(const NSEvent&) {
  // Keeps the button alive through an action that rebuilds the view tree.
  const auto self = shared_from_this();
  // The highlight lasts only while performClick runs, so an action can see isHighlighted as true.
  highlighted_ = true;
  performClick();
  highlighted_ = false;
}

bool NSButton::performKeyEquivalent(const NSEvent& event) {
  if (keyEquivalent_.empty() || isHiddenOrHasHiddenAncestor() || !isEnabled()) return false;
  // Device-dependent bits are masked off and the rest must equal the stored mask exactly, so a
  // Command equivalent pressed with Shift as well does not match.
  const NSEventModifierFlags pressed =
      event.modifierFlags & NSEventModifierFlagsDeviceIndependentMask;
  if (event.charactersIgnoringModifiers != keyEquivalent_ || pressed != keyModifiers_) return false;
  return performClick();
}

NSFont NSButton::titleFont() const {
  NSFont f = font();
  // The large size only raises the font: 13 points become 15, while 17 stays 17.
  if (controlSize() == NSControlSize::large) f.size = std::max(f.size, kLargeFontSize);
  return f;
}

NSSize NSButton::intrinsicContentSize() const {
  const NSFont f = titleFont();
  // Rounded up to a whole point so the measured width does not clip the title.
  const CGFloat textWidth = std::ceil(NSTextLayout::width(displayedTitle(), f));
  const NSSize imageSize = image_ ? image_->size() : NSSize{0, 0};
  if (isSwitch(buttonType_)) {
    // The 14-point box, a 6-point gap, then the title; the height is the taller of the box and one
    // line.
    return {kCheckboxBox + kCheckboxGap + textWidth, std::max(kCheckboxBox, f.lineHeight())};
  }
  if (imagePosition_ == NSCellImagePosition::imageOnly || displayedTitle().empty()) {
    // An image-only or untitled button adds 4 points on each side when bordered and is at least 22
    // high: a 16x16 image gives 24x24.
    const CGFloat pad = bordered_ ? 8 : 0;
    return {imageSize.width + pad, std::max(imageSize.height + pad, bordered_ ? kPushHeight : 0)};
  }
  // A 4-point gap separates the image from the title.
  const CGFloat imagePart = image_ ? imageSize.width + 4 : 0;
  const bool large = controlSize() == NSControlSize::large;
  CGFloat padX = large ? kLargePaddingX : kPushPaddingX;
  // The inline badge padding wins over the large size's padding.
  if (bezelStyle_ == NSBezelStyle::inlineBadge) padX = kInlinePaddingX;
  const CGFloat pad = bordered_ ? 2 * padX : 0;
  const CGFloat minimum = large ? kLargePushHeight : kPushHeight;
  // With a 16-point line height: max(22, 22) = 22; a 20-point line gives 26. An unbordered button
  // is exactly one line high.
  const CGFloat height = bordered_ ? std::max(minimum, f.lineHeight() + 6) : f.lineHeight();
  return {textWidth + imagePart + pad, height};
}

std::optional<CGFloat> NSButton::firstBaselineOffsetFromTop() const {
  if (displayedTitle().empty() || imagePosition_ == NSCellImagePosition::imageOnly) {
    return std::nullopt;
  }
  // Computed at the fitting height, not the current bounds, while draw centres the title in its
  // bounds.
  const CGFloat height = fittingSize().height;
  return height - titleBaseline(height, titleFont());
}

void NSButton::draw(NSRect, cg::CGContext& context) {
  const NSRect box = bounds();
  const NSFont f = titleFont();
  const std::string text = displayedTitle();
  const NSColor ink = isEnabled() ? NSColor::labelColor() : NSColor::tertiaryLabelColor();
  if (isSwitch(buttonType_)) {
    const NSRect check(0, box.midY() - kCheckboxBox / 2, kCheckboxBox, kCheckboxBox);
    context.setStrokeColor(ink.cgColor());
    context.setLineWidth(1);
    // The 1-point stroke is centred on the path, so insetting by half keeps it inside the 14-point
    // box.
    context.addRect(check.insetBy(0.5, 0.5));
    context.strokePath();
    if (state_ == NSControlStateValue::on) {
      context.setFillColor(NSColor::controlAccentColor().cgColor());
      // Only the on state fills the box, an 8x8 square inside the 14-point box; mixed draws like
      // off.
      context.fill(check.insetBy(3, 3));
    }
    NSTextLayout::drawLine(
        text, f, ink.cgColor(),
        {kCheckboxBox + kCheckboxGap, titleBaseline(box.height(), f)}, context);
    return;
  }
  // A push-on-push-off button that is on shows it: its bezel in the accent colour, its title
  // light on it, as the selected button of a group of tabs.
  const bool showsOn =
      buttonType_ == NSButtonType::pushOnPushOff && state_ == NSControlStateValue::on;
  if (bordered_) {
    const NSColor fill = showsOn ? NSColor::controlAccentColor()
                                 : bezelColor_.value_or(NSColor::controlBackgroundColor());
    context.setFillColor(fill.cgColor());
    cg::CGPath path;
    // Half the height gives the inline badge capsule ends; other bordered styles use a 5-point
    // radius.
    const CGFloat radius = bezelStyle_ == NSBezelStyle::inlineBadge ? box.height() / 2 : 5;
    path.addRoundedRect(box.insetBy(0.5, 0.5), radius, radius);
    context.addPath(path);
    context.fillPath();
    context.setStrokeColor(NSColor::separatorColor().cgColor());
    context.setLineWidth(1);
    context.addPath(path);
    context.strokePath();
  }
  // An explicit tint always wins; otherwise the title is white on an accent bezel and the enabled
  // or disabled ink elsewhere.
  const NSColor tint = contentTintColor_.value_or(showsOn && bordered_ ? NSColor::white() : ink);
  if (image_ && imagePosition_ != NSCellImagePosition::noImage) {
    const NSSize size = image_->size();
    const CGFloat textWidth =
        imagePosition_ == NSCellImagePosition::imageOnly ? 0 : NSTextLayout::width(text, f) + 4;
    // The image's left edge sits half of image, 4-point gap and title width left of centre: image
    // 16, title 40 and midX 50 give x = 50 - 30 = 20.
    const NSRect imageRect(box.midX() - (size.width + textWidth) / 2, box.midY() - size.height / 2,
                           size.width, size.height);
    context.setStrokeColor(tint.cgColor());
    context.setLineWidth(1);
    image_->draw(imageRect, context);
    // An image-only button stops here and never draws its title.
    if (imagePosition_ == NSCellImagePosition::imageOnly) return;
  }
  if (text.empty()) return;
  const CGFloat width = NSTextLayout::width(text, f);
  const NSPoint baseline{box.midX() - width / 2, titleBaseline(box.height(), f)};
  if (attributedTitle_) {
    // The attributed string draws from the top of its first line, so the baseline is raised by the
    // font's ascent.
    attributedTitle_->draw({baseline.x, baseline.y + f.ascent()}, f, tint, context);
  } else {
    NSTextLayout::drawLine(text, f, tint.cgColor(), baseline, context);
  }
}

std::string NSButton::kind() const { return isSwitch(buttonType_) ? "Checkbox" : "NSButton"; }

void NSButton::describe(DumpLine& line) const {
  // The quoted title comes first, then image, state, key equivalent and the control's own flags.
  line.add(quote(displayedTitle()));
  if (image_) line.labelled("image", image_->describe());
  if (state_ == NSControlStateValue::on) line.add("state=on");
  if (state_ == NSControlStateValue::mixed) line.add("state=mixed");
  if (!keyEquivalent_.empty())
    line.labelled("key", formatKeyEquivalent(keyEquivalent_, keyModifiers_));
  NSControl::describe(line);
}

}  // namespace quorvane::appkit
