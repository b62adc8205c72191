// A panel: a window that floats (when `isFloatingPanel`, at the floating level), may be
// non-activating (its style mask) and can become key only if needed. Subclasses override
// `cancelOperation` to close on Escape and Command-period. Main thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSWindow.hpp"

namespace quorvane::appkit {

class NSPanel : public NSWindow {
 public:
  static std::shared_ptr<NSPanel> create(NSRect contentRect, std::uint64_t styleMask,
                                         NSBackingStoreType backing = NSBackingStoreType::buffered,
                                         bool defer = false);

  bool isFloatingPanel() const { return floating_; }
  // A floating panel sits at the floating level; a non-floating one at the normal level.
  void setFloatingPanel(bool floating);
  bool becomesKeyOnlyIfNeeded() const { return becomesKeyOnlyIfNeeded_; }
  void setBecomesKeyOnlyIfNeeded(bool value) { becomesKeyOnlyIfNeeded_ = value; }
  bool worksWhenModal() const { return worksWhenModal_; }
  void setWorksWhenModal(bool value) { worksWhenModal_ = value; }

  std::string kind() const override { return "NSPanel"; }

 protected:
  NSPanel(NSRect contentRect, std::uint64_t styleMask);
  friend class NSWindow;  // make

 private:
  bool floating_ = false;
  bool becomesKeyOnlyIfNeeded_ = false;
  bool worksWhenModal_ = false;
};

}  // namespace quorvane::appkit
