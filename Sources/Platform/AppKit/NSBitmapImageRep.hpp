// A bitmap image representation: made from a Core Graphics image to encode it as PNG, or decoded
// from PNG data.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/CoreGraphics/CGImage.hpp"

namespace quorvane::appkit {

class NSBitmapImageRep {
 public:
  explicit NSBitmapImageRep(cg::CGImage image) : image_(std::move(image)) {}
  // nullopt when the data is not a PNG image.
  static std::optional<NSBitmapImageRep> fromData(const std::vector<std::uint8_t>& data);

  const cg::CGImage& cgImage() const { return image_; }
  std::size_t pixelsWide() const { return image_.width(); }
  std::size_t pixelsHigh() const { return image_.height(); }
  // PNG with no properties; nullopt when the encoder gives no data.
  std::optional<std::vector<std::uint8_t>> pngRepresentation() const { return image_.pngData(); }

 private:
  cg::CGImage image_;
};

}  // namespace quorvane::appkit
