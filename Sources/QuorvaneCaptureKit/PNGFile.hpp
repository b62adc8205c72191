// The renderers' last two steps: a finished bitmap encoded as PNG, and the PNG written to its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"

namespace quorvane {

// The context's image as PNG data. Throws Error(Error::Kind::image) when the bitmap gives no image
// and Error(Error::Kind::encode) when the encoder gives no data; Error is a renderer's own error
// type.
template <class Error>
std::vector<std::uint8_t> encodePNG(const cg::CGBitmapContext& ctx) {
  auto image = ctx.makeImage();
  if (!image) throw Error(Error::Kind::image);
  auto png = appkit::NSBitmapImageRep(std::move(*image)).pngRepresentation();
  if (!png) throw Error(Error::Kind::encode);
  return std::move(*png);
}

// Writes the file whole and atomically (mode 0644); the file system's error passes through.
void writePNG(const std::filesystem::path& destination, const std::vector<std::uint8_t>& png);

}  // namespace quorvane
