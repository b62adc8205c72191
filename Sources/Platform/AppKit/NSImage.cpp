#include "Platform/AppKit/NSImage.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {

std::shared_ptr<NSImage> NSImage::systemSymbol(
    std::string name, std::optional<std::string> accessibilityDescription) {
  // Symbols are sized by the font they sit beside; 16 points is the toolbar's size.
  std::shared_ptr<NSImage> image(new NSImage(NSSize{16, 16}));
  image->symbolName_ = std::move(name);
  image->description_ = std::move(accessibilityDescription);
  image->isTemplate_ = true;
  return image;
}

std::shared_ptr<NSImage> NSImage::withCGImage(cg::CGImage bitmap, NSSize size) {
  std::shared_ptr<NSImage> image(new NSImage(size));
  image->bitmap_ = std::move(bitmap);
  return image;
}

std::shared_ptr<NSImage> NSImage::withDrawingHandler(NSSize size, bool flipped,
                                                     DrawingHandler handler) {
  std::shared_ptr<NSImage> image(new NSImage(size));
  image->flipped_ = flipped;
  image->handler_ = std::move(handler);
  return image;
}

bool NSImage::draw(NSRect rect, cg::CGContext& context) const {
  if (rect.isEmpty()) return false;
  if (bitmap_) {
    context.draw(*bitmap_, rect);
    return true;
  }
  if (handler_) {
    context.saveGState();
    context.translateBy(rect.minX(), rect.minY());
    if (size_.width > 0 && size_.height > 0) {
      context.scaleBy(rect.width() / size_.width, rect.height() / size_.height);
    }
    if (flipped_) {
      context.translateBy(0, size_.height);
      context.scaleBy(1, -1);
    }
    const bool drew = handler_(NSRect(0, 0, size_.width, size_.height), context);
    context.restoreGState();
    return drew;
  }
  if (!symbolName_) return false;
  // A stand-in mark for a symbol: its frame and both diagonals, so a picture shows where it is.
  const NSRect box = rect.insetBy(rect.width() * 0.15, rect.height() * 0.15);
  context.addRect(box);
  context.moveTo({box.minX(), box.minY()});
  context.addLineTo({box.maxX(), box.maxY()});
  context.moveTo({box.minX(), box.maxY()});
  context.addLineTo({box.maxX(), box.minY()});
  context.strokePath();
  return true;
}

std::string NSImage::describe() const {
  if (symbolName_) return "symbol:" + *symbolName_;
  const std::string size = formatNumber(size_.width) + "x" + formatNumber(size_.height);
  return (bitmap_ ? "bitmap " : "drawn ") + size;
}

}  // namespace quorvane::appkit
