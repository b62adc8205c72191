// Owners of Cairo objects, for the CoreGraphics backend's .cpp files only (this header includes
// Cairo).
#pragma once

#include <cairo.h>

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

}  // namespace quorvane::cg
