// A menu laid out as a list in a panel, so the window painter can draw it for people to look at:
// one row per item (a check mark, the title or the two lines of an attributed title, the key
// equivalent at the right, a submenu's arrow), section headers and disabled items in grey,
// separators as thin lines. Pictures only; tests read menus through their dumps. Main thread only.
#pragma once

#include <memory>

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSPanel.hpp"

namespace quorvane::test {

std::shared_ptr<appkit::NSPanel> menuPicture(const appkit::NSMenu& menu);

}  // namespace quorvane::test
