// A view controller whose view a window shows in its title bar, at the leading or trailing end or
// below it. Main thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSViewController.hpp"

namespace quorvane::appkit {

class NSTitlebarAccessoryViewController : public NSViewController {
 public:
  static std::shared_ptr<NSTitlebarAccessoryViewController> create() {
    return std::make_shared<NSTitlebarAccessoryViewController>();
  }

  // leading, trailing or bottom.
  NSLayoutAttribute layoutAttribute() const { return layoutAttribute_; }
  void setLayoutAttribute(NSLayoutAttribute attribute) { layoutAttribute_ = attribute; }

 private:
  NSLayoutAttribute layoutAttribute_ = NSLayoutAttribute::bottom;
};

}  // namespace quorvane::appkit
