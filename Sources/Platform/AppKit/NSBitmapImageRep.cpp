/*
 * Decodes PNG bytes through the Core Graphics image loader and wraps the resulting image, or
 * answers nullopt when decoding fails.
 */
#include "Platform/AppKit/NSBitmapImageRep.hpp"

namespace quorvane::appkit {

std::optional<NSBitmapImageRep> NSBitmapImageRep::fromData(const std::vector<std::uint8_t>& data) {
  auto image = cg::CGImage::fromPNGData(data);
  if (!image) return std::nullopt;
  return NSBitmapImageRep(std::move(*image));
}

}  // namespace quorvane::appkit
