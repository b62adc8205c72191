/*
 * Gives googletest printers for points and rectangles, writing each through the AppKit dump's
 * number and rectangle formatting.
 */
#include "Support/GeometryPrinting.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::cg {

void PrintTo(const CGRect& rect, std::ostream* out) { *out << appkit::formatRect(rect); }

void PrintTo(const CGPoint& point, std::ostream* out) {
  *out << "(" << appkit::formatNumber(point.x) << ", " << appkit::formatNumber(point.y) << ")";
}

}  // namespace quorvane::cg
