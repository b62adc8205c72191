#include "Platform/AppKit/NSVisualEffectView.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSWindow.hpp"

namespace quorvane::appkit {

void NSVisualEffectView::draw(NSRect, cg::CGContext& context) {
  // The blur cannot be shown; a translucent fill of the material's family stands for it.
  const auto w = window();
  const NSAppearance appearance = w ? w->effectiveAppearance() : NSAppearance::current();
  const NSAppearanceName names[] = {NSAppearanceNameAqua, NSAppearanceNameDarkAqua};
  const bool dark = material_ == NSVisualEffectMaterial::hudWindow ||
                    appearance.bestMatch(names) == NSAppearanceNameDarkAqua;
  context.setFillColor(dark ? cg::CGColor::genericGray(0.12, 0.85)
                            : cg::CGColor::genericGray(0.96, 0.85));
  const NSRect box = bounds();
  const NSEdgeInsets caps = maskImage_ ? maskImage_->capInsets() : NSEdgeInsets{};
  // A stretchable rounded mask: its cap insets are the corner radius.
  const CGFloat radius = std::min(caps.left, caps.top);
  cg::CGPath path;
  path.addRoundedRect(box, radius, radius);
  context.addPath(path);
  context.fillPath();
}

void NSVisualEffectView::describe(DumpLine& line) const {
  line.add("material=" + std::to_string(static_cast<int>(material_)));
  if (maskImage_) line.labelled("mask", maskImage_->describe());
}

}  // namespace quorvane::appkit
