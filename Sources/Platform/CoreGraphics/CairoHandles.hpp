// Owners of Cairo objects, for the CoreGraphics backend's .cpp files only (this header includes
// Cairo).
#pragma once

#include <cairo.h>

#include "Platform/CoreGraphics/CTLine.hpp"

#include <memory>
#include <type_traits>

namespace quorvane::cg {

struct CairoSurfaceDelete {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
struct CairoDelete {
  void operator()(cairo_t* c) const noexcept { cairo_destroy(c); }
};

using CairoSurfaceHandle = std::unique_ptr<cairo_surface_t, CairoSurfaceDelete>;
using CairoHandle = std::unique_ptr<cairo_t, CairoDelete>;

// Selects the face and size that stand for the font, so measuring and drawing a line agree.
inline void selectFont(cairo_t* cr, const CTFont& font) {
  cairo_select_font_face(
      cr, kMonospacedFontFamily, CAIRO_FONT_SLANT_NORMAL,
      font.weight == CTFontWeight::bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.size);
}

}  // namespace quorvane::cg
