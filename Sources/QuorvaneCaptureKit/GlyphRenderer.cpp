/*
 * Draws the app's status glyphs as vector shapes into a Core Graphics context, and renders every
 * glyph onto one reference sheet saved as a PNG. draw scales every shape from the rect's width, so
 * a square rect is assumed. It sets the stroke colour, fill colour, line width and round cap
 * itself, and then hands off to one per-glyph helper. contactSheet draws each glyph in kAllGlyphs
 * at three sizes, once on a light row and once on a dark row, with its raw name above it.
 */
#include "QuorvaneCaptureKit/GlyphRenderer.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/CoreGraphics/CTLine.hpp"
#include "QuorvaneCaptureKit/PNGFile.hpp"

namespace quorvane {
namespace {

using cg::CGColor;
using cg::CGContext;
using cg::CGFloat;
using cg::CGPath;
using cg::CGPoint;
using cg::CGRect;

// Each pair in waveformBars gives a bar's centre as a fraction of the area's width and its height
// as a fraction of the area's height. Bars are centred vertically, and their corner radius is half
// their width, so the ends are round. For a ring 100 wide, the area is 94 wide and each bar is
// 8.648 wide.
void drawWaveform(CGContext& ctx, CGRect ring) {
  const CGRect area = ring.insetBy(0.03 * ring.width(), 0.08 * ring.height());
  const CGFloat barWidth = std::max(0.092 * area.width(), 1.0);
  CGPath path;
  for (const auto& [f, h] : GlyphRenderer::waveformBars) {
    const CGFloat height = h * area.height();
    const CGFloat centreX = area.minX() + f * area.width();
    path.addRoundedRect(CGRect(centreX - barWidth / 2, area.midY() - height / 2, barWidth, height),
                        barWidth / 2, barWidth / 2);
  }
  ctx.addPath(path);
  ctx.fillPath(cg::CGPathFillRule::winding);
}

// The outline is inset by half the line width so the stroke stays inside the ring. The clip covers
// only the left half of the ellipse, and restoring the state keeps that clip away from later
// drawing.
void drawHalfFilled(CGContext& ctx, CGRect ring, CGFloat lineWidth) {
  const CGRect inner = ring.insetBy(lineWidth / 2, lineWidth / 2);
  ctx.strokeEllipse(inner);
  ctx.saveGState();
  ctx.clip(CGRect(inner.minX(), inner.minY(), 0.5 * inner.width(), inner.height()));
  ctx.fillEllipse(inner);
  ctx.restoreGState();
}

// The dash and gap lengths follow the line width, so the dots keep their look at every size.
void drawRingDotted(CGContext& ctx, CGRect ring, CGFloat lineWidth) {
  ctx.saveGState();
  ctx.setLineDash(0, {lineWidth * 1.1, lineWidth * 1.3});
  ctx.strokeEllipse(ring.insetBy(lineWidth / 2, lineWidth / 2));
  ctx.restoreGState();
}

// The apex sits at maxY and the base sits 12% of the height above minY. The bang's bar spans 34%
// to 64% of the height, and its dot sits at 20%.
void drawTriangleBang(CGContext& ctx, CGRect ring, CGFloat lineWidth) {
  const CGRect t = ring.insetBy(lineWidth / 2, lineWidth / 2);
  const CGFloat baseY = t.minY() + 0.12 * t.height();
  CGPath triangle;
  triangle.moveTo({t.midX(), t.maxY()});
  triangle.addLineTo({t.maxX(), baseY});
  triangle.addLineTo({t.minX(), baseY});
  triangle.closeSubpath();
  ctx.addPath(triangle);
  ctx.strokePath();
  ctx.fill(
      CGRect(t.midX() - lineWidth / 2, t.minY() + 0.34 * t.height(), lineWidth, 0.3 * t.height()));
  ctx.fillEllipse(
      CGRect(t.midX() - lineWidth / 2, t.minY() + 0.2 * t.height(), lineWidth, lineWidth));
}

// The bar runs from 24% to 76% of the ring's width along the middle.
void drawRingBar(CGContext& ctx, CGRect ring, CGFloat lineWidth) {
  ctx.strokeEllipse(ring.insetBy(lineWidth / 2, lineWidth / 2));
  ctx.moveTo({ring.minX() + 0.24 * ring.width(), ring.midY()});
  ctx.addLineTo({ring.maxX() - 0.24 * ring.width(), ring.midY()});
  ctx.strokePath();
}

// The stroke is drawn 1.25 times thicker, and the width is set back afterwards because the
// graphics state is not saved here.
void drawCross(CGContext& ctx, CGRect ring, CGFloat lineWidth) {
  ctx.setLineWidth(1.25 * lineWidth);
  const CGRect c = ring.insetBy(0.1 * ring.width(), 0.1 * ring.height());
  CGPath path;
  path.moveTo({c.minX(), c.minY()});
  path.addLineTo({c.maxX(), c.maxY()});
  path.moveTo({c.maxX(), c.minY()});
  path.addLineTo({c.minX(), c.maxY()});
  ctx.addPath(path);
  ctx.strokePath();
  ctx.setLineWidth(lineWidth);
}

// Two bars, each 30% of the area's width, sit on either side of a 16% gap centred on midX.
// Together they cover 76% of the width.
void drawPauseBars(CGContext& ctx, CGRect ring) {
  const CGRect area = ring.insetBy(0.06 * ring.width(), 0.02 * ring.height());
  const CGFloat barWidth = 0.3 * area.width();
  const CGFloat gap = 0.16 * area.width();
  const CGFloat radius = 0.28 * barWidth;
  CGPath path;
  path.addRoundedRect(
      CGRect(area.midX() - gap / 2 - barWidth, area.minY(), barWidth, area.height()), radius,
      radius);
  path.addRoundedRect(CGRect(area.midX() + gap / 2, area.minY(), barWidth, area.height()), radius,
                      radius);
  ctx.addPath(path);
  ctx.fillPath(cg::CGPathFillRule::winding);
}

// Gray levels from 0 to 1 for a row's background and ink, and the caption shown under that row.
struct Theme {
  CGFloat background;
  CGFloat ink;
  const char* name;
};

// Draws the text with its typographic width centred on centreX and its baseline at baselineY.
void drawCentredLabel(CGContext& ctx, const std::string& text, CGFloat size, const CGColor& ink,
                      CGFloat centreX, CGFloat baselineY) {
  const cg::CTLine line(text, cg::CTFont::monospacedSystemFont(size, cg::CTFontWeight::regular),
                        ink);
  ctx.saveGState();
  ctx.setTextPosition(centreX - line.typographicWidth() / 2, baselineY);
  ctx.draw(line);
  ctx.restoreGState();
}

}  // namespace

const CGColor& GlyphRenderer::recording() {
  static const CGColor red = CGColor::genericRGB(0.898, 0.204, 0.165, 1.0);
  return red;
}

void GlyphRenderer::draw(Glyph glyph, CGRect rect, CGContext& ctx, const CGColor& color) {
  const CGFloat w = rect.width();
  const CGRect ring = rect.insetBy(0.14 * w, 0.14 * w);
  const CGFloat lineWidth = std::max(0.09 * w, 1.0);
  ctx.setStrokeColor(color);
  ctx.setFillColor(color);
  ctx.setLineWidth(lineWidth);
  ctx.setLineCap(cg::CGLineCap::round);

  switch (glyph) {
    case Glyph::waveform:
      drawWaveform(ctx, ring);
      break;
    case Glyph::ringDot:
      ctx.strokeEllipse(ring.insetBy(lineWidth / 2, lineWidth / 2));
      ctx.fillEllipse(ring.insetBy(0.34 * ring.width(), 0.34 * ring.height()));
      break;
    case Glyph::halfFilled:
      drawHalfFilled(ctx, ring, lineWidth);
      break;
    case Glyph::filled:
      ctx.fillEllipse(ring);
      break;
    case Glyph::ringDotted:
      drawRingDotted(ctx, ring, lineWidth);
      break;
    case Glyph::triangleBang:
      drawTriangleBang(ctx, ring, lineWidth);
      break;
    case Glyph::ringBar:
      drawRingBar(ctx, ring, lineWidth);
      break;
    case Glyph::cross:
      drawCross(ctx, ring, lineWidth);
      break;
    case Glyph::pauseBars:
      drawPauseBars(ctx, ring);
      break;
  }
}

// The sheet width is 96 per glyph plus 36. Each row is 206 high and the sheet is 466 high. The
// bitmap has twice these pixels and is scaled by 2, so all coordinates are in points.
void GlyphRenderer::contactSheet(const std::filesystem::path& destination) {
  constexpr std::array<CGFloat, 3> sizes = {16, 32, 72};
  constexpr CGFloat columnWidth = 96;
  constexpr CGFloat margin = 18;
  const CGFloat sheetWidth = columnWidth * static_cast<CGFloat>(kAllGlyphs.size()) + 36;
  constexpr CGFloat rowHeight = 120 + 54 + 32;
  constexpr CGFloat sheetHeight = 2 * rowHeight + 54;
  constexpr std::array<Theme, 2> themes = {
      {{0.96, 0.1, "light menu bar"}, {0.13, 0.97, "dark menu bar"}}};

  auto ctx = cg::CGBitmapContext::create(static_cast<std::size_t>(2 * sheetWidth),
                                         static_cast<std::size_t>(2 * sheetHeight));
  if (!ctx) throw RenderError(RenderError::Kind::context);
  ctx->scaleBy(2, 2);
  ctx->setFillColor(CGColor::genericGray(1.0, 1));
  ctx->fill(CGRect(0, 0, sheetWidth, sheetHeight));

  // Counting from 1 puts each row an 18-point margin below the one above. Row 1 spans from 242 to
  // 448, and row 2 spans from 18 to 224.
  for (std::size_t i = 1; i <= themes.size(); ++i) {
    const Theme& theme = themes[i - 1];
    const CGColor ink = CGColor::genericGray(theme.ink, 1);
    const CGFloat rowY = sheetHeight - (rowHeight + margin) * static_cast<CGFloat>(i);
    ctx->setFillColor(CGColor::genericGray(theme.background, 1));
    ctx->fill(CGRect(0, rowY, sheetWidth, rowHeight));

    for (std::size_t j = 0; j < kAllGlyphs.size(); ++j) {
      const CGFloat centreX = columnWidth * static_cast<CGFloat>(j) + margin + 48;
      // The label baseline is 25 points below the row's top. In each column's centre, at 96·j +
      // 66, the glyphs stack downward below it.
      const CGFloat baselineY = rowY + rowHeight - 16 - 9;
      drawCentredLabel(*ctx, std::string(rawValue(kAllGlyphs[j])), 7, ink, centreX, baselineY);
      CGFloat y = baselineY;
      // Each size moves y down by its size plus the margin. From baseline rowY+181, the glyphs'
      // bottoms fall at rowY+147, rowY+97 and rowY+7.
      for (CGFloat s : sizes) {
        y -= s + margin;
        draw(kAllGlyphs[j], CGRect(centreX - s / 2, y, s, s), *ctx, ink);
      }
    }
    // The theme caption is drawn centred at x=58 with its baseline 6 points above the row's
    // bottom.
    drawCentredLabel(*ctx, theme.name, 9, ink, 58, rowY + 6);
  }

  writePNG(destination, encodePNG<RenderError>(*ctx));
}

}  // namespace quorvane
