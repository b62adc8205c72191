// The toolkit's fonts: the factories views and controllers ask for, each answering the Core Text
// font value that labels, buttons and drawn strings measure and draw with (see CTLine). Plain
// values; any thread.
#pragma once

#include "Platform/CoreGraphics/CTLine.hpp"

namespace quorvane::appkit {

using NSFont = cg::CTFont;
using NSFontWeight = cg::CTFontWeight;

struct NSFontFactory {
  static constexpr cg::CGFloat systemFontSize() { return 13; }
  static constexpr cg::CGFloat smallSystemFontSize() { return 11; }
  static constexpr NSFont systemFont(cg::CGFloat size,
                                     NSFontWeight weight = NSFontWeight::regular) {
    return NSFont::systemFont(size, weight);
  }
  static constexpr NSFont boldSystemFont(cg::CGFloat size) {
    return NSFont::systemFont(size, NSFontWeight::bold);
  }
  static constexpr NSFont monospacedDigitSystemFont(cg::CGFloat size, NSFontWeight weight) {
    return NSFont::monospacedDigitSystemFont(size, weight);
  }
  static constexpr NSFont monospacedSystemFont(cg::CGFloat size, NSFontWeight weight) {
    return NSFont::monospacedSystemFont(size, weight);
  }
  // The menu font; a size of 0 means the menu's standard size (14 points).
  static constexpr NSFont menuFont(cg::CGFloat size) {
    return NSFont::systemFont(size > 0 ? size : 14);
  }
};

}  // namespace quorvane::appkit
