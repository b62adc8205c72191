// The four colours every native panel draws with (background, card, ink, muted ink). Each read
// builds a new dynamic colour that takes its dark value in a dark-aqua appearance and its light
// value otherwise, including in an appearance that matches neither family. Main thread, like every
// view.
#pragma once

#include "Platform/AppKit/NSColor.hpp"

namespace quorvane {

class MacDesignTokens {
 public:
  MacDesignTokens() = delete;

  static appkit::NSColor background();
  static appkit::NSColor card();
  static appkit::NSColor ink();
  static appkit::NSColor mutedInk();
};

}  // namespace quorvane
