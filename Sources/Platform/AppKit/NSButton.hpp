// A button: push buttons, toolbar and inline buttons, image-only buttons with a symbol, and
// checkboxes (a switch-type button whose click flips its state before the action runs). A click
// (`performClick`, or a mouse-down on it) sends the action only while the button is enabled and
// visible. A key equivalent ("\r" for the default button of an alert) lets a key press click it.
// Its intrinsic size is its title in its font plus the bezel's padding, or the image's size; the
// large control size has a taller bezel and a larger title.
// Subclasses may draw themselves and override `mouseDown` around the base click. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSControl.hpp"
#include "Platform/AppKit/NSImage.hpp"

namespace quorvane::appkit {

// Bezel styles with the platform's raw values (push is 1, inline 15).
enum class NSBezelStyle {
  push = 1,
  flexiblePush = 2,
  disclosure = 5,
  shadowlessSquare = 6,
  circular = 7,
  texturedSquare = 8,
  helpButton = 9,
  smallSquare = 10,
  toolbar = 11,
  accessoryBarAction = 12,
  accessoryBar = 13,
  pushDisclosure = 14,
  inlineBadge = 15,
};

enum class NSButtonType { momentaryPushIn, pushOnPushOff, toggle, switchButton, radio };
enum class NSCellImagePosition { noImage, imageOnly, imageLeft, imageRight, imageBelow, imageAbove, imageLeading, imageTrailing };
enum class NSImageScaling { proportionallyDown, axesIndependently, none, proportionallyUpOrDown };

class NSButton : public NSControl {
 public:
  explicit NSButton(NSRect frame = {});

  // A push button (rounded bezel) with the title.
  static std::shared_ptr<NSButton> withTitle(std::string title, NSControlAction action);
  static std::shared_ptr<NSButton> withImage(std::shared_ptr<NSImage> image,
                                             NSControlAction action);
  static std::shared_ptr<NSButton> checkbox(std::string title, NSControlAction action);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::optional<NSAttributedString>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(NSAttributedString title);
  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image);
  NSCellImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(NSCellImagePosition position);
  NSImageScaling imageScaling() const { return imageScaling_; }
  void setImageScaling(NSImageScaling scaling) { imageScaling_ = scaling; }
  NSBezelStyle bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(NSBezelStyle style) { bezelStyle_ = style; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered) { bordered_ = bordered; }
  NSButtonType buttonType() const { return buttonType_; }
  void setButtonType(NSButtonType type) { buttonType_ = type; }
  NSControlStateValue state() const { return state_; }
  void setState(NSControlStateValue state) { state_ = state; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  NSEventModifierFlags keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { keyModifiers_ = mask; }
  const std::optional<NSColor>& contentTintColor() const { return contentTintColor_; }
  void setContentTintColor(std::optional<NSColor> color) { contentTintColor_ = std::move(color); }
  const std::optional<NSColor>& bezelColor() const { return bezelColor_; }
  void setBezelColor(std::optional<NSColor> color) { bezelColor_ = std::move(color); }
  // True while the mouse is down on the button.
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }

  // A user's click: a checkbox or toggle flips its state, then the action is sent. Nothing happens
  // (no state change either) when the button is disabled or hidden. Answers whether it acted.
  bool performClick();
  // Highlights, clicks, and clears the highlight: the platform's mouse tracking, released inside.
  void mouseDown(const NSEvent& event) override;
  bool performKeyEquivalent(const NSEvent& event) override;
  NSSize intrinsicContentSize() const override;
  std::optional<CGFloat> firstBaselineOffsetFromTop() const override;
  void draw(NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override;

 protected:
  void describe(DumpLine& line) const override;
  // The title text to show: the attributed title's text, else the title.
  std::string displayedTitle() const;
  // The font the title is measured and drawn in: the large control size raises it to its size.
  NSFont titleFont() const;

 private:
  std::string title_;
  std::optional<NSAttributedString> attributedTitle_;
  std::shared_ptr<NSImage> image_;
  NSCellImagePosition imagePosition_ = NSCellImagePosition::noImage;
  NSImageScaling imageScaling_ = NSImageScaling::proportionallyDown;
  NSBezelStyle bezelStyle_ = NSBezelStyle::push;
  bool bordered_ = true;
  NSButtonType buttonType_ = NSButtonType::momentaryPushIn;
  NSControlStateValue state_ = NSControlStateValue::off;
  std::string keyEquivalent_;
  NSEventModifierFlags keyModifiers_ = NSEventModifierFlags::none;
  std::optional<NSColor> contentTintColor_;
  std::optional<NSColor> bezelColor_;
  bool highlighted_ = false;
};

}  // namespace quorvane::appkit
