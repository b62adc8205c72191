// A view that sends an action when the user works it: the base of buttons, checkboxes and text
// fields. The target/action pair is one callback that receives the control that sent it, so a
// control subclass can carry the value it stands for. A disabled control, or one that is hidden
// (itself or an ancestor), sends nothing. Main thread only; the callback should capture its owner
// weakly, as the control keeps it.
#pragma once

#include <functional>

#include "Platform/AppKit/NSAttributedString.hpp"
#include "Platform/AppKit/NSView.hpp"

namespace quorvane::appkit {

class NSControl;

enum class NSControlStateValue { off = 0, on = 1, mixed = -1 };
enum class NSControlSize { regular, small, mini, large };

using NSControlAction = std::function<void(NSControl& sender)>;

class NSControl : public NSView {
 public:
  explicit NSControl(NSRect frame = {}) : NSView(frame) {}

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const NSControlAction& action() const { return action_; }
  void setAction(NSControlAction action) { action_ = std::move(action); }
  NSFont font() const { return font_; }
  void setFont(NSFont font) { font_ = font; }
  NSTextAlignment alignment() const { return alignment_; }
  void setAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
  NSControlSize controlSize() const { return controlSize_; }
  void setControlSize(NSControlSize size) { controlSize_ = size; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  // Calls the action with this control, unless the control is disabled, hidden or has no action.
  // Answers whether the action ran.
  bool sendAction();
  bool mouseDownCanMoveWindow() const override { return false; }

 protected:
  void describe(DumpLine& line) const override;

 private:
  bool enabled_ = true;
  NSControlAction action_;
  NSFont font_ = NSFont::systemFont(13);
  NSTextAlignment alignment_ = NSTextAlignment::natural;
  NSControlSize controlSize_ = NSControlSize::regular;
  int tag_ = 0;
};

}  // namespace quorvane::appkit
