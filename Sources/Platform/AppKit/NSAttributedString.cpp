/*
 * Lays out and draws plain and attributed text. Helpers split text at newlines and at UTF-8 code
 * points, then truncate a line around an ellipsis or wrap it greedily, measuring every width with
 * NSTextLayout::width, which builds a CTLine. NSAttributedString keeps runs, each a text with an
 * optional font, colour and underline; size and draw split the runs into lines at newlines, give
 * each line the height of its tallest font, and fill unset attributes from the default font and
 * colour. NSTextLayout::lines chooses clipping, truncating or wrapping for each paragraph, then
 * caps the number of lines.
 */
#include "Platform/AppKit/NSAttributedString.hpp"

#include <algorithm>

namespace quorvane::appkit {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";  // …

// Byte offsets where UTF-8 code points start, plus the end.
std::vector<std::size_t> codePointStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A byte whose top two bits are 10 continues a code point; every other byte starts one. For
    // "aé" (61 C3 A9) the result is {0, 1, 3}.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  // The end offset lets starts[k] serve as the byte end of the first k code points, so the code
  // point count is size() - 1.
  starts.push_back(text.size());
  return starts;
}

std::vector<std::string> splitParagraphs(const std::string& text) {
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    paragraphs.push_back(text.substr(start, end - start));
  }
  // The piece after the last newline is always pushed: "a\n" gives {"a", ""} and empty text gives
  // one empty paragraph.
  paragraphs.push_back(text.substr(start));
  return paragraphs;
}

// The longest head (or tail, or head and tail) of `text` that fits with the ellipsis.
std::string truncate(const std::string& text, const NSFont& font, CGFloat maxWidth,
                     NSLineBreakMode mode) {
  // A width of zero or less means no limit, and text that already fits comes back unchanged.
  if (maxWidth <= 0 || NSTextLayout::width(text, font) <= maxWidth) return text;
  const std::vector<std::size_t> starts = codePointStarts(text);
  const std::size_t count = starts.size() - 1;
  // Tries keeping count - 1 code points, then fewer, and returns the first candidate that fits; at
  // keep 0 the candidate is returned even if it is still too wide.
  for (std::size_t keep = count; keep-- > 0;) {
    std::string candidate;
    if (mode == NSLineBreakMode::byTruncatingHead) {
      // Keeps the last keep code points after the ellipsis.
      candidate = kEllipsis + text.substr(starts[count - keep]);
    } else if (mode == NSLineBreakMode::byTruncatingMiddle) {
      // An odd keep gives the head the extra code point: "abcdefgh" with keep 5 has head 3 and
      // tail 2 and becomes "abc…gh".
      const std::size_t head = (keep + 1) / 2;
      const std::size_t tail = keep - head;
      candidate = text.substr(0, starts[head]) + kEllipsis + text.substr(starts[count - tail]);
    } else {
      candidate = text.substr(0, starts[keep]) + kEllipsis;
    }
    if (NSTextLayout::width(candidate, font) <= maxWidth || keep == 0) return candidate;
  }
  return kEllipsis;
}

// Greedy line breaking at spaces (or anywhere, for character wrapping); a word longer than the
// width is broken inside.
std::vector<std::string> wrap(const std::string& paragraph, const NSFont& font, CGFloat maxWidth,
                              bool byCharacter) {
  // Zero or less means no limit; a paragraph that fits is one line.
  if (maxWidth <= 0 || NSTextLayout::width(paragraph, font) <= maxWidth) return {paragraph};
  std::vector<std::string> lines;
  const std::vector<std::size_t> starts = codePointStarts(paragraph);
  std::size_t lineStart = 0;
  std::size_t lastBreak = std::string::npos;  // index into starts of the char after a space
  for (std::size_t i = 1; i < starts.size(); ++i) {
    // A space at the end of a line hangs past the width; a break may come after it.
    if (paragraph[starts[i - 1]] == ' ') {
      lastBreak = i;
      continue;
    }
    const std::string candidate = paragraph.substr(starts[lineStart], starts[i] - starts[lineStart]);
    // A break happens once the text from lineStart through code point i-1 is too wide and holds at
    // least two code points, so each line keeps at least one code point even when that one alone
    // is too wide.
    if (NSTextLayout::width(candidate, font) > maxWidth && i - 1 > lineStart) {
      const bool canBreakAtSpace = !byCharacter && lastBreak != std::string::npos && lastBreak > lineStart;
      // Breaks after the last space on this line when word wrapping allows, else just before the
      // overflowing code point, which then starts the next line.
      const std::size_t breakAt = canBreakAtSpace ? lastBreak : i - 1;
      std::string line = paragraph.substr(starts[lineStart], starts[breakAt] - starts[lineStart]);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      lineStart = breakAt;
      lastBreak = std::string::npos;
    }
  }
  // Whatever is left is always pushed as the last line.
  lines.push_back(paragraph.substr(starts[lineStart]));
  return lines;
}

}  // namespace

NSAttributedString::NSAttributedString(std::string text, NSStringAttributes attributes) {
  append(std::move(text), std::move(attributes));
}

void NSAttributedString::append(std::string text, NSStringAttributes attributes) {
  // Empty texts add no run, so runs_ never holds an empty one; appending another string copies its
  // runs unchanged.
  if (text.empty()) return;
  runs_.push_back({std::move(text), std::move(attributes)});
}

void NSAttributedString::append(const NSAttributedString& other) {
  runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
}

std::string NSAttributedString::string() const {
  std::string text;
  for (const Run& run : runs_) text += run.text;
  return text;
}

namespace {

// The runs split into lines at "\n", each piece keeping its attributes.
std::vector<std::vector<NSAttributedString::Run>> runLines(
    const std::vector<NSAttributedString::Run>& runs) {
  // Starts with one empty line, so no runs give one empty line; a run "a\nb" ends the current line
  // with "a" and opens a new one with "b", and "\n" alone yields two empty lines.
  std::vector<std::vector<NSAttributedString::Run>> lines(1);
  for (const auto& run : runs) {
    const std::vector<std::string> pieces = splitParagraphs(run.text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) lines.emplace_back();
      if (!pieces[i].empty()) lines.back().push_back({pieces[i], run.attributes});
    }
  }
  return lines;
}

CGFloat lineHeightOf(const std::vector<NSAttributedString::Run>& line, const NSFont& fallback) {
  // A blank line takes the fallback font's height; otherwise the tallest font among its runs sets
  // it.
  CGFloat height = line.empty() ? fallback.lineHeight() : 0;
  for (const auto& run : line) {
    height = std::max(height, run.attributes.font.value_or(fallback).lineHeight());
  }
  return height;
}

}  // namespace

NSSize NSAttributedString::size(const NSFont& defaultFont) const {
  NSSize size{0, 0};
  // Widths add along a line and the widest line wins; line heights add down the text.
  for (const auto& line : runLines(runs_)) {
    CGFloat width = 0;
    for (const auto& run : line) {
      width += NSTextLayout::width(run.text, run.attributes.font.value_or(defaultFont));
    }
    size.width = std::max(size.width, width);
    size.height += lineHeightOf(line, defaultFont);
  }
  return size;
}

void NSAttributedString::draw(NSPoint topLeft, const NSFont& defaultFont,
                              const NSColor& defaultColor, cg::CGContext& context) const {
  CGFloat top = topLeft.y;
  for (const auto& line : runLines(runs_)) {
    const CGFloat height = lineHeightOf(line, defaultFont);
    CGFloat ascent = 0;
    // Every run on a line shares one baseline placed the largest ascent below the line's top, so
    // mixed fonts line up; each following line starts lower by this line's height.
    for (const auto& run : line) ascent = std::max(ascent, run.attributes.font.value_or(defaultFont).ascent());
    CGFloat x = topLeft.x;
    for (const auto& run : line) {
      const NSFont font = run.attributes.font.value_or(defaultFont);
      const cg::CGColor color = run.attributes.foregroundColor.value_or(defaultColor).cgColor();
      const NSPoint baseline{x, top - ascent};
      NSTextLayout::drawLine(run.text, font, color, baseline, context);
      const CGFloat width = NSTextLayout::width(run.text, font);
      if (run.attributes.underlineStyle == NSUnderlineStyle::single) {
        // A one-unit bar two units below the baseline in the run's colour, with the graphics state
        // saved around it so the fill colour does not leak.
        context.saveGState();
        context.setFillColor(color);
        context.fill(NSRect(x, baseline.y - 2, width, 1));
        context.restoreGState();
      }
      x += width;
    }
    top -= height;
  }
}

std::vector<std::string> NSTextLayout::lines(const std::string& text, const NSFont& font,
                                             CGFloat maxWidth, NSLineBreakMode mode,
                                             int maxLines) {
  std::vector<std::string> result;
  // A truncating mode allowed several lines wraps by words and truncates the last line it keeps.
  const bool truncates = mode == NSLineBreakMode::byTruncatingHead ||
                         mode == NSLineBreakMode::byTruncatingMiddle ||
                         mode == NSLineBreakMode::byTruncatingTail;
  // Clipping, and truncating modes limited to one line (maxLines of 1 or less), give exactly one
  // output line per paragraph.
  const bool wraps = mode == NSLineBreakMode::byWordWrapping ||
                     mode == NSLineBreakMode::byCharWrapping || (truncates && maxLines > 1);
  for (const std::string& paragraph : splitParagraphs(text)) {
    if (!wraps) {
      result.push_back(mode == NSLineBreakMode::byClipping ? paragraph
                                                           : truncate(paragraph, font, maxWidth, mode));
      continue;
    }
    for (std::string& line : wrap(paragraph, font, maxWidth, mode == NSLineBreakMode::byCharWrapping)) {
      result.push_back(std::move(line));
    }
  }
  // A maxLines of zero or less means no cap.
  if (maxLines > 0 && result.size() > static_cast<std::size_t>(maxLines)) {
    // The ellipsis is appended before tail truncation, so the last kept line always ends with it:
    // "abc" with room to spare becomes "abc…", and without room code points are trimmed from
    // before the ellipsis.
    result.resize(static_cast<std::size_t>(maxLines));
    // The last line shown says that text was dropped.
    result.back() = truncate(result.back() + kEllipsis, font, maxWidth,
                             NSLineBreakMode::byTruncatingTail);
  }
  return result;
}

CGFloat NSTextLayout::width(const std::string& text, const NSFont& font) {
  // Empty text measures 0 without building a CTLine.
  if (text.empty()) return 0;
  return cg::CTLine(text, font, cg::CGColor::black()).typographicWidth();
}

void NSTextLayout::drawLine(const std::string& text, const NSFont& font, const cg::CGColor& color,
                            NSPoint baseline, cg::CGContext& context) {
  if (text.empty()) return;
  // The line is drawn starting from the baseline point set here.
  context.setTextPosition(baseline.x, baseline.y);
  context.draw(cg::CTLine(text, font, color));
}

}  // namespace quorvane::appkit
