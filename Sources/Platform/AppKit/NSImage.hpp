// An image as views hold it: a named system symbol (drawn by the painter as a labelled outline,
// since no symbol artwork exists here), a bitmap made from a Core Graphics image, or a drawing
// handler that paints into a context of the image's size when the image is drawn. It carries a
// point size, the template flag (tinted by the view that shows it) and, for resizable images, cap
// insets with a resizing mode. Shared between the views that show it (`std::shared_ptr`); main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSGeometry.hpp"
#include "Platform/CoreGraphics/CGContext.hpp"
#include "Platform/CoreGraphics/CGImage.hpp"

namespace quorvane::appkit {

enum class NSImageResizingMode { tile, stretch };

class NSImage {
 public:
  // Draws the image's content into `rect` (the image's bounds) of the context; answers whether it
  // drew.
  using DrawingHandler = std::function<bool(NSRect rect, cg::CGContext& context)>;

  // Never nullptr here: every symbol name is accepted, as no symbol catalogue exists.
  static std::shared_ptr<NSImage> systemSymbol(std::string name,
                                               std::optional<std::string> accessibilityDescription);
  static std::shared_ptr<NSImage> withCGImage(cg::CGImage image, NSSize size);
  // `flipped` tells the handler to draw with y growing downwards.
  static std::shared_ptr<NSImage> withDrawingHandler(NSSize size, bool flipped,
                                                     DrawingHandler handler);

  NSSize size() const { return size_; }
  void setSize(NSSize size) { size_ = size; }
  bool isTemplate() const { return isTemplate_; }
  void setTemplate(bool isTemplate) { isTemplate_ = isTemplate; }
  const std::optional<std::string>& symbolName() const { return symbolName_; }
  const std::optional<std::string>& accessibilityDescription() const { return description_; }
  void setAccessibilityDescription(std::optional<std::string> text) {
    description_ = std::move(text);
  }
  const std::optional<cg::CGImage>& cgImage() const { return bitmap_; }
  bool isFlipped() const { return flipped_; }
  NSEdgeInsets capInsets() const { return capInsets_; }
  void setCapInsets(NSEdgeInsets insets) { capInsets_ = insets; }
  NSImageResizingMode resizingMode() const { return resizingMode_; }
  void setResizingMode(NSImageResizingMode mode) { resizingMode_ = mode; }

  // Paints the image into `rect` of the context (a symbol as a stroked outline with a cross, in the
  // context's stroke colour). Answers false when there is nothing to draw.
  bool draw(NSRect rect, cg::CGContext& context) const;
  // A short text for dumps: "symbol:<name>", "bitmap WxH" or "drawn WxH".
  std::string describe() const;

 private:
  explicit NSImage(NSSize size) : size_(size) {}

  NSSize size_;
  bool isTemplate_ = false;
  bool flipped_ = false;
  std::optional<std::string> symbolName_;
  std::optional<std::string> description_;
  std::optional<cg::CGImage> bitmap_;
  DrawingHandler handler_;
  NSEdgeInsets capInsets_;
  NSImageResizingMode resizingMode_ = NSImageResizingMode::tile;
};

}  // namespace quorvane::appkit
