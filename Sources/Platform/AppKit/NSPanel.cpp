#include "Platform/AppKit/NSPanel.hpp"

namespace quorvane::appkit {

NSPanel::NSPanel(NSRect contentRect, std::uint64_t styleMask) : NSWindow(contentRect, styleMask) {
  // Panels go away when their application is not active, unless told otherwise.
  setHidesOnDeactivate(true);
  setReleasedWhenClosed(false);
}

std::shared_ptr<NSPanel> NSPanel::create(NSRect contentRect, std::uint64_t styleMask,
                                         NSBackingStoreType, bool) {
  return make<NSPanel>(contentRect, styleMask);
}

void NSPanel::setFloatingPanel(bool floating) {
  floating_ = floating;
  setLevel(floating ? NSFloatingWindowLevel : NSNormalWindowLevel);
}

}  // namespace quorvane::appkit
