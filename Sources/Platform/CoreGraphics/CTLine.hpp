// One line of text laid out in a font and colour, as Core Text's line: it reports its typographic
// width and is drawn by a context at the context's text position (the baseline's left end). The
// system font is proportional (backed by the Inter faces, one per weight) and may ask for digits
// of equal width (each digit advances by the widest digit's advance, so counters do not jitter);
// the monospaced system font is backed by DejaVu Sans Mono. `scripts/bootstrap` installs both.
// Measuring and drawing go through Cairo and agree to the point. A plain value; any thread.
#pragma once

#include <string>

#include "Platform/CoreGraphics/CGColor.hpp"

namespace quorvane::cg {

enum class CTFontWeight { regular, medium, semibold, bold };
enum class CTFontDesign { system, monospaced };

struct CTFont {
  CGFloat size = 12;
  CTFontWeight weight = CTFontWeight::regular;
  CTFontDesign design = CTFontDesign::system;
  bool monospacedDigits = false;

  static constexpr CTFont systemFont(CGFloat size, CTFontWeight weight = CTFontWeight::regular) {
    return {size, weight, CTFontDesign::system, false};
  }
  static constexpr CTFont monospacedDigitSystemFont(CGFloat size, CTFontWeight weight) {
    return {size, weight, CTFontDesign::system, true};
  }
  static constexpr CTFont monospacedSystemFont(CGFloat size, CTFontWeight weight) {
    return {size, weight, CTFontDesign::monospaced, false};
  }
  // Distance from the baseline up to the top of the tallest glyphs, and down to the lowest (both
  // positive), from the face's own metrics.
  CGFloat ascent() const;
  CGFloat descent() const;
  // The height of one line of text: ascent plus descent, rounded up to whole points.
  CGFloat lineHeight() const;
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

// The face families Cairo uses for the system fonts.
inline constexpr const char* kSystemFontFamily = "Inter";
inline constexpr const char* kMonospacedFontFamily = "DejaVu Sans Mono";

}  // namespace quorvane::cg
