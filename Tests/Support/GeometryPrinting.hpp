// Readable points and rectangles in test failures ("(x, y, w, h)"). Include it wherever geometry
// is compared, so every test prints it the same way.
#pragma once

#include <ostream>

#include "Platform/CoreGraphics/CGGeometry.hpp"

namespace quorvane::cg {

void PrintTo(const CGRect& rect, std::ostream* out);
void PrintTo(const CGPoint& point, std::ostream* out);

}  // namespace quorvane::cg
