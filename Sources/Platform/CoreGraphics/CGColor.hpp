// A colour as Core Graphics carries it: four components in a named colour space. Cairo does no
// colour management, so every space is painted as the same RGB numbers; the space is kept so
// callers can tell a grey from an RGB colour. A plain value.
#pragma once

#include "Platform/CoreGraphics/CGGeometry.hpp"

namespace quorvane::cg {

enum class CGColorSpace { genericRGB, genericGray, deviceRGB };

struct CGColor {
  CGFloat red = 0;
  CGFloat green = 0;
  CGFloat blue = 0;
  CGFloat alpha = 1;
  CGColorSpace space = CGColorSpace::genericRGB;

  static constexpr CGColor genericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return {r, g, b, a, CGColorSpace::genericRGB};
  }
  static constexpr CGColor genericGray(CGFloat white, CGFloat a) {
    return {white, white, white, a, CGColorSpace::genericGray};
  }
  static constexpr CGColor black() { return genericGray(0, 1); }

  bool operator==(const CGColor&) const = default;
};

}  // namespace quorvane::cg
