#include "Platform/CoreGraphics/CTLine.hpp"

#include <cairo.h>

#include "Platform/CoreGraphics/CairoHandles.hpp"

namespace quorvane::cg {
namespace {

CGFloat measure(const std::string& text, const CTFont& font) {
  // A 1×1 scratch surface: only the font's metrics are wanted.
  CairoSurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoHandle cr(cairo_create(surface.get()));
  selectFont(cr.get(), font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr.get(), text.c_str(), &extents);
  return extents.x_advance;
}

}  // namespace

CTLine::CTLine(std::string text, CTFont font, CGColor color)
    : text_(std::move(text)), font_(font), color_(color), width_(measure(text_, font_)) {}

}  // namespace quorvane::cg
