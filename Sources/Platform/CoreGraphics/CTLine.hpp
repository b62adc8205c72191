// One line of text laid out in a font and colour, as Core Text's line: it reports its typographic
// width and is drawn by a context at the context's text position (the baseline's left end). Only
// the system's monospaced font is offered; it is backed by the DejaVu Sans Mono face through Cairo.
// A plain value.
#pragma once

#include <string>

#include "Platform/CoreGraphics/CGColor.hpp"

namespace quorvane::cg {

enum class CTFontWeight { regular, bold };

struct CTFont {
  CGFloat size = 12;
  CTFontWeight weight = CTFontWeight::regular;

  static constexpr CTFont monospacedSystemFont(CGFloat size, CTFontWeight weight) {
    return {size, weight};
  }
  bool operator==(const CTFont&) const = default;
};

class CTLine {
 public:
  CTLine(std::string text, CTFont font, CGColor color);

  const std::string& text() const { return text_; }
  const CTFont& font() const { return font_; }
  const CGColor& color() const { return color_; }
  // The advance of the whole line in points.
  CGFloat typographicWidth() const { return width_; }

 private:
  std::string text_;
  CTFont font_;
  CGColor color_;
  CGFloat width_ = 0;
};

// The face family Cairo uses for the monospaced system font.
inline constexpr const char* kMonospacedFontFamily = "DejaVu Sans Mono";

}  // namespace quorvane::cg
