#include "Platform/AppKit/NSImage.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"

#include <cmath>
#include <numbers>

namespace quorvane::appkit {
namespace {

void polyline(cg::CGContext& context, std::initializer_list<NSPoint> points) {
  bool first = true;
  for (const NSPoint& point : points) {
    if (first) {
      context.moveTo(point);
    } else {
      context.addLineTo(point);
    }
    first = false;
  }
}

// Outlines of the symbols the application shows, so its pictures read as a person would see them;
// `box` is in y-up coordinates. Answers false for a symbol it does not know.
bool drawKnownSymbol(const std::string& name, NSRect box, cg::CGContext& context) {
  const auto at = [&box](CGFloat x, CGFloat y) {
    return NSPoint{box.minX() + x * box.width(), box.minY() + y * box.height()};
  };
  if (name == "chevron.backward") {
    polyline(context, {at(0.65, 0.05), at(0.3, 0.5), at(0.65, 0.95)});
  } else if (name == "chevron.forward") {
    polyline(context, {at(0.35, 0.05), at(0.7, 0.5), at(0.35, 0.95)});
  } else if (name == "chevron.down") {
    polyline(context, {at(0.05, 0.65), at(0.5, 0.3), at(0.95, 0.65)});
  } else if (name == "xmark") {
    polyline(context, {at(0.1, 0.1), at(0.9, 0.9)});
    polyline(context, {at(0.1, 0.9), at(0.9, 0.1)});
  } else if (name == "sidebar.leading") {
    context.addRect(box);
    polyline(context, {at(0.35, 0), at(0.35, 1)});
  } else if (name == "arrow.clockwise") {
    // Most of a circle from the top going clockwise, its head at the open end.
    constexpr int kSteps = 16;
    for (int step = 0; step <= kSteps; ++step) {
      const CGFloat angle = std::numbers::pi / 2 - 1.75 * std::numbers::pi * step / kSteps;
      const NSPoint point = at(0.5 + 0.42 * std::cos(angle), 0.5 + 0.42 * std::sin(angle));
      if (step == 0) {
        context.moveTo(point);
      } else {
        context.addLineTo(point);
      }
    }
    polyline(context, {at(0.3, 1.0), at(0.5, 0.92), at(0.32, 0.74)});
  } else {
    return false;
  }
  context.strokePath();
  return true;
}

}  // namespace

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
  const NSRect box = rect.insetBy(rect.width() * 0.15, rect.height() * 0.15);
  if (drawKnownSymbol(*symbolName_, box, context)) return true;
  // A stand-in mark for any other symbol: its frame and both diagonals, so a picture shows where
  // it is.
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
