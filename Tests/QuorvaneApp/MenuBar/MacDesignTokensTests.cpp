/*
 * Checks the menu-bar colour tokens. Each read of a token must give a fresh dynamic colour. Under
 * either dark appearance that colour resolves to the token's dark value, and under plain Aqua or
 * an unrecognised custom appearance it resolves to the light value. A value fixed while one
 * appearance is current must keep that appearance's value after the current appearance changes.
 */
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using appkit::NSAppearance;
using appkit::NSColor;
using cg::CGColor;

TEST(MacDesignTokens, DarkValuesOnlyInDarkAqua) {
  const NSAppearance dark = *NSAppearance::named(appkit::NSAppearanceNameDarkAqua);
  const NSAppearance vibrantDark = *NSAppearance::named(appkit::NSAppearanceNameVibrantDark);
  const NSAppearance light = *NSAppearance::named(appkit::NSAppearanceNameAqua);
  // A custom appearance outside the dark set is expected to fall back to the light values, just
  // like Aqua.
  const NSAppearance neither = NSAppearance::custom("Custom");
  const struct {
    const char* name;
    NSColor (*token)();
    NSColor darkValue;
    NSColor lightValue;
  } tokens[] = {
      {"background", MacDesignTokens::background, NSColor::calibratedWhite(0.08, 1),
       NSColor::calibratedRGB(0.98, 0.96, 0.91, 1)},
      {"card", MacDesignTokens::card, NSColor::calibratedWhite(0.13, 1),
       NSColor::white().withAlphaComponent(0.72)},
      {"ink", MacDesignTokens::ink, NSColor::calibratedWhite(0.94, 1),
       NSColor::calibratedWhite(0.10, 1)},
      {"mutedInk", MacDesignTokens::mutedInk, NSColor::calibratedWhite(0.70, 1),
       NSColor::calibratedWhite(0.38, 1)},
  };
  for (const auto& t : tokens) {
    SCOPED_TRACE(t.name);
    const NSColor color = t.token();
    EXPECT_TRUE(color.isDynamic());
    EXPECT_EQ(color.resolved(dark), t.darkValue);
    EXPECT_EQ(color.resolved(vibrantDark), t.darkValue);
    EXPECT_EQ(color.resolved(light), t.lightValue);
    EXPECT_EQ(color.resolved(neither), t.lightValue);
    // Two reads must compare unequal, so each call has to build a new colour rather than hand back
    // one shared instance.
    EXPECT_NE(t.token(), color);  // every read is a new colour
  }
}

TEST(MacDesignTokens, FixedValueTakenAtBuildTimeKeepsItsAppearance) {
  NSAppearance::setCurrent(*NSAppearance::named(appkit::NSAppearanceNameDarkAqua));
  const NSColor ink = MacDesignTokens::ink();
  const CGColor layerBackground = MacDesignTokens::card().cgColor();
  NSAppearance::setCurrent(*NSAppearance::named(appkit::NSAppearanceNameAqua));
  // The card's CGColor was fixed while DarkAqua was current, so it keeps the dark 0.13 grey. The
  // ink stayed a dynamic NSColor, so converting it after the switch gives the light 0.10 grey.
  EXPECT_EQ(layerBackground, CGColor::genericGray(0.13, 1));
  EXPECT_EQ(ink.cgColor(), CGColor::genericGray(0.10, 1));
}

}  // namespace
}  // namespace quorvane
