// A view that shows an image, scaled by its image-scaling rule and tinted by its content tint when
// the image is a template. Main thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSButton.hpp"

namespace quorvane::appkit {

class NSImageView : public NSView {
 public:
  explicit NSImageView(NSRect frame = {}) : NSView(frame) {}
  static std::shared_ptr<NSImageView> withImage(std::shared_ptr<NSImage> image);

  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image) { image_ = std::move(image); }
  NSImageScaling imageScaling() const { return imageScaling_; }
  void setImageScaling(NSImageScaling scaling) { imageScaling_ = scaling; }
  const std::optional<NSColor>& contentTintColor() const { return contentTintColor_; }
  void setContentTintColor(std::optional<NSColor> color) { contentTintColor_ = std::move(color); }

  NSSize intrinsicContentSize() const override;
  void draw(NSRect dirtyRect, cg::CGContext& context) override;
  std::string kind() const override { return "NSImageView"; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  std::shared_ptr<NSImage> image_;
  NSImageScaling imageScaling_ = NSImageScaling::proportionallyDown;
  std::optional<NSColor> contentTintColor_;
};

}  // namespace quorvane::appkit
