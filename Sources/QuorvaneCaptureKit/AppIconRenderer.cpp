/*
 * Draws the application icon and writes it as PNG files at ten pixel sizes. The icon is a rounded
 * tile filled with the accent colour, with rounded bars on top taken from
 * GlyphRenderer::waveformBars and filled with the ink colour. writeIconset creates the folder,
 * then for each (base, scale) pair renderPNG makes a square bitmap base × scale pixels wide, draws
 * into it and encodes it. Each file is named by iconFileName.
 */
#include "QuorvaneCaptureKit/AppIconRenderer.hpp"

#include <array>
#include <string>
#include <utility>

#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/Foundation/FileSystem.hpp"
#include "QuorvaneCaptureKit/GlyphRenderer.hpp"
#include "QuorvaneCaptureKit/PNGFile.hpp"

namespace quorvane {
namespace {

using cg::CGColor;
using cg::CGFloat;
using cg::CGPath;
using cg::CGRect;

// A function-local static, so the colour is built once, on first use.
const CGColor& accent() {
  static const CGColor color = CGColor::genericRGB(0.776, 0.949, 0.306, 1.0);
  return color;
}

const CGColor& ink() {
  static const CGColor color = CGColor::genericRGB(0.106, 0.118, 0.098, 1.0);
  return color;
}

// (base size in points, scale), in the order the files are written.
constexpr std::array<std::pair<int, int>, 10> kIconSizes = {{{16, 1},
                                                             {16, 2},
                                                             {32, 1},
                                                             {32, 2},
                                                             {128, 1},
                                                             {128, 2},
                                                             {256, 1},
                                                             {256, 2},
                                                             {512, 1},
                                                             {512, 2}}};

std::string iconFileName(int base, int scale) {
  const std::string side = std::to_string(base);
  return "icon_" + side + "x" + side + (scale == 2 ? "@2x.png" : ".png");
}

// The pixel count is passed to draw as the size, so the icon fills the bitmap. A context that
// cannot be created becomes an IconError of kind context.
std::vector<std::uint8_t> renderPNG(std::size_t pixels) {
  auto ctx = cg::CGBitmapContext::create(pixels, pixels);
  if (!ctx) throw AppIconRenderer::IconError(AppIconRenderer::IconError::Kind::context);
  ctx->setShouldAntialias(true);
  AppIconRenderer::draw(*ctx, static_cast<CGFloat>(pixels));
  return encodePNG<AppIconRenderer::IconError>(*ctx);
}

}  // namespace

void AppIconRenderer::draw(cg::CGContext& ctx, CGFloat size) {
  // For size 32, the inset is 1.76 on each side, so the tile is 28.48 wide and its corner radius
  // is about 6.37.
  const CGRect tile = CGRect(0, 0, size, size).insetBy(0.055 * size, 0.055 * size);
  CGPath tilePath;
  const CGFloat corner = 0.2237 * tile.width();
  tilePath.addRoundedRect(tile, corner, corner);
  ctx.setFillColor(accent());
  ctx.addPath(tilePath);
  ctx.fillPath(cg::CGPathFillRule::winding);

  // The bars sit in a smaller box, inset by 22% of the tile's width on the left and right and by
  // 26% of its height on the top and bottom.
  const CGRect inner = tile.insetBy(0.22 * tile.width(), 0.26 * tile.height());
  const CGFloat barWidth = 0.088 * inner.width();
  CGPath bars;
  // x is a bar's centre as a fraction of the inner width, and h is its height as a fraction of the
  // inner height. Each bar is centred vertically on inner.midY(), and its radius of half the bar
  // width makes both ends round.
  for (const auto& [x, h] : GlyphRenderer::waveformBars) {
    const CGFloat height = h * inner.height();
    bars.addRoundedRect(CGRect(inner.minX() + x * inner.width() - barWidth / 2,
                               inner.midY() - height / 2, barWidth, height),
                        barWidth / 2, barWidth / 2);
  }
  ctx.setFillColor(ink());
  ctx.addPath(bars);
  ctx.fillPath(cg::CGPathFillRule::winding);
}

void AppIconRenderer::writeIconset(const std::filesystem::path& folder) {
  FileSystem::standard()->createDirectory(folder, 0755);
  for (const auto& [base, scale] : kIconSizes) {
    const auto png = renderPNG(static_cast<std::size_t>(base * scale));
    writePNG(folder / iconFileName(base, scale), png);
  }
}

}  // namespace quorvane
