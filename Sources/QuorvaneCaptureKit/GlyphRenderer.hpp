// Draws the nine status-bar glyphs as vector shapes into any context, so one drawing serves the
// 16-point status-bar icon at every scale and the larger contact sheet. Every length is a fraction
// of the target rectangle's width, with floors of one point where a line would vanish. No shared
// mutable state: call from any thread with a context that thread owns.
#pragma once

#include <array>
#include <filesystem>
#include <utility>

#include "Platform/CoreGraphics/CGColor.hpp"
#include "Platform/CoreGraphics/CGContext.hpp"
#include "QuorvaneCaptureCore/MenuBarState.hpp"
#include "QuorvaneCaptureKit/RenderStepError.hpp"

namespace quorvane {

class GlyphRenderer {
 public:
  GlyphRenderer() = delete;

  // The side of the status-bar glyph, in points.
  static constexpr cg::CGFloat menuBarPoints = 16;
  // (x fraction, height fraction) of the six waveform bars, left to right; the application icon
  // draws the same figure.
  static constexpr std::array<std::pair<cg::CGFloat, cg::CGFloat>, 6> waveformBars = {
      {{0.1, 0.34}, {0.26, 0.62}, {0.42, 1.0}, {0.58, 0.72}, {0.74, 0.46}, {0.9, 0.24}}};
  // The recording red, shared with the dictation pill.
  static const cg::CGColor& recording();

  class RenderError : public RenderStepError {
   public:
    using RenderStepError::RenderStepError;
  };

  // Draws the glyph into the rectangle in the colour (both stroke and fill). Leaves the context's
  // colours, the base line width and the round cap set.
  static void draw(Glyph glyph, cg::CGRect rect, cg::CGContext& ctx, const cg::CGColor& color);

  // Writes a PNG of every glyph at 16, 32 and 72 points on a light and a dark band. Throws
  // RenderError, or the file system's error from the final write; nothing is written before the
  // encoding has succeeded.
  static void contactSheet(const std::filesystem::path& destination);
};

}  // namespace quorvane
