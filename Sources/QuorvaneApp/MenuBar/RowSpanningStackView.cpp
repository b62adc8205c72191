/*
 * Before each layout pass, sets every horizontal stack-view row to the stack's width minus its
 * left and right insets, then runs the base stack layout.
 */
#include "QuorvaneApp/MenuBar/RowSpanningStackView.hpp"

namespace quorvane {

using appkit::NSUserInterfaceLayoutOrientation;

RowSpanningStackView::RowSpanningStackView() {
  setOrientation(NSUserInterfaceLayoutOrientation::vertical);
}

void RowSpanningStackView::layout() {
  // For example, 300 points wide with 14-point insets on both sides gives rows 272 points wide.
  const appkit::CGFloat inner = bounds().width() - edgeInsets().left - edgeInsets().right;
  for (const auto& view : arrangedSubviews()) {
    const auto* row = dynamic_cast<const appkit::NSStackView*>(view.get());
    if (row && row->orientation() == NSUserInterfaceLayoutOrientation::horizontal) {
      view->constraints().width = inner;
    }
  }
  NSStackView::layout();
}

}  // namespace quorvane
