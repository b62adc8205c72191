/*
 * Lays out and paints a box view: a separator drawn as a filled bar, or a rounded rectangle filled
 * and stroked around a content view pinned inside the margins. The margins are applied to the
 * content view's pins both when it is set and again each time the box is measured, so later margin
 * changes take effect at the next fitting size.
 */
#include "Platform/AppKit/NSBox.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"

namespace quorvane::appkit {

std::shared_ptr<NSBox> NSBox::separator() {
  auto box = std::make_shared<NSBox>();
  box->setBoxType(NSBoxType::separator);
  return box;
}

void NSBox::setContentView(std::shared_ptr<NSView> view) {
  // The old content view leaves the view tree before it is replaced; passing null just removes it.
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = std::move(view);
  if (!contentView_) return;
  contentView_->pinToSuperview({margins_.height, margins_.width, margins_.height, margins_.width});
  addSubview(contentView_);
}

NSSize NSBox::intrinsicContentSize() const {
  // A separator is one point thick across its length.
  if (boxType_ == NSBoxType::separator) {
    // A frame at least as wide as it is tall counts as horizontal, so a square separator is 1
    // point high with a free width.
    return frame().width() >= frame().height() ? NSSize{NSViewNoIntrinsicMetric, 1}
                                               : NSSize{1, NSViewNoIntrinsicMetric};
  }
  return NSView::intrinsicContentSize();
}

NSSize NSBox::fittingSize() const {
  if (contentView_) {
    // The margins may have changed since the content view was set.
    contentView_->pinToSuperview({margins_.height, margins_.width, margins_.height, margins_.width});
  }
  return NSView::fittingSize();
}

void NSBox::draw(NSRect, cg::CGContext& context) {
  const NSRect box = bounds();
  if (boxType_ == NSBoxType::separator) {
    context.setFillColor(NSColor::separatorColor().cgColor());
    context.fill(box);
    return;
  }
  cg::CGPath path;
  // Insetting by half the border width keeps the stroke, which is centred on the path, inside the
  // bounds: a 2-point border on a 100-wide box traces 1 to 99.
  path.addRoundedRect(box.insetBy(borderWidth_ / 2, borderWidth_ / 2), cornerRadius_, cornerRadius_);
  if (fillColor_) {
    context.setFillColor(fillColor_->cgColor());
    context.addPath(path);
    context.fillPath();
  }
  if (borderWidth_ > 0 && borderColor_) {
    context.setStrokeColor(borderColor_->cgColor());
    context.setLineWidth(borderWidth_);
    context.addPath(path);
    context.strokePath();
  }
}

void NSBox::describe(DumpLine& line) const {
  if (boxType_ == NSBoxType::separator) line.add("separator");
}

}  // namespace quorvane::appkit
