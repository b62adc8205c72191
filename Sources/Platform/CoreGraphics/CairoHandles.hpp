// Owners of Cairo objects, for the CoreGraphics backend's .cpp files only (this header includes
// Cairo).
#pragma once

#include <cairo.h>

#include "Platform/CoreGraphics/CTLine.hpp"

#include <memory>
#include <string>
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
void selectFont(cairo_t* cr, const CTFont& font);
// Lays the text out from the current point in the selected font, drawing it when `draw` is set, and
// returns its advance. Digits of a monospaced-digit font each take the widest digit's advance.
CGFloat layOutText(cairo_t* cr, const CTFont& font, const std::string& text, bool draw);

}  // namespace quorvane::cg
