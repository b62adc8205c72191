/*
 * Builds the shared panel views in one place: each factory makes a fresh view, applies the
 * properties passed in or fixed here, and returns it for the caller to place in a stack.
 */
#include "QuorvaneApp/MenuBar/PanelViews.hpp"

#include <utility>

namespace quorvane::panelviews {

std::shared_ptr<appkit::NSTextField> label(std::string text, appkit::NSFont font,
                                           appkit::NSColor color, int maxLines) {
  std::shared_ptr<appkit::NSTextField> field =
      appkit::NSTextField::labelWithString(std::move(text));
  field->setFont(font);
  field->setTextColor(std::move(color));
  // With maxLines at 1 the text ends in an ellipsis on one line; larger values let it wrap before
  // the last line is cut.
  field->setLineBreakMode(appkit::NSLineBreakMode::byTruncatingTail);
  field->setMaximumNumberOfLines(maxLines);
  return field;
}

std::shared_ptr<appkit::NSView> spacer() {
  std::shared_ptr<appkit::NSView> view = appkit::NSView::create();
  view->setContentHuggingPriority(appkit::NSLayoutPriorityDefaultLow,
                                  appkit::NSUserInterfaceLayoutOrientation::horizontal);
  return view;
}

std::shared_ptr<appkit::NSStackView> stack(appkit::NSUserInterfaceLayoutOrientation orientation,
                                           appkit::NSLayoutAttribute alignment,
                                           appkit::CGFloat spacing) {
  // Only orientation, alignment and spacing are set here; insets, constraints and layers are left
  // to the caller.
  auto view = std::make_shared<appkit::NSStackView>();
  view->setOrientation(orientation);
  view->setAlignment(alignment);
  view->setSpacing(spacing);
  return view;
}

}  // namespace quorvane::panelviews
