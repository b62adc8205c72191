#include "Platform/CoreGraphics/CGImage.hpp"

#include <cairo.h>

#include <cassert>
#include <cstring>

#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/CoreGraphics/CairoHandles.hpp"

namespace quorvane::cg {
namespace {

std::uint8_t unpremultiply(std::uint32_t component, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>((component * 255 + alpha / 2) / alpha);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

CGImage::CGImage(std::size_t width, std::size_t height, std::size_t stride,
                 std::vector<std::uint8_t> bytes)
    : width_(width), height_(height), stride_(stride), bytes_(std::move(bytes)) {
  assert(bytes_.size() >= stride_ * height_);
}

RGBA8 CGImage::pixel(std::size_t x, std::size_t y) const {
  assert(x < width_ && y < height_);
  std::uint32_t word;
  std::memcpy(&word, bytes_.data() + y * stride_ + x * 4, sizeof word);
  const std::uint32_t a = word >> 24;
  return {unpremultiply((word >> 16) & 0xFF, a), unpremultiply((word >> 8) & 0xFF, a),
          unpremultiply(word & 0xFF, a), static_cast<std::uint8_t>(a)};
}

std::optional<std::vector<std::uint8_t>> CGImage::pngData() const {
  if (CGFaultInjection::current().failPNGEncoding) return std::nullopt;
  // Cairo reads but does not write through this pointer; the surface lives only within this call.
  CairoSurfaceHandle surface(cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(bytes_.data()), CAIRO_FORMAT_ARGB32, static_cast<int>(width_),
      static_cast<int>(height_), static_cast<int>(stride_)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::vector<std::uint8_t> png;
  if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
    return std::nullopt;
  }
  return png;
}

}  // namespace quorvane::cg
