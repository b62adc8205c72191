// The pre-meeting card's button: a filled lime button with a text title (accent) or a square icon
// button (glyph), drawn as a rounded rectangle that darkens while pressed. It keeps exactly its
// intrinsic width. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSButton.hpp"

namespace quorvane {

class CardButton : public appkit::NSButton {
 public:
  enum class Style { accent, glyph };

  // The lime of the card's accent bar and primary button.
  static appkit::NSColor accentColor();

  explicit CardButton(Style style);
  static std::shared_ptr<CardButton> create(Style style) {
    return std::make_shared<CardButton>(style);
  }

  Style style() const { return style_; }
  const std::string& text() const { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const std::optional<std::string>& symbolName() const { return symbolName_; }
  // A name loads that system symbol as the button's only content, tinted muted ink.
  void setSymbolName(std::optional<std::string> name);
  bool isPressed() const { return isPressed_; }
  // Accent buttons take `text` as their title in 13-point semibold near-black.
  void applyTitle();

  void mouseDown(const appkit::NSEvent& event) override;
  appkit::NSSize intrinsicContentSize() const override;
  void draw(appkit::NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "CardButton"; }

 private:
  const Style style_;
  std::string text_;
  std::optional<std::string> symbolName_;
  bool isPressed_ = false;
};

}  // namespace quorvane
