/*
 * Draws one shared image centred in the view's bounds, sized by the scaling rule and coloured by
 * the tint, which falls back to the label colour. With no image the view draws nothing and reports
 * the base view's intrinsic size.
 */
#include "Platform/AppKit/NSImageView.hpp"

#include <algorithm>

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {

std::shared_ptr<NSImageView> NSImageView::withImage(std::shared_ptr<NSImage> image) {
  auto view = std::make_shared<NSImageView>();
  view->setImage(std::move(image));
  return view;
}

NSSize NSImageView::intrinsicContentSize() const {
  if (!image_) return NSView::intrinsicContentSize();
  return image_->size();
}

void NSImageView::draw(NSRect, cg::CGContext& context) {
  if (!image_) return;
  const NSRect box = bounds();
  NSSize size = image_->size();
  if (imageScaling_ == NSImageScaling::axesIndependently) {
    size = box.size;
  } else if (imageScaling_ != NSImageScaling::none && size.width > 0 && size.height > 0) {
    const CGFloat fit = std::min(box.width() / size.width, box.height() / size.height);
    const CGFloat scale =
        imageScaling_ == NSImageScaling::proportionallyUpOrDown ? fit : std::min<CGFloat>(fit, 1);
    size = {size.width * scale, size.height * scale};
  }
  const NSColor tint = contentTintColor_.value_or(NSColor::labelColor());
  context.setStrokeColor(tint.cgColor());
  context.setFillColor(tint.cgColor());
  image_->draw(NSRect(box.midX() - size.width / 2, box.midY() - size.height / 2, size.width,
                      size.height),
               context);
}

void NSImageView::describe(DumpLine& line) const {
  if (image_) line.labelled("image", image_->describe());
}

}  // namespace quorvane::appkit
