// Paints a window or panel of the headless toolkit into a bitmap, for people to look at: the
// window's background (none when it is not opaque), its title bar with the title and accessory
// views for a titled window without full-size content, then every visible view back to front at
// its frame: layer fill, border and corner radius, the view's own drawing (labels and buttons by
// Core Text with the system fonts, images, boxes, custom views' draw overrides), subviews. Colours
// resolve against the window's effective appearance. The bitmap is the window's frame size times
// the scale, in pixels. A picture of the desktop paints an area of the screens as a person sees it:
// a plain backdrop, each screen's menu bar with the status items on it, then the given windows
// where they are on screen. Main thread only; throws nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/CoreGraphics/CGImage.hpp"

namespace quorvane::appkit {

class WindowPainter {
 public:
  // nullopt when the bitmap cannot be made (an empty frame, a failing context).
  static std::optional<cg::CGImage> render(const NSWindow& window, CGFloat scale);
  static std::optional<std::vector<std::uint8_t>> pngData(const NSWindow& window, CGFloat scale);
  // Writes the PNG whole and atomically (0600), creating the folder; false on any failure.
  static bool writePNG(const NSWindow& window, const std::filesystem::path& path, CGFloat scale);
  // `area` is in global screen coordinates; `windows` are painted back to front, the hidden ones
  // left out.
  static std::optional<cg::CGImage> renderDesktop(
      NSRect area, const std::vector<std::shared_ptr<NSWindow>>& windows, CGFloat scale);
  static bool writeDesktopPNG(NSRect area, const std::vector<std::shared_ptr<NSWindow>>& windows,
                              const std::filesystem::path& path, CGFloat scale);
  // Paints the view's subtree; the context's origin is the view's superview's (or the window
  // content's) origin.
  static void paint(NSView& view, cg::CGContext& context, bool parentFlipped = false);
};

}  // namespace quorvane::appkit
