// A vertical stack whose horizontal rows span its whole inner width, so a row's flexible spacer
// pushes what follows it to the right edge, whatever width the window gives the stack. Other
// arranged views keep their own width. Main thread only.
#pragma once

#include "Platform/AppKit/NSStackView.hpp"

namespace quorvane {

class RowSpanningStackView final : public appkit::NSStackView {
 public:
  RowSpanningStackView();
  void layout() override;
};

}  // namespace quorvane
