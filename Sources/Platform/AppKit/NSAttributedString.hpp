// Text with attributes (font, colour, underline) in runs, and the toolkit's text layout: splitting
// into lines (wrapping by words or characters within a width), truncation at the head, middle or
// tail with "…", a line limit, and drawing through Core Text lines. Labels, buttons, menu items and
// custom views all measure and draw text here, so a dump, a fitting size and a painted picture
// agree. Values; measuring and drawing on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSFont.hpp"
#include "Platform/AppKit/NSGeometry.hpp"
#include "Platform/CoreGraphics/CGContext.hpp"

namespace quorvane::appkit {

enum class NSLineBreakMode {
  byWordWrapping,
  byCharWrapping,
  byClipping,
  byTruncatingHead,
  byTruncatingTail,
  byTruncatingMiddle,
};

enum class NSTextAlignment { left, right, center, justified, natural };

enum class NSUnderlineStyle { none, single };

struct NSStringAttributes {
  std::optional<NSFont> font;
  std::optional<NSColor> foregroundColor;
  NSUnderlineStyle underlineStyle = NSUnderlineStyle::none;
  bool operator==(const NSStringAttributes&) const = default;
};

class NSAttributedString {
 public:
  struct Run {
    std::string text;
    NSStringAttributes attributes;
    bool operator==(const Run&) const = default;
  };

  NSAttributedString() = default;
  explicit NSAttributedString(std::string text, NSStringAttributes attributes = {});

  void append(std::string text, NSStringAttributes attributes = {});
  void append(const NSAttributedString& other);
  const std::vector<Run>& runs() const { return runs_; }
  // The plain text of all runs.
  std::string string() const;
  bool empty() const { return runs_.empty(); }

  // The size of the text drawn line by line ("\n" breaks lines), each run in its font (or
  // `defaultFont`).
  NSSize size(const NSFont& defaultFont) const;
  // Draws the lines downwards from `topLeft` (in y-up coordinates the first line's top), runs in
  // their fonts and colours (else the defaults); underlined runs get a one-point line.
  void draw(NSPoint topLeft, const NSFont& defaultFont, const NSColor& defaultColor,
            cg::CGContext& context) const;

  bool operator==(const NSAttributedString&) const = default;

 private:
  std::vector<Run> runs_;
};

// Single-font text layout shared by labels, buttons and drawn strings.
struct NSTextLayout {
  // The lines of `text` laid out in `font`: paragraphs split at "\n"; a wrapping mode breaks
  // lines to fit `maxWidth` (none when <= 0); a truncating mode keeps each paragraph on one line
  // and shortens it with "…" to fit, unless `maxLines` allows more than one, when it wraps by
  // words; `maxLines` (> 0) cuts the line list, the last kept line ending in "…" when text was
  // dropped.
  static std::vector<std::string> lines(const std::string& text, const NSFont& font,
                                        CGFloat maxWidth, NSLineBreakMode mode, int maxLines);
  static CGFloat width(const std::string& text, const NSFont& font);
  // Draws one line with its baseline's left end at `baseline`.
  static void drawLine(const std::string& text, const NSFont& font, const cg::CGColor& color,
                       NSPoint baseline, cg::CGContext& context);
};

}  // namespace quorvane::appkit
