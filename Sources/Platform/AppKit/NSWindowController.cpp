/*
 * Forwards showing and closing to the held window; both do nothing without one.
 */
#include "Platform/AppKit/NSWindowController.hpp"

namespace quorvane::appkit {

void NSWindowController::showWindow() {
  if (window_) window_->makeKeyAndOrderFront();
}

void NSWindowController::close() {
  if (window_) window_->close();
}

}  // namespace quorvane::appkit
