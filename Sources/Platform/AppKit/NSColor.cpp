/*
 * Builds fixed colours from grey or RGB components, and system colours as dynamic colours that
 * pick a light or dark variant by the appearance's best match. A dynamic colour resolves through
 * its provider, again and again, until a fixed colour results; cgColor resolves against the
 * current appearance at the time of the call, so one colour value can give different components in
 * different appearances.
 */
#include "Platform/AppKit/NSColor.hpp"

#include <algorithm>

namespace quorvane::appkit {

NSColor NSColor::calibratedWhite(double white, double alpha) {
  return NSColor(cg::CGColor::genericGray(white, alpha));
}

NSColor NSColor::calibratedRGB(double red, double green, double blue, double alpha) {
  return NSColor(cg::CGColor::genericRGB(red, green, blue, alpha));
}

NSColor NSColor::white() { return calibratedWhite(1, 1); }

NSColor NSColor::black() { return calibratedWhite(0, 1); }

NSColor NSColor::clear() { return calibratedWhite(0, 0); }

namespace {

bool isDark(const NSAppearance& appearance) {
  // Only Aqua and Dark Aqua are offered, so any appearance whose best match is not Dark Aqua gets
  // the light variant.
  const NSAppearanceName names[] = {NSAppearanceNameAqua, NSAppearanceNameDarkAqua};
  return appearance.bestMatch(names) == NSAppearanceNameDarkAqua;
}

NSColor lightOrDark(NSColor light, NSColor dark) {
  // Each call makes a new provider, so two separate calls to labelColor() compare unequal under
  // operator==.
  return NSColor::dynamic([light, dark](const NSAppearance& appearance) {
    return isDark(appearance) ? dark : light;
  });
}

NSColor rgb255(int r, int g, int b) {
  // Components are scaled from 0...255 to 0...1: 122 becomes about 0.478.
  return NSColor::calibratedRGB(r / 255.0, g / 255.0, b / 255.0, 1);
}

}  // namespace

NSColor NSColor::labelColor() {
  return lightOrDark(calibratedWhite(0, 0.85), calibratedWhite(1, 0.85));
}

NSColor NSColor::secondaryLabelColor() {
  return lightOrDark(calibratedWhite(0, 0.5), calibratedWhite(1, 0.55));
}

NSColor NSColor::tertiaryLabelColor() {
  return lightOrDark(calibratedWhite(0, 0.26), calibratedWhite(1, 0.25));
}

NSColor NSColor::separatorColor() {
  return lightOrDark(calibratedWhite(0, 0.1), calibratedWhite(1, 0.1));
}

NSColor NSColor::controlBackgroundColor() {
  return lightOrDark(calibratedWhite(1, 1), calibratedWhite(0.12, 1));
}

NSColor NSColor::windowBackgroundColor() {
  return lightOrDark(calibratedWhite(0.93, 1), calibratedWhite(0.2, 1));
}

NSColor NSColor::controlAccentColor() { return lightOrDark(rgb255(0, 122, 255), rgb255(10, 132, 255)); }

NSColor NSColor::systemRed() { return lightOrDark(rgb255(255, 59, 48), rgb255(255, 69, 58)); }

NSColor NSColor::systemOrange() { return lightOrDark(rgb255(255, 149, 0), rgb255(255, 159, 10)); }

NSColor NSColor::systemGreen() { return lightOrDark(rgb255(40, 205, 65), rgb255(50, 215, 75)); }

NSColor NSColor::systemBlue() { return lightOrDark(rgb255(0, 122, 255), rgb255(10, 132, 255)); }

std::optional<NSColor> NSColor::blended(double fraction, const NSColor& other) const {
  // Out-of-range fractions clamp: 1.5 acts as 1 and yields other's components. Both colours are
  // resolved now, so the result is fixed, not dynamic.
  const double f = std::clamp(fraction, 0.0, 1.0);
  const cg::CGColor a = cgColor();
  const cg::CGColor b = other.cgColor();
  const auto mix = [f](double x, double y) { return x + (y - x) * f; };
  return calibratedRGB(mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue),
                       mix(a.alpha, b.alpha));
}

NSColor NSColor::dynamic(Provider provider) {
  // The fixed part stays a default colour; resolving always goes through the provider instead.
  NSColor color(cg::CGColor{});
  color.provider_ = std::make_shared<const Provider>(std::move(provider));
  return color;
}

NSColor NSColor::withAlphaComponent(double alpha) const {
  if (!provider_) {
    cg::CGColor copy = fixed_;
    copy.alpha = alpha;
    return NSColor(copy);
  }
  // A dynamic colour gets a new provider that resolves the copied base and then sets the alpha, so
  // the alpha follows each appearance's variant.
  return dynamic([base = *this, alpha](const NSAppearance& appearance) {
    return base.resolved(appearance).withAlphaComponent(alpha);
  });
}

NSColor NSColor::resolved(const NSAppearance& appearance) const {
  if (!provider_) return *this;
  // The provider's result is resolved again, so a provider may itself return a dynamic colour.
  return (*provider_)(appearance).resolved(appearance);
}

cg::CGColor NSColor::cgColor() const { return resolved(NSAppearance::current()).fixed_; }

bool NSColor::operator==(const NSColor& other) const {
  // If either side is dynamic, they are equal only when they share one provider object; copies of
  // one dynamic colour are equal, and a fixed colour never equals a dynamic one.
  if (provider_ || other.provider_) return provider_ == other.provider_;
  return fixed_ == other.fixed_;
}

}  // namespace quorvane::appkit
