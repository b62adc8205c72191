/*
 * Draws and sizes the card's custom button as a rounded rectangle beneath the platform button's
 * own title or symbol image. The rectangle is either filled with the lime accent or tinted with
 * translucent ink and outlined. `mouseDown` flags the pressed state around the platform's tracking
 * so `draw` can darken the fill. `intrinsicContentSize` fixes the height, and the required hugging
 * keeps the button at its natural width.
 */
#include "QuorvaneApp/MenuBar/CardButton.hpp"

#include <utility>

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/CoreGraphics/CGPath.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"

namespace quorvane {

using appkit::NSColor;

namespace {

constexpr cg::CGFloat kCornerRadius = 9;
// Height of every button, and also the width of glyph buttons.
constexpr cg::CGFloat kSide = 30;

}  // namespace

NSColor CardButton::accentColor() {
  return NSColor::calibratedRGB(198.0 / 255, 242.0 / 255, 78.0 / 255, 1);
}

CardButton::CardButton(Style style) : style_(style) {
  setBordered(false);
  setBezelStyle(appkit::NSBezelStyle::push);
  // The button keeps exactly its intrinsic width: the text column is what stretches.
  setContentCompressionResistancePriority(appkit::NSLayoutPriorityRequired,
                                          appkit::NSUserInterfaceLayoutOrientation::horizontal);
  setContentHuggingPriority(appkit::NSLayoutPriorityRequired,
                            appkit::NSUserInterfaceLayoutOrientation::horizontal);
}

// A nullopt name is stored but leaves any image already set in place.
void CardButton::setSymbolName(std::optional<std::string> name) {
  symbolName_ = std::move(name);
  if (!symbolName_) return;
  setImage(appkit::NSImage::systemSymbol(*symbolName_, std::nullopt));
  setImagePosition(appkit::NSCellImagePosition::imageOnly);
  setContentTintColor(MacDesignTokens::mutedInk());
}

void CardButton::applyTitle() {
  // Glyph buttons get no title, and an accent title shows only the text already given to
  // `setText`.
  if (style_ != Style::accent) return;
  setAttributedTitle(appkit::NSAttributedString(
      text_, {.font = appkit::NSFontFactory::systemFont(13, appkit::NSFontWeight::semibold),
              .foregroundColor = NSColor::calibratedWhite(0.1, 1)}));
}

void CardButton::mouseDown(const appkit::NSEvent& event) {
  assertMainThread();
  // Set before the base call, which blocks until release, so redraws in between show the pressed
  // fill.
  isPressed_ = true;
  setNeedsDisplay(true);
  // The platform's tracking: returns on release and sends the action only when released inside.
  NSButton::mouseDown(event);
  isPressed_ = false;
  setNeedsDisplay(true);
}

appkit::NSSize CardButton::intrinsicContentSize() const {
  if (style_ == Style::glyph) return {kSide, kSide};
  // Accent buttons add 22 points to the platform's own width, so 60 becomes 82.
  return {NSButton::intrinsicContentSize().width + 22, kSide};
}

void CardButton::draw(appkit::NSRect dirtyRect, cg::CGContext& context) {
  const std::shared_ptr<appkit::NSWindow> host = window();
  // Colours resolve against the window's appearance, or the current one when the button is not in
  // a window.
  const appkit::NSAppearance appearance =
      host ? host->effectiveAppearance() : appkit::NSAppearance::current();
  cg::CGPath path;
  path.addRoundedRect(bounds(), kCornerRadius, kCornerRadius);
  if (style_ == Style::accent) {
    const NSColor fill =
        isPressed_ ? *accentColor().blended(0.18, NSColor::black()) : accentColor();
    context.setFillColor(fill.resolved(appearance).cgColor());
    context.addPath(path);
    context.fillPath();
  } else {
    const NSColor ink = MacDesignTokens::ink().resolved(appearance);
    // The glyph fill is ink at 7% opacity, 18% while pressed, under a 1-point outline at 18%.
    context.setFillColor(ink.withAlphaComponent(isPressed_ ? 0.18 : 0.07).cgColor());
    context.addPath(path);
    context.fillPath();
    context.setStrokeColor(ink.withAlphaComponent(0.18).cgColor());
    context.setLineWidth(1);
    context.addPath(path);
    context.strokePath();
  }
  // Drawn last so the title or symbol sits on top of the background.
  NSButton::draw(dirtyRect, context);
}

}  // namespace quorvane
