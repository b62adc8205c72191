/*
 * Checks a bitmap drawing context end to end by filling shapes through the current transform and
 * clip, then reading pixels back from the image it makes. Drawing coordinates start at the bottom
 * left, while image rows are counted from the top. The tests also cover which sizes and requests
 * leave no context or no image, how saved states nest, how monospaced text width adds up, and
 * whether a made image survives a round trip through PNG data.
 */
#include "Platform/CoreGraphics/CGBitmapContext.hpp"

#include <gtest/gtest.h>

namespace quorvane::cg {
namespace {

const CGColor kRed = CGColor::genericRGB(1, 0, 0, 1);

TEST(CGBitmapContext, OriginIsBottomLeftAndScaleApplies) {
  auto ctx = CGBitmapContext::create(20, 10);
  ASSERT_TRUE(ctx);
  ctx->scaleBy(2, 2);
  ctx->setFillColor(kRed);
  // With the scale of 2 the rectangle covers pixel columns 0–9 and pixel rows 0–3 from the bottom;
  // in the 10-row image, counted from the top, those are rows 6 to 9.
  ctx->fill(CGRect(0, 0, 5, 2));  // bottom-left 10 × 4 pixels
  const CGImage image = *ctx->makeImage();
  EXPECT_EQ(image.pixel(0, 9), (RGBA8{255, 0, 0, 255}));
  EXPECT_EQ(image.pixel(9, 6), (RGBA8{255, 0, 0, 255}));
  // Column 10 lies just right of the fill and row 5 just above it, so both stay transparent.
  EXPECT_EQ(image.pixel(10, 9).alpha, 0);
  EXPECT_EQ(image.pixel(0, 5).alpha, 0);
}

TEST(CGBitmapContext, RefusesSidesItCannotHold) {
  // A zero width and a height of 40000 both yield no context, and so does a forced creation
  // failure.
  EXPECT_FALSE(CGBitmapContext::create(0, 10));
  EXPECT_FALSE(CGBitmapContext::create(10, 40000));
  CGFaultInjection inject({.failContextCreation = true});
  EXPECT_FALSE(CGBitmapContext::create(10, 10));
}

TEST(CGBitmapContext, ClipAndSavedStatesNest) {
  auto ctx = CGBitmapContext::create(10, 10);
  ctx->setFillColor(kRed);
  ctx->setLineWidth(3);
  ctx->saveGState();
  ctx->clip(CGRect(0, 0, 5, 10));
  ctx->setLineWidth(7);
  // This fill happens under the clip, so only the five left columns are painted; the restore that
  // follows drops both the clip and the width of 7.
  ctx->fill(CGRect(0, 0, 10, 10));
  ctx->restoreGState();
  EXPECT_EQ(ctx->state().lineWidth, 3);
  ctx->restoreGState();  // unmatched: ignored
  const CGImage image = *ctx->makeImage();
  EXPECT_EQ(image.pixel(2, 5).alpha, 255);
  EXPECT_EQ(image.pixel(7, 5).alpha, 0);
}

TEST(CGBitmapContext, InvalidRequestThatStopsDrawingYieldsNoImage) {
  const struct {
    const char* name;
    void (*request)(CGContext&);
  } cases[] = {
      {"dash of zero lengths",
       [](CGContext& ctx) {
         ctx.setLineDash(0, {0, 0});
         ctx.strokeEllipse(CGRect(1, 1, 8, 8));
       }},
      {"singular scale", [](CGContext& ctx) { ctx.scaleBy(0, 1); }},
      {"line that is not UTF-8",
       [](CGContext& ctx) {
         ctx.draw(CTLine("a\xff", CTFont::monospacedSystemFont(7, CTFontWeight::regular), kRed));
       }},
  };
  // Each request leaves the context in a state where even the later full fill gives makeImage
  // nothing to return.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = CGBitmapContext::create(10, 10);
    c.request(*ctx);
    ctx->setFillColor(kRed);
    ctx->fill(CGRect(0, 0, 10, 10));
    EXPECT_FALSE(ctx->makeImage());
  }
}

TEST(CGBitmapContext, OversizedCornerRadiusIsClampedNotRefused) {
  CGPath path;
  path.addRoundedRect(CGRect(0, 0, 4, 10), 50, 50);
  // A radius of 50 on a rectangle 4 wide comes back as 2, half that width.
  EXPECT_EQ(path.elements().at(0).cornerWidth, 2);
  auto ctx = CGBitmapContext::create(10, 10);
  ctx->addPath(path);
  ctx->fillPath();
  EXPECT_EQ(ctx->makeImage()->pixel(2, 5).alpha, 255);
}

TEST(CTLine, MonospacedWidthGrowsPerCharacter) {
  const CTLine one("a", CTFont::monospacedSystemFont(7, CTFontWeight::regular), kRed);
  const CTLine six("ringDot", CTFont::monospacedSystemFont(7, CTFontWeight::regular), kRed);
  ASSERT_GT(one.typographicWidth(), 2);
  // In a monospaced font a seven-character line must measure seven times a one-character line.
  EXPECT_NEAR(six.typographicWidth(), 7 * one.typographicWidth(), 1e-6);
}

TEST(CGImage, PNGRoundTrip) {
  auto ctx = CGBitmapContext::create(3, 2);
  ctx->setFillColor(CGColor::genericRGB(0, 0, 1, 0.5));
  ctx->fill(CGRect(0, 0, 1, 1));
  const auto png = ctx->makeImage()->pngData();
  ASSERT_TRUE(png);
  const auto back = CGImage::fromPNGData(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 3u);
  // The filled unit square is the bottom-left pixel, row 1 of 2 counted from the top; blue reads
  // back at full strength beside an alpha of about 128.
  EXPECT_NEAR(back->pixel(0, 1).blue, 255, 1);
  EXPECT_NEAR(back->pixel(0, 1).alpha, 128, 1);
  // Three bytes are not PNG data and yield no image.
  EXPECT_FALSE(CGImage::fromPNGData({1, 2, 3}));
}

}  // namespace
}  // namespace quorvane::cg

namespace quorvane::cg {
namespace {

TEST(CGBitmapContext, ShapeCallsPaintOnlyTheirShapeAndClearThePendingPath) {
  auto ctx = CGBitmapContext::create(10, 10);
  ctx->setFillColor(kRed);
  ctx->addRect(CGRect(0, 0, 5, 10));  // pending, never painted
  ctx->fill(CGRect(5, 0, 5, 10));
  ctx->fillPath();  // the pending rectangle is gone
  const CGImage image = *ctx->makeImage();
  // Pixel (2,5) lies in the pending rectangle and (7,5) in the one filled directly.
  EXPECT_EQ(image.pixel(2, 5).alpha, 0);
  EXPECT_EQ(image.pixel(7, 5).alpha, 255);
}

}  // namespace
}  // namespace quorvane::cg
