/*
 * Applies the insertion rules as a pipeline over user-perceived characters from Text::graphemes:
 * prepare runs normalizeNewlines, then collapseWhitespace, then the horizontal trim, each step
 * working on the previous step's output.
 */
#include "QuorvaneCaptureCore/DictationInsertionText.hpp"

#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

// A user-perceived character is white space when its first code point is (so CR LF is one).
bool isWhitespaceCharacter(std::string_view character) {
  const std::optional<char32_t> first = Text::firstCodePoint(character);
  return first && Text::isWhitespaceOrNewline(*first);
}

// Resumes the search after each match, so inserted text is never searched again and matches never
// overlap.
std::string replacingAll(std::string_view text, std::string_view target, std::string_view with) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t start = 0;;) {
    const std::size_t found = text.find(target, start);
    if (found == std::string_view::npos) {
      result.append(text.substr(start));
      return result;
    }
    result.append(text.substr(start, found - start));
    result.append(with);
    start = found + target.size();
  }
}

}  // namespace

std::string DictationInsertionText::normalizeNewlines(std::string_view text) {
  std::string result(text);
  // Each pass sees the previous pass's output, so a lone CR or LF left after the CR LF pass still
  // becomes its own space.
  for (const std::string_view lineBreak : lineBreaks) result = replacingAll(result, lineBreak, " ");
  return result;
}

std::string DictationInsertionText::collapseWhitespace(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool previousWasWhitespace = false;
  // previousWasWhitespace spans a whole run, so a space, a tab and a no-break space in a row give
  // one plain space: "a", space, tab, "b" becomes "a b".
  for (const std::string_view character : Text::graphemes(text)) {
    const bool whitespace = isWhitespaceCharacter(character);
    if (!whitespace) {
      result.append(character);
    } else if (!previousWasWhitespace) {
      result.push_back(' ');
    }
    previousWasWhitespace = whitespace;
  }
  return result;
}

std::string DictationInsertionText::prepare(std::string_view text, bool precededByText) {
  // Collapsing before trimming leaves at most one space at either end for the trim to remove: "
  // hi" CR LF "there " preceded by text gives " hi there".
  const std::string prepared =
      Text::trimmingHorizontalWhitespace(collapseWhitespace(normalizeNewlines(text)));
  if (prepared.empty()) return {};
  return precededByText ? " " + prepared : prepared;
}

bool DictationInsertionText::needsLeadingSpace(std::string_view text) {
  const std::vector<std::string_view> characters = Text::graphemes(text);
  // Only the last character is looked at, so text ending in a newline or a no-break space needs no
  // separating space.
  return !characters.empty() && !isWhitespaceCharacter(characters.back());
}

bool DictationInsertionText::isInsertable(std::string_view text) {
  return !Text::trimmingHorizontalWhitespace(text).empty();
}

}  // namespace quorvane
