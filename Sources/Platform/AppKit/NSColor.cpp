#include "Platform/AppKit/NSColor.hpp"

namespace quorvane::appkit {

NSColor NSColor::calibratedWhite(double white, double alpha) {
  return NSColor(cg::CGColor::genericGray(white, alpha));
}

NSColor NSColor::calibratedRGB(double red, double green, double blue, double alpha) {
  return NSColor(cg::CGColor::genericRGB(red, green, blue, alpha));
}

NSColor NSColor::white() { return calibratedWhite(1, 1); }

NSColor NSColor::black() { return calibratedWhite(0, 1); }

NSColor NSColor::dynamic(Provider provider) {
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
  return dynamic([base = *this, alpha](const NSAppearance& appearance) {
    return base.resolved(appearance).withAlphaComponent(alpha);
  });
}

NSColor NSColor::resolved(const NSAppearance& appearance) const {
  if (!provider_) return *this;
  return (*provider_)(appearance).resolved(appearance);
}

cg::CGColor NSColor::cgColor() const { return resolved(NSAppearance::current()).fixed_; }

bool NSColor::operator==(const NSColor& other) const {
  if (provider_ || other.provider_) return provider_ == other.provider_;
  return fixed_ == other.fixed_;
}

}  // namespace quorvane::appkit
