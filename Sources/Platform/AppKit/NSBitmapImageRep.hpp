// A bitmap image representation of a Core Graphics image, used here only to encode it as PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/CoreGraphics/CGImage.hpp"

namespace quorvane::appkit {

class NSBitmapImageRep {
 public:
  explicit NSBitmapImageRep(cg::CGImage image) : image_(std::move(image)) {}

  std::size_t pixelsWide() const { return image_.width(); }
  std::size_t pixelsHigh() const { return image_.height(); }
  // PNG with no properties; nullopt when the encoder gives no data.
  std::optional<std::vector<std::uint8_t>> pngRepresentation() const { return image_.pngData(); }

 private:
  cg::CGImage image_;
};

}  // namespace quorvane::appkit
