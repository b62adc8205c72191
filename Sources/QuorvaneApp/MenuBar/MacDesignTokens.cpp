/*
 * Defines the four panel colours as dynamic colours, each holding a dark and a light value and
 * choosing between them by the appearance it is drawn under.
 */
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"

#include <array>

namespace quorvane {
namespace {

using appkit::NSAppearance;
using appkit::NSColor;

NSColor appearanceDependent(NSColor dark, NSColor light) {
  return NSColor::dynamic([dark, light](const NSAppearance& appearance) {
    // Built once and shared by every resolver; the two entries are the only families bestMatch can
    // pick from.
    static const std::array<appkit::NSAppearanceName, 2> families = {
        appkit::NSAppearanceNameDarkAqua, appkit::NSAppearanceNameAqua};
    return appearance.bestMatch(families) == appkit::NSAppearanceNameDarkAqua ? dark : light;
  });
}

}  // namespace

NSColor MacDesignTokens::background() {
  return appearanceDependent(NSColor::calibratedWhite(0.08, 1),
                             NSColor::calibratedRGB(0.98, 0.96, 0.91, 1));
}

// The light card is white at 72% opacity, so the background beneath shows through; the dark card
// is opaque.
NSColor MacDesignTokens::card() {
  return appearanceDependent(NSColor::calibratedWhite(0.13, 1),
                             NSColor::white().withAlphaComponent(0.72));
}

NSColor MacDesignTokens::ink() {
  return appearanceDependent(NSColor::calibratedWhite(0.94, 1), NSColor::calibratedWhite(0.10, 1));
}

NSColor MacDesignTokens::mutedInk() {
  return appearanceDependent(NSColor::calibratedWhite(0.70, 1), NSColor::calibratedWhite(0.38, 1));
}

}  // namespace quorvane
