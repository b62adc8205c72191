/*
 * Rasterises windows headlessly into bitmaps and PNG files. `paintWindow` draws one window in its
 * frame's own coordinates: an opaque background, then the title bar and accessories for titled
 * windows, then the content view tree. `WindowPainter::paint` walks that tree recursively,
 * handling flipping, clipping and layer styling. `render` produces one window at a scale, while
 * `renderDesktop` paints the screens' backdrop and menu bars, then status item windows, then the
 * given windows, each moved to its global frame. The PNG helpers wrap both and write atomically,
 * logging failures instead of throwing.
 */
#include "Platform/AppKit/WindowPainter.hpp"

#include <cmath>
#include <exception>
#include <string>

#include "Platform/AppKit/NSAttributedString.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSTitlebarAccessoryViewController.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane::appkit {
namespace {

// Sets the current appearance for a scope, so dynamic colours resolve as the window shows them.
class AppearanceScope {
 public:
  // Captures the current appearance before switching; the destructor puts it back, even when
  // painting throws.
  explicit AppearanceScope(NSAppearance appearance) : previous_(NSAppearance::current()) {
    NSAppearance::setCurrent(std::move(appearance));
  }
  ~AppearanceScope() { NSAppearance::setCurrent(previous_); }
  AppearanceScope(const AppearanceScope&) = delete;
  AppearanceScope& operator=(const AppearanceScope&) = delete;

 private:
  NSAppearance previous_;
};

// Fills and then strokes the view's layer over its bounds; each part is skipped without its
// colour, and the stroke also needs a positive width.
void paintLayer(const NSView& view, cg::CGContext& context) {
  const NSViewLayer& layer = view.layer();
  const NSRect box = view.bounds();
  if (layer.backgroundColor) {
    context.setFillColor(*layer.backgroundColor);
    cg::CGPath path;
    path.addRoundedRect(box, layer.cornerRadius, layer.cornerRadius);
    context.addPath(path);
    context.fillPath();
  }
  if (layer.borderWidth > 0 && layer.borderColor) {
    context.setStrokeColor(*layer.borderColor);
    context.setLineWidth(layer.borderWidth);
    cg::CGPath path;
    // A stroke is centred on its path, so insetting by half the width keeps the whole border
    // inside the bounds: a 2-point border insets by 1.
    const CGFloat inset = layer.borderWidth / 2;
    path.addRoundedRect(box.insetBy(inset, inset), layer.cornerRadius, layer.cornerRadius);
    context.addPath(path);
    context.strokePath();
  }
}

// Works in frame-local coordinates with y up, so the bar is the top 28 points: a 400-point-high
// frame gives a bar from y 372 to 400.
void paintTitlebar(const NSWindow& window, cg::CGContext& context) {
  const NSRect frame = window.frame();
  const NSRect bar(0, frame.height() - kTitlebarHeight, frame.width(), kTitlebarHeight);
  if (!window.titlebarAppearsTransparent()) {
    context.setFillColor(NSColor::windowBackgroundColor().cgColor());
    context.fill(bar);
    context.setFillColor(NSColor::separatorColor().cgColor());
    // A one-point separator along the bar's bottom edge.
    context.fill(NSRect(0, bar.minY(), bar.width(), 1));
  }
  // The title is centred horizontally by its measured width; its drawing point is the bar's middle
  // lowered by half the font's line height and raised by its descent.
  if (window.titleVisibility() == NSWindowTitleVisibility::visible && !window.title().empty()) {
    const NSFont font = NSFont::systemFont(13, NSFontWeight::semibold);
    const CGFloat width = NSTextLayout::width(window.title(), font);
    NSTextLayout::drawLine(window.title(), font, NSColor::labelColor().cgColor(),
                           {bar.midX() - width / 2, bar.midY() - font.lineHeight() / 2 + font.descent()},
                           context);
  }
}

void paintAccessories(const NSWindow& window, cg::CGContext& context) {
  const NSRect frame = window.frame();
  // Leading accessories sit after the window buttons, trailing ones at the right edge.
  CGFloat leading = 78;
  // Trailing accessories are packed leftwards from the right edge, in list order.
  CGFloat trailing = frame.width();
  for (const auto& accessory : window.titlebarAccessoryViewControllers()) {
    const auto& view = accessory->view();
    NSSize size = view->frame().size;
    // A view with no size yet falls back to its fitting size.
    if (size.width <= 0 || size.height <= 0) size = view->fittingSize();
    // Centres the view vertically in the bar: a 20-point-high view in a 400-point frame sits at y
    // 372 + 4 = 376.
    const CGFloat y = frame.height() - kTitlebarHeight + (kTitlebarHeight - size.height) / 2;
    CGFloat x = leading;
    // A leading view takes x before the running edge advances; a trailing one moves its edge left
    // first, so in a 500-point frame a 60-point trailing view lands at x 440.
    if (accessory->layoutAttribute() == NSLayoutAttribute::trailing) {
      trailing -= size.width;
      x = trailing;
    } else if (accessory->layoutAttribute() == NSLayoutAttribute::leading) {
      leading += size.width;
    } else {
      // Accessories with any other layout attribute are neither placed nor drawn.
      continue;
    }
    // Painting assigns the accessory's frame and runs its layout, so rendering changes that view's
    // geometry.
    view->setFrame(NSRect(x, y, size.width, size.height));
    view->layoutSubtreeIfNeeded();
    WindowPainter::paint(*view, context);
  }
}

// The window in its own frame's coordinates: background, title bar, content.
void paintWindow(const NSWindow& window, cg::CGContext& context) {
  // Held for the whole paint so the background, title bar and content resolve dynamic colours in
  // the window's effective appearance.
  const AppearanceScope appearance(window.effectiveAppearance());
  const NSRect frame = window.frame();
  // A non-opaque window paints no background, leaving whatever is already under it.
  if (window.isOpaque()) {
    context.setFillColor(window.backgroundColor().cgColor());
    context.fill(NSRect(0, 0, frame.width(), frame.height()));
  }
  // The content rectangle is computed in the same coordinates as the frame, so its offset from the
  // frame origin places the content view inside the window.
  const NSRect content = window.contentRectForFrameRect(frame);
  if (window.hasStyle(NSWindowStyleMask::titled)) {
    paintTitlebar(window, context);
    paintAccessories(window, context);
  }
  if (const auto& view = window.contentView()) {
    context.saveGState();
    context.translateBy(content.minX() - frame.minX(), content.minY() - frame.minY());
    WindowPainter::paint(*view, context);
    context.restoreGState();
  }
}

// A visible window where it is on screen; the context is in global coordinates.
void paintOnScreen(const NSWindow& window, cg::CGContext& context) {
  // Hidden windows are skipped entirely.
  if (!window.isVisible()) return;
  context.saveGState();
  // Moves to the window's origin, since `paintWindow` draws in frame-local coordinates.
  context.translateBy(window.frame().minX(), window.frame().minY());
  paintWindow(window, context);
  context.restoreGState();
}

// The screens' backdrop and the menu bar along the top of each (the band above its visible frame).
void paintScreens(cg::CGContext& context) {
  // Each screen gets a flat backdrop over its whole frame.
  for (const NSScreen& screen : NSScreen::screens()) {
    context.setFillColor(cg::CGColor::genericRGB(0.42, 0.50, 0.60, 1));
    context.fill(screen.frame);
    // The menu bar is the gap between the screen's top and its visible frame's top: with a frame
    // top of 900 and a visible top of 875 it is 25 points; a visible frame that reaches the top
    // gets none.
    const CGFloat menuBar = screen.frame.maxY() - screen.visibleFrame.maxY();
    if (menuBar <= 0) continue;
    context.setFillColor(NSColor::windowBackgroundColor().cgColor());
    context.fill(
        NSRect(screen.frame.minX(), screen.visibleFrame.maxY(), screen.frame.width(), menuBar));
  }
}

// A failed render passes through as nullopt.
std::optional<std::vector<std::uint8_t>> png(const std::optional<cg::CGImage>& image) {
  if (!image) return std::nullopt;
  return image->pngData();
}

bool writeWhole(const std::optional<std::vector<std::uint8_t>>& png,
                const std::filesystem::path& path) {
  // Nothing is written when rendering or encoding failed; the caller gets false.
  if (!png) return false;
  try {
    const auto files = FileSystem::standard();
    // The parent directory is created owner-only (0700) and the file owner-read-write (0600).
    if (path.has_parent_path()) files->createDirectory(path.parent_path(), 0700);
    files->writeAtomically(
        path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), 0600);
  } catch (const std::exception& error) {
    // A picture for people is not worth failing the caller over; the log says what went wrong.
    Log::write("could not write " + path.string() + ": " + error.what());
    return false;
  }
  return true;
}

}  // namespace

// Each view paints in its parent's coordinates, shifted to its own frame origin; the save and
// restore pair keeps siblings from inheriting this view's transform and clip.
void WindowPainter::paint(NSView& view, cg::CGContext& context, bool parentFlipped) {
  // Hidden or fully transparent views are skipped together with their whole subtree.
  if (view.isHidden() || view.alphaValue() <= 0) return;
  const NSRect frame = view.frame();
  context.saveGState();
  context.translateBy(frame.minX(), frame.minY());
  // Flips only when this view's orientation differs from its parent's, because the context already
  // carries the parent's: a flipped view in an unflipped parent is mirrored about its own height
  // so its y runs downward.
  if (view.isFlipped() != parentFlipped) {
    context.translateBy(0, frame.height());
    context.scaleBy(1, -1);
  }
  // A view draws within its frame: one the layout gave less room than its content is cut there
  // and never paints over the views beside it.
  context.clip(view.bounds());
  paintLayer(view, context);
  view.draw(view.bounds(), context);
  // Children get this view's orientation as their parent's and paint in order, so later subviews
  // draw over earlier ones.
  for (const auto& child : view.subviews()) paint(*child, context, view.isFlipped());
  context.restoreGState();
}

std::optional<cg::CGImage> WindowPainter::render(const NSWindow& window, CGFloat scale) {
  const NSRect frame = window.frame();
  // Empty frames and zero, negative or NaN scales give no image; written as `!(scale > 0)`, the
  // test also catches NaN.
  if (frame.isEmpty() || !(scale > 0)) return std::nullopt;
  // Pixel sizes round up: a 100.5-point-wide frame gives 201 pixels at scale 2 and 151 at scale
  // 1.5.
  const auto width = static_cast<std::size_t>(std::ceil(frame.width() * scale));
  const auto height = static_cast<std::size_t>(std::ceil(frame.height() * scale));
  auto context = cg::CGBitmapContext::create(width, height);
  if (!context) return std::nullopt;
  // Scaling first lets everything after it draw in points.
  context->scaleBy(scale, scale);
  paintWindow(window, *context);
  return context->makeImage();
}

std::optional<cg::CGImage> WindowPainter::renderDesktop(
    NSRect area, const std::vector<std::shared_ptr<NSWindow>>& windows, CGFloat scale) {
  // The same guard as `render`: an empty area or a scale that is not positive gives no image.
  if (area.isEmpty() || !(scale > 0)) return std::nullopt;
  const auto width = static_cast<std::size_t>(std::ceil(area.width() * scale));
  const auto height = static_cast<std::size_t>(std::ceil(area.height() * scale));
  auto context = cg::CGBitmapContext::create(width, height);
  if (!context) return std::nullopt;
  context->scaleBy(scale, scale);
  // Shifts global coordinates so the area's bottom-left corner lands at the bitmap's origin;
  // anything outside the area falls off the bitmap.
  context->translateBy(-area.minX(), -area.minY());
  paintScreens(*context);
  // Status item windows paint before the given windows, so the given ones cover them where they
  // overlap.
  for (const auto& item : NSStatusBar::system().statusItems()) {
    if (const auto window = item->button()->window()) paintOnScreen(*window, *context);
  }
  // Null entries are skipped, and later windows in the list paint over earlier ones.
  for (const auto& window : windows) {
    if (window) paintOnScreen(*window, *context);
  }
  return context->makeImage();
}

std::optional<std::vector<std::uint8_t>> WindowPainter::pngData(const NSWindow& window,
                                                                CGFloat scale) {
  // Render, then encode; a failure in either gives nullopt.
  return png(render(window, scale));
}

bool WindowPainter::writePNG(const NSWindow& window, const std::filesystem::path& path,
                             CGFloat scale) {
  return writeWhole(pngData(window, scale), path);
}

bool WindowPainter::writeDesktopPNG(NSRect area,
                                    const std::vector<std::shared_ptr<NSWindow>>& windows,
                                    const std::filesystem::path& path, CGFloat scale) {
  // The desktop picture goes through the same encode-and-write path as a single window.
  return writeWhole(png(renderDesktop(area, windows, scale)), path);
}

}  // namespace quorvane::appkit
