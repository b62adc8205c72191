// A colour as views use it: either a fixed colour (calibrated white or RGB, or a system colour) or
// a dynamic colour whose provider picks a fixed colour for the appearance it is drawn in. Resolving
// turns any colour into a fixed one; `cgColor` resolves against the current appearance. A value; a
// dynamic colour shares its provider between copies.
#pragma once

#include <functional>
#include <memory>
#include <optional>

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
  static NSColor clear();
  static NSColor labelColor();
  static NSColor secondaryLabelColor();
  static NSColor tertiaryLabelColor();
  static NSColor separatorColor();
  static NSColor controlBackgroundColor();
  static NSColor windowBackgroundColor();
  static NSColor controlAccentColor();
  static NSColor systemRed();
  static NSColor systemOrange();
  static NSColor systemGreen();
  static NSColor systemBlue();
  // A fixed colour with the Core Graphics colour's components.
  static NSColor fromCGColor(const cg::CGColor& color) { return NSColor(color); }
  // A colour with no name whose value follows the appearance it is drawn in.
  static NSColor dynamic(Provider provider);

  NSColor withAlphaComponent(double alpha) const;
  // This colour mixed with `fraction` (0...1, clamped) of `other`, component by component and
  // alpha too, resolved against the current appearance. Never nullopt here; the optional keeps the
  // platform's shape, where a colour without RGB components cannot be blended.
  std::optional<NSColor> blended(double fraction, const NSColor& other) const;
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
