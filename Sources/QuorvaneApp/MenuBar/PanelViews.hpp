// The building blocks the menu-bar panels share: a truncating label, a flexible spacer and a
// stack. Main thread only, like every view.
#pragma once

#include <memory>
#include <string>

#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSTextField.hpp"

namespace quorvane::panelviews {

// A non-editable label that truncates at the tail after `maxLines` lines.
std::shared_ptr<appkit::NSTextField> label(std::string text, appkit::NSFont font,
                                           appkit::NSColor color, int maxLines);
// A plain view that takes the spare width of a row (horizontal hugging 250).
std::shared_ptr<appkit::NSView> spacer();
std::shared_ptr<appkit::NSStackView> stack(appkit::NSUserInterfaceLayoutOrientation orientation,
                                           appkit::NSLayoutAttribute alignment,
                                           appkit::CGFloat spacing);

}  // namespace quorvane::panelviews
