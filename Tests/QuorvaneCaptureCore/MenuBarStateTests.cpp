#include "QuorvaneCaptureCore/MenuBarState.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(CaptureShape, MapsEveryShapeToItsRawValueNameAndGlyph) {
  struct Case { CaptureShape shape; int raw; const char* name; Glyph glyph; bool capture; };
  const Case cases[] = {
      {CaptureShape::signedOut, 0, "signedOut", Glyph::ringDotted, false},
      {CaptureShape::idle, 1, "idle", Glyph::waveform, false},
      {CaptureShape::armed, 2, "armed", Glyph::ringDot, false},
      {CaptureShape::paused, 3, "paused", Glyph::pauseBars, false},
      {CaptureShape::listeningLocally, 4, "listeningLocally", Glyph::halfFilled, true},
      {CaptureShape::recording, 5, "recording", Glyph::filled, true},
      {CaptureShape::permissionMissing, 6, "permissionMissing", Glyph::triangleBang, false},
      {CaptureShape::policyDisabled, 7, "policyDisabled", Glyph::ringBar, false},
      {CaptureShape::killed, 8, "killed", Glyph::cross, false},
  };
  ASSERT_EQ(std::size(cases), kAllCaptureShapes.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kAllCaptureShapes[i], c.shape);
    EXPECT_EQ(rawValue(c.shape), c.raw);
    EXPECT_EQ(captureShapeFromRaw(c.raw), c.shape);
    EXPECT_EQ(caseName(c.shape), c.name);
    EXPECT_EQ(glyph(c.shape), c.glyph);
    EXPECT_EQ(looksLikeCapture(c.shape), c.capture);
  }
  EXPECT_LT(CaptureShape::recording, CaptureShape::permissionMissing);
  EXPECT_EQ(captureShapeFromRaw(-1), std::nullopt);
  EXPECT_EQ(captureShapeFromRaw(9), std::nullopt);
}

TEST(Glyph, RawValuesAreTheCaseNamesInListingOrderAndParseExactly) {
  const char* names[] = {"waveform", "ringDot",      "halfFilled", "filled",   "ringDotted",
                         "triangleBang", "ringBar", "cross",      "pauseBars"};
  ASSERT_EQ(std::size(names), kAllGlyphs.size());
  for (std::size_t i = 0; i < kAllGlyphs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(rawValue(kAllGlyphs[i]), names[i]);
    EXPECT_EQ(glyphFromRaw(names[i]), kAllGlyphs[i]);
  }
  for (const std::string bad : {"Waveform", "", "ringdot", "cross ", "pause_bars"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(glyphFromRaw(bad), std::nullopt);
  }
}

TEST(CaptureBadge, MapsEveryBadgeToItsRawValueAndName) {
  const char* names[] = {"deviceChanged", "uploading",    "uploadFailing",
                         "dictating",     "farEndSilent", "authExpiredWithSpool"};
  ASSERT_EQ(std::size(names), kAllCaptureBadges.size());
  for (int raw = 0; raw < 6; ++raw) {
    SCOPED_TRACE(names[raw]);
    const CaptureBadge badge = kAllCaptureBadges[static_cast<std::size_t>(raw)];
    EXPECT_EQ(rawValue(badge), raw);
    EXPECT_EQ(captureBadgeFromRaw(raw), badge);
    EXPECT_EQ(caseName(badge), names[raw]);
  }
  EXPECT_EQ(captureBadgeFromRaw(-1), std::nullopt);
  EXPECT_EQ(captureBadgeFromRaw(6), std::nullopt);
}

}  // namespace
}  // namespace quorvane
