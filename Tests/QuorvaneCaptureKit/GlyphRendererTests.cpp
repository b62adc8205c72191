/*
 * Tests GlyphRenderer in two ways: by recording its drawing into a RecordingContext and checking
 * geometry, line widths and dashes against fractions of the glyph side, and by painting into
 * bitmaps and sampling pixels. record() feeds the geometric checks, and expectSameFigureScaled
 * pairs two recordings operation by operation and element by element. The contact-sheet tests
 * write a PNG into the artifacts directory, decode it and sample its bands. They also inject Core
 * Graphics faults to check that each failure throws its RenderError kind and leaves no file
 * behind.
 */
#include "QuorvaneCaptureKit/GlyphRenderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "Support/RecordingContext.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using cg::CGColor;
using cg::CGFloat;
using cg::CGRect;
using test::RecordedOperation;
using test::RecordingContext;
using Kind = RecordedOperation::Kind;

// The square sits at the origin, so every recorded coordinate is a plain multiple of side, which
// lets the tests below state positions as fractions times side.
std::vector<RecordedOperation> record(Glyph glyph, CGFloat side) {
  RecordingContext ctx;
  GlyphRenderer::draw(glyph, CGRect(0, 0, side, side), ctx, GlyphRenderer::recording());
  return ctx.operations();
}

// Recorded values are products of fractions, so exact equality would fail on floating-point
// rounding; 1e-9 absorbs that.
void expectNear(CGFloat actual, CGFloat expected) { EXPECT_NEAR(actual, expected, 1e-9); }

// Checks position as well as size; with k = 1 it is just approximate rectangle equality, as later
// tests use it.
void expectScaled(const cg::CGRect& small, const cg::CGRect& large, CGFloat k) {
  expectNear(large.minX(), small.minX() * k);
  expectNear(large.minY(), small.minY() * k);
  expectNear(large.width(), small.width() * k);
  expectNear(large.height(), small.height() * k);
}

// Every element, line width and dash length of the larger drawing is the smaller one times k.
void expectSameFigureScaled(const std::vector<RecordedOperation>& small,
                            const std::vector<RecordedOperation>& large, CGFloat k) {
  // A size mismatch stops the whole comparison, because pairing by index would otherwise compare
  // unrelated operations.
  ASSERT_EQ(small.size(), large.size());
  for (std::size_t i = 0; i < small.size(); ++i) {
    SCOPED_TRACE("operation " + std::to_string(i));
    ASSERT_EQ(small[i].kind, large[i].kind);
    expectScaled(small[i].clipRect, large[i].clipRect, k);
    // A clip records only its rectangle, so state and path checks apply only to strokes and fills.
    if (small[i].kind == Kind::clip) continue;
    expectNear(large[i].state.lineWidth, small[i].state.lineWidth * k);
    ASSERT_EQ(small[i].state.dashLengths.size(), large[i].state.dashLengths.size());
    for (std::size_t d = 0; d < small[i].state.dashLengths.size(); ++d) {
      expectNear(large[i].state.dashLengths[d], small[i].state.dashLengths[d] * k);
    }
    const auto& a = small[i].path.elements();
    const auto& b = large[i].path.elements();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t e = 0; e < a.size(); ++e) {
      ASSERT_EQ(a[e].kind, b[e].kind);
      expectNear(b[e].point.x, a[e].point.x * k);
      expectNear(b[e].point.y, a[e].point.y * k);
      expectScaled(a[e].rect, b[e].rect, k);
      expectNear(b[e].cornerWidth, a[e].cornerWidth * k);
    }
  }
}

TEST(GlyphRenderer, LargerGlyphsAreTheSameFigureScaled) {
  for (Glyph glyph : kAllGlyphs) {
    SCOPED_TRACE(std::string(rawValue(glyph)));
    // At 16 points the waveform's bar width sits on its one-point floor; compare it from 32 points.
    const CGFloat from = glyph == Glyph::waveform ? 32 : 16;
    // Scale factor is 72 / 16 = 4.5 for most glyphs and 72 / 32 = 2.25 for the waveform.
    expectSameFigureScaled(record(glyph, from), record(glyph, 72), 72 / from);
  }
}

TEST(GlyphRenderer, StatusBarGeometryAndTheLineWidthFloor) {
  // At 16 points the ring is 0.72 × 16 = 11.52 wide from 0.14 × 16 = 2.24, and the base line width
  // is 0.09 × 16 = 1.44; at 8 points 0.09 × 8 = 0.72 is raised to the one-point floor.
  const auto ring = record(Glyph::filled, 16).at(0).path.elements().at(0).rect;
  expectNear(ring.width(), 11.52);
  expectNear(ring.minX(), 2.24);
  expectNear(record(Glyph::ringBar, 16).at(0).state.lineWidth, 1.44);
  expectNear(record(Glyph::ringBar, 8).at(0).state.lineWidth, 1.0);
}

TEST(GlyphRenderer, LeavesColoursBaseLineWidthAndRoundCapSet) {
  for (Glyph glyph : kAllGlyphs) {
    SCOPED_TRACE(std::string(rawValue(glyph)));
    RecordingContext ctx;
    const CGColor ink = CGColor::genericGray(0.1, 1);
    // An offset origin and a custom ink show that draw leaves the context's state and save depth
    // as expected wherever the glyph sits.
    GlyphRenderer::draw(glyph, CGRect(3, 5, 32, 32), ctx, ink);
    expectNear(ctx.state().lineWidth, 0.09 * 32);  // cross draws at 1.25× and must come back
    EXPECT_EQ(ctx.state().lineCap, cg::CGLineCap::round);
    EXPECT_EQ(ctx.state().fillColor, ink);
    EXPECT_EQ(ctx.state().strokeColor, ink);
    EXPECT_TRUE(ctx.state().dashLengths.empty());
    EXPECT_EQ(ctx.saveDepth(), 0);
  }
}

TEST(GlyphRenderer, ShapeRulesOfSingleGlyphs) {
  // A fresh context records nothing, so every counted operation below comes from draw.
  EXPECT_TRUE(RecordingContext().operations().empty());
  const auto filled = record(Glyph::filled, 16);
  ASSERT_EQ(filled.size(), 1u);
  EXPECT_EQ(filled[0].kind, Kind::fill);  // no outline

  const auto cross = record(Glyph::cross, 16);
  ASSERT_EQ(cross.size(), 1u);
  expectNear(cross[0].state.lineWidth, 1.25 * 1.44);

  const auto dotted = record(Glyph::ringDotted, 16);
  ASSERT_EQ(dotted.size(), 1u);
  ASSERT_EQ(dotted[0].state.dashLengths.size(), 2u);
  // The dash pattern is 1.1 L on and 1.3 L off, with L = 1.44 at 16 points.
  expectNear(dotted[0].state.dashLengths[0], 1.44 * 1.1);
  expectNear(dotted[0].state.dashLengths[1], 1.44 * 1.3);

  // In y-up coordinates the dot sits below the bar: fills are the bar, then the dot.
  const auto bang = record(Glyph::triangleBang, 72);
  ASSERT_EQ(bang.size(), 3u);
  const CGRect bar = bang[1].path.elements().at(0).rect;
  const CGRect dot = bang[2].path.elements().at(0).rect;
  EXPECT_LT(dot.midY(), bar.minY());
  // 6.48 is L = 0.09 × 72, so the triangle rectangle is the ring inset by L / 2 = 3.24 on each
  // side: t = 51.84 − 6.48 = 45.36 and tMinY = 10.08 + 3.24 = 13.32.
  const CGFloat t = 72 * 0.72 - 6.48;  // triangle rectangle height
  const CGFloat tMinY = 72 * 0.14 + 3.24;
  expectNear(bar.minY(), tMinY + 0.34 * t);
  expectNear(bar.maxY(), tMinY + 0.64 * t);
  expectNear(dot.minY(), tMinY + 0.2 * t);

  const auto half = record(Glyph::halfFilled, 72);
  ASSERT_EQ(half.size(), 3u);
  EXPECT_EQ(half[0].kind, Kind::stroke);
  // The clip is the left half of the stroked ring's rectangle, so the third operation fills only
  // that half.
  EXPECT_EQ(half[1].kind, Kind::clip);
  const CGRect inner = half[0].path.elements().at(0).rect;
  expectScaled(half[1].clipRect,
               CGRect(inner.minX(), inner.minY(), inner.width() / 2, inner.height()), 1);
}

TEST(GlyphRenderer, BarsDotsAndLinesSitWhereTheirFractionsPutThem) {
  // At W = 100 the ring is (14, 14, 72, 72) and L is 9.
  const auto wave = record(Glyph::waveform, 100).at(0).path.elements();
  // Each bar is centred on y = 50, e.g. 39.7184 + 20.5632 / 2 = 50, and its corner width is half
  // its width, which makes fully rounded ends.
  ASSERT_EQ(wave.size(), 6u);
  const std::pair<std::size_t, CGRect> bars[] = {{0, CGRect(19.81472, 39.7184, 6.22656, 20.5632)},
                                                 {2, CGRect(41.47232, 19.76, 6.22656, 60.48)},
                                                 {5, CGRect(73.95872, 42.7424, 6.22656, 14.5152)}};
  for (const auto& [index, rect] : bars) {
    SCOPED_TRACE("waveform bar " + std::to_string(index));
    expectScaled(rect, wave[index].rect, 1);
    expectNear(wave[index].cornerWidth, 3.11328);
  }

  const auto pause = record(Glyph::pauseBars, 100).at(0).path.elements();
  ASSERT_EQ(pause.size(), 2u);
  // Both pause bars are centred on y = 50 and are symmetric about x = 50, with 5.0688 on each side
  // of the gap; the corner width is 0.28 of the bar width, 19.008.
  expectScaled(CGRect(25.9232, 15.44, 19.008, 69.12), pause[0].rect, 1);
  expectScaled(CGRect(55.0688, 15.44, 19.008, 69.12), pause[1].rect, 1);
  expectNear(pause[1].cornerWidth, 5.32224);

  const auto ringDot = record(Glyph::ringDot, 100);
  ASSERT_EQ(ringDot.size(), 2u);
  EXPECT_EQ(ringDot[0].kind, Kind::stroke);
  // The stroked ring is inset by L / 2 = 4.5, so (14 + 4.5) and 72 − 9 = 63. The dot is 0.32 × 72
  // = 23.04, centred at 50.
  expectScaled(CGRect(18.5, 18.5, 63, 63), ringDot[0].path.elements().at(0).rect, 1);
  expectScaled(CGRect(38.48, 38.48, 23.04, 23.04), ringDot[1].path.elements().at(0).rect, 1);

  const auto ringBar = record(Glyph::ringBar, 100);
  ASSERT_EQ(ringBar.size(), 2u);
  const auto& line = ringBar[1].path.elements();
  ASSERT_EQ(line.size(), 2u);
  // The bar runs 18.72 = 0.26 × 72 either side of the centre, at mid height.
  expectNear(line[0].point.x, 31.28);
  expectNear(line[1].point.x, 68.72);
  expectNear(line[0].point.y, 50);
  expectNear(line[1].point.y, 50);
}

// Pixels of one glyph drawn at 72 points into a 72-pixel bitmap (top-left pixel origin).
cg::CGImage paint(Glyph glyph) {
  // A 72-pixel bitmap for a 72-point rect maps one point to one pixel, so pixel positions read
  // directly as point fractions.
  auto ctx = cg::CGBitmapContext::create(72, 72);
  GlyphRenderer::draw(glyph, CGRect(0, 0, 72, 72), *ctx, GlyphRenderer::recording());
  return *ctx->makeImage();
}

TEST(GlyphRenderer, PaintsTheExpectedPixels) {
  const cg::CGImage filled = paint(Glyph::filled);
  // The exact RGBA at the centre fixes the colour GlyphRenderer::recording() paints, with full
  // alpha.
  EXPECT_EQ(filled.pixel(36, 36), (cg::RGBA8{229, 52, 42, 255}));
  EXPECT_EQ(filled.pixel(2, 2).alpha, 0);
  EXPECT_EQ(filled.pixel(36, 8).alpha, 0);  // just outside the ring: no outline

  const cg::CGImage half = paint(Glyph::halfFilled);
  EXPECT_EQ(half.pixel(24, 36).alpha, 255);  // left interior
  EXPECT_EQ(half.pixel(48, 36).alpha, 0);    // right interior
  EXPECT_EQ(half.pixel(60, 36).alpha, 255);  // the outline goes all round

  // Along the middle of the dotted ring the dashes and the gaps between them alternate.
  const cg::CGImage dotted = paint(Glyph::ringDotted);
  int inked = 0;
  int clear = 0;
  for (int step = 0; step < 360; ++step) {
    const double angle = step * std::numbers::pi / 180;
    // A radius of 22.68 = (51.84 − 6.48) / 2 is the stroke's centre line at 72 points, so each
    // sample lands inside the dash band, not on its edge.
    const auto x = static_cast<std::size_t>(36 + 22.68 * std::cos(angle));
    const auto y = static_cast<std::size_t>(36 - 22.68 * std::sin(angle));
    const std::uint8_t alpha = dotted.pixel(x, y).alpha;
    inked += alpha == 255;
    clear += alpha < 128;
  }
  // More than 90 of 360 samples fully inked and more than 10 mostly clear shows that both dashes
  // and gaps exist.
  EXPECT_GT(inked, 90);
  EXPECT_GT(clear, 10);

  const cg::CGImage cross = paint(Glyph::cross);
  EXPECT_EQ(cross.pixel(36, 36).alpha, 255);
  // The diagonal point is inked and the point straight above the centre is clear, so the strokes
  // cross diagonally.
  EXPECT_EQ(cross.pixel(20, 20).alpha, 255);
  EXPECT_EQ(cross.pixel(36, 20).alpha, 0);
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(GlyphRendererContactSheet, LightRowAboveDarkRowAtDoubleScale) {
  // The directory must exist first, because contactSheet throws FileSystemError for a missing
  // parent, as the last test checks.
  std::filesystem::create_directories(QUORVANE_ARTIFACTS_DIR);
  const std::filesystem::path sheet =
      std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / "GlyphContactSheet.png";
  GlyphRenderer::contactSheet(sheet);

  const auto rep = appkit::NSBitmapImageRep::fromData(readFile(sheet));
  ASSERT_TRUE(rep);
  const cg::CGImage& image = rep->cgImage();
  // 1800 × 932 pixels is a 900 × 466 point sheet at double scale.
  ASSERT_EQ(image.width(), 1800u);
  ASSERT_EQ(image.height(), 932u);
  // Sheet points (x, y-up) to pixels from the top.
  const auto at = [&image](CGFloat x, CGFloat y) {
    // Flips y-up points to top-down pixel rows: y = 462 maps to row 2 × (466 − 462) = 8.
    return image.pixel(static_cast<std::size_t>(2 * x), static_cast<std::size_t>(2 * (466 - y)));
  };
  EXPECT_NEAR(at(5, 462).red, 255, 1);  // top margin
  EXPECT_NEAR(at(5, 345).red, 245, 1);  // light band (grey 0.96)
  EXPECT_NEAR(at(5, 233).red, 255, 1);  // margin between the bands
  EXPECT_NEAR(at(5, 120).red, 33, 1);   // dark band (grey 0.13)
  EXPECT_NEAR(at(5, 9).red, 255, 1);    // bottom margin
  // The 72-point filled glyph of the dark row, fourth column, is painted in the dark row's ink.
  const CGFloat centreX = 96 * 3 + 66;
  // This evaluates to 25, so the sample at (354, 61) points reads pixel (708, 810).
  const CGFloat y72 = 18 + 206 - 25 - (16 + 18) - (32 + 18) - (72 + 18);
  EXPECT_NEAR(at(centreX, y72 + 36).red, 247, 1);
}

TEST(GlyphRendererContactSheet, FailuresWriteNothing) {
  const auto dir = test::makeTemporaryDirectory("sheet");
  using Faults = cg::CGFaultInjection::Faults;
  const struct {
    const char* name;
    Faults faults;
    GlyphRenderer::RenderError::Kind kind;
  } cases[] = {
      {"no context", Faults{.failContextCreation = true},
       GlyphRenderer::RenderError::Kind::context},
      {"no image", Faults{.failMakeImage = true}, GlyphRenderer::RenderError::Kind::image},
      {"no PNG", Faults{.failPNGEncoding = true}, GlyphRenderer::RenderError::Kind::encode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults hold only while inject is alive, so each case starts from a clean context.
    cg::CGFaultInjection inject(c.faults);
    try {
      GlyphRenderer::contactSheet(dir / "sheet.png");
      ADD_FAILURE() << "no error";
    } catch (const GlyphRenderer::RenderError& e) {
      EXPECT_EQ(e.kind(), c.kind);
    }
    // Checked after every case, so a failure at context, image or encoding stage leaves no partial
    // sheet.
    EXPECT_FALSE(std::filesystem::exists(dir / "sheet.png"));
  }
  EXPECT_THROW(GlyphRenderer::contactSheet(dir / "missing" / "sheet.png"), FileSystemError);
  // The failed write must not create the missing parent directory either.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace quorvane
