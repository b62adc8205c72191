/*
 * Measures text and reads font metrics by running the shared Cairo font selection and layout on a
 * throwaway 1×1 surface, so the widths match what the bitmap context draws. Every call builds its
 * own scratch surface and nothing is cached.
 */
#include "Platform/CoreGraphics/CTLine.hpp"

#include <cairo.h>

#include <cmath>

#include "Platform/CoreGraphics/CairoHandles.hpp"

namespace quorvane::cg {
namespace {

CGFloat measure(const std::string& text, const CTFont& font) {
  // A 1×1 scratch surface: only the font's metrics are wanted.
  CairoSurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoHandle cr(cairo_create(surface.get()));
  selectFont(cr.get(), font);
  // With draw false, only the advance is computed and nothing is painted.
  return layOutText(cr.get(), font, text, false);
}

cairo_font_extents_t fontExtents(const CTFont& font) {
  CairoSurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoHandle cr(cairo_create(surface.get()));
  selectFont(cr.get(), font);
  cairo_font_extents_t extents;
  cairo_font_extents(cr.get(), &extents);
  return extents;
}

}  // namespace

CGFloat CTFont::ascent() const { return fontExtents(*this).ascent; }

CGFloat CTFont::descent() const { return fontExtents(*this).descent; }

// Each call fetches the extents twice. For example, ascent 9.7 and descent 2.4 sum to 12.1, which
// rounds up to 13.
CGFloat CTFont::lineHeight() const { return std::ceil(ascent() + descent()); }

CTLine::CTLine(std::string text, CTFont font, CGColor color)
    : text_(std::move(text)), font_(font), color_(color), width_(measure(text_, font_)) {}

}  // namespace quorvane::cg
