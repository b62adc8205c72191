// Finding views in a headless view tree the way a person reads it: by a label's text, a button's
// title or an accessibility label, depth first in the order the views were added. For tests of
// panels and popovers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSView.hpp"

namespace quorvane::test {

// Every view below `root` (itself included) that `match` accepts, depth first.
std::vector<std::shared_ptr<appkit::NSView>> findViews(
    const std::shared_ptr<appkit::NSView>& root,
    const std::function<bool(const appkit::NSView&)>& match);
// The first button whose title (or attributed title) is `title`, else nullptr.
std::shared_ptr<appkit::NSButton> buttonTitled(const std::shared_ptr<appkit::NSView>& root,
                                               std::string_view title);
// The first view whose accessibility label is `label`, else nullptr.
std::shared_ptr<appkit::NSView> viewLabelled(const std::shared_ptr<appkit::NSView>& root,
                                             std::string_view label);
// The texts of every label not hidden (itself or an ancestor), in tree order.
std::vector<std::string> visibleTexts(const std::shared_ptr<appkit::NSView>& root);

}  // namespace quorvane::test
