// An immutable bitmap made from a bitmap context: 8 bits per component, RGB with premultiplied
// alpha. Pixels are addressed from the top-left corner, as in the encoded file. A plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvane::cg {

struct RGBA8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  bool operator==(const RGBA8&) const = default;
};

class CGImage {
 public:
  // Requires: bytes holds height rows of stride bytes, each pixel one native-endian 32-bit word
  // 0xAARRGGBB with premultiplied colour (the Cairo ARGB32 layout).
  CGImage(std::size_t width, std::size_t height, std::size_t stride,
          std::vector<std::uint8_t> bytes);

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }
  // Requires: x < width, y < height (y counted from the top). Colour un-premultiplied.
  RGBA8 pixel(std::size_t x, std::size_t y) const;

  // The raw rows in the layout the constructor takes.
  std::size_t stride() const { return stride_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  // A decoded PNG; nullopt when the data is not one.
  static std::optional<CGImage> fromPNGData(const std::vector<std::uint8_t>& data);

  // The bitmap encoded as PNG; nullopt when encoding fails.
  std::optional<std::vector<std::uint8_t>> pngData() const;

 private:
  std::size_t width_;
  std::size_t height_;
  std::size_t stride_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quorvane::cg
