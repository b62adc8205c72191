/*
 * Converts between PNG bytes and CGImage's premultiplied ARGB32 rows through Cairo. Decoding reads
 * the PNG from an in-memory vector through a cursor callback, repaints it onto a fresh ARGB32
 * surface and copies those rows out. Encoding wraps the stored rows in a temporary Cairo surface
 * and collects the stream into a vector. pixel() undoes the premultiplication one component at a
 * time.
 */
#include "Platform/CoreGraphics/CGImage.hpp"

#include <cairo.h>

#include <cassert>
#include <cstring>

#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/CoreGraphics/CairoHandles.hpp"

namespace quorvane::cg {
namespace {

std::uint8_t unpremultiply(std::uint32_t component, std::uint32_t alpha) {
  // A fully transparent pixel carries no colour, and this return also keeps the division below
  // from dividing by zero.
  if (alpha == 0) return 0;
  // Adding alpha/2 before dividing rounds to nearest. For example, component 64 at alpha 128 gives
  // (16320 + 64) / 128 = 128.
  return static_cast<std::uint8_t>((component * 255 + alpha / 2) / alpha);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

struct ReadCursor {
  const std::vector<std::uint8_t>* data;
  std::size_t offset;
};

cairo_status_t readBytes(void* closure, unsigned char* out, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  // The remaining byte count is compared with the request, so a request past the end of the data
  // ends decoding with a read error instead of reading beyond the vector.
  if (cursor->data->size() - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, cursor->data->data() + cursor->offset, length);
  cursor->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::optional<CGImage> CGImage::fromPNGData(const std::vector<std::uint8_t>& data) {
  ReadCursor cursor{&data, 0};
  // Cairo hands back a surface in an error state rather than null on a bad stream, so the status
  // check below is what rejects data that is not a PNG.
  CairoSurfaceHandle surface(cairo_image_surface_create_from_png_stream(readBytes, &cursor));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  // Decoded RGB24 surfaces leave the alpha byte undefined; draw onto ARGB32 to get one layout.
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  CairoSurfaceHandle argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(argb.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  CairoHandle cr(cairo_create(argb.get()));
  cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
  // SOURCE copies every pixel, alpha included, instead of blending it over the new surface's
  // initial contents.
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr.get());
  // Pending drawing must reach memory before the raw data pointer is read.
  cairo_surface_flush(argb.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(argb.get()));
  const unsigned char* bytes = cairo_image_surface_get_data(argb.get());
  return CGImage(
      static_cast<std::size_t>(width), static_cast<std::size_t>(height), stride,
      std::vector<std::uint8_t>(bytes, bytes + stride * static_cast<std::size_t>(height)));
}

CGImage::CGImage(std::size_t width, std::size_t height, std::size_t stride,
                 std::vector<std::uint8_t> bytes)
    : width_(width), height_(height), stride_(stride), bytes_(std::move(bytes)) {
  assert(bytes_.size() >= stride_ * height_);
}

RGBA8 CGImage::pixel(std::size_t x, std::size_t y) const {
  assert(x < width_ && y < height_);
  std::uint32_t word;
  // Reading one native-endian word and shifting it gives alpha, red, green and blue on any byte
  // order; memcpy avoids an unaligned or type-punned load.
  std::memcpy(&word, bytes_.data() + y * stride_ + x * 4, sizeof word);
  const std::uint32_t a = word >> 24;
  return {unpremultiply((word >> 16) & 0xFF, a), unpremultiply((word >> 8) & 0xFF, a),
          unpremultiply(word & 0xFF, a), static_cast<std::uint8_t>(a)};
}

std::optional<std::vector<std::uint8_t>> CGImage::pngData() const {
  // When the current fault-injection setting asks for it, encoding reports failure without
  // touching Cairo.
  if (CGFaultInjection::current().failPNGEncoding) return std::nullopt;
  // Cairo reads but does not write through this pointer; the surface lives only within this call.
  CairoSurfaceHandle surface(cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(bytes_.data()), CAIRO_FORMAT_ARGB32, static_cast<int>(width_),
      static_cast<int>(height_), static_cast<int>(stride_)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  std::vector<std::uint8_t> png;
  // appendBytes always succeeds, so a failure here comes from Cairo's encoder.
  if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
    return std::nullopt;
  }
  return png;
}

}  // namespace quorvane::cg
