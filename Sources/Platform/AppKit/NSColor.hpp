// A colour as views use it: either a fixed colour (calibrated white or RGB, or a system colour) or
// a dynamic colour whose provider picks a fixed colour for the appearance it is drawn in. Resolving
// turns any colour into a fixed one; `cgColor` resolves against the current appearance. A value; a
// dynamic colour shares its provider between copies.
#pragma once

#include <functional>
#include <memory>

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/CoreGraphics/CGColor.hpp"

namespace quorvane::appkit {

class NSColor {
 public:
  using Provider = std::function<NSColor(const NSAppearance&)>;

  static NSColor calibratedWhite(double white, double alpha);
  static NSColor calibratedRGB(double red, double green, double blue, double alpha);
  static NSColor white();
  static NSColor black();
  // A colour with no name whose value follows the appearance it is drawn in.
  static NSColor dynamic(Provider provider);

  NSColor withAlphaComponent(double alpha) const;
  bool isDynamic() const { return provider_ != nullptr; }
  // The fixed colour this colour takes in the appearance.
  NSColor resolved(const NSAppearance& appearance) const;
  // Resolved against NSAppearance::current().
  cg::CGColor cgColor() const;

  // Fixed colours compare by value; dynamic colours by provider identity.
  bool operator==(const NSColor& other) const;

 private:
  explicit NSColor(cg::CGColor fixed) : fixed_(fixed) {}

  cg::CGColor fixed_;
  std::shared_ptr<const Provider> provider_;
};

}  // namespace quorvane::appkit
