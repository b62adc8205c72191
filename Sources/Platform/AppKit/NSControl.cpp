#include "Platform/AppKit/NSControl.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {

bool NSControl::sendAction() {
  assertMainThread();
  if (!enabled_ || !action_ || isHiddenOrHasHiddenAncestor()) return false;
  // A copy: the action may replace this control's action or rebuild the view tree around it.
  const NSControlAction action = action_;
  const auto self = std::static_pointer_cast<NSControl>(shared_from_this());
  action(*self);
  return true;
}

void NSControl::describe(DumpLine& line) const { line.flag(!enabled_, "disabled"); }

}  // namespace quorvane::appkit
