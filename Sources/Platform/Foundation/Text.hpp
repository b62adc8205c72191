// Unicode-aware text questions over UTF-8, answered with ICU as the platform's string type answers
// them: the whitespace-and-newlines set, user-perceived characters (grapheme clusters) and
// case-insensitive, locale-aware ordering. Ill-formed UTF-8 is never split and never fails: each
// bad byte sequence counts as one replacement character and is kept as it is. Threads: any; each
// thread keeps its own ICU iterators and collators.
#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class Text {
 public:
  // U+0009-U+000D, U+0085 and the space, line and paragraph separators (U+0020, U+00A0, U+1680,
  // U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
  static bool isWhitespaceOrNewline(char32_t codePoint);
  // The text without whitespace and newlines at either end.
  static std::string trimmingWhitespaceAndNewlines(std::string_view text);
  // True when the text is empty or only whitespace and newlines.
  static bool isBlank(std::string_view text);

  // U+0009 and the space separators (general category Zs): white space that does not break a line.
  static bool isHorizontalWhitespace(char32_t codePoint);
  // The text without horizontal white space at either end; line breaks at the ends stay.
  static std::string trimmingHorizontalWhitespace(std::string_view text);

  // Letters by the Unicode Alphabetic property ("a", "é", "ß", "ж"); digits,
  // punctuation and white space are not.
  static bool isLetter(char32_t codePoint);
  // The first code point of the text; U+FFFD when it begins with an ill-formed sequence, absent
  // for the empty text.
  static std::optional<char32_t> firstCodePoint(std::string_view text);

  // The text for one line of a log: each control character (C0, DEL, C1), each line or paragraph
  // separator and each bidirectional embedding, override or isolate (U+202A-U+202E,
  // U+2066-U+2069) written as an escape (backslash n, r or t, else "\u{" + hex + "}"), and each
  // ill-formed sequence as U+FFFD, so what remains is well-formed, cannot break the line and
  // cannot reorder it.
  static std::string escapingControlCharacters(std::string_view text);

  // The text with each ill-formed sequence replaced by U+FFFD, as bytes decoded as UTF-8 with
  // repair read; well-formed text comes back unchanged.
  static std::string replacingIllFormedSequences(std::string_view text);

  // The text in lower case by the full Unicode mapping, independent of any locale ("İ" gives "i̇").
  static std::string lowercased(std::string_view text);

  // The number of grapheme clusters ("é" written as e + U+0301 or a flag is one).
  static std::size_t graphemeCount(std::string_view text);
  // The first `maxGraphemes` grapheme clusters (all of the text when it has no more).
  static std::string prefix(std::string_view text, std::size_t maxGraphemes);
  // For cutting a text down to `limit` clusters: the byte length of its first `kept` clusters when
  // it has more than `limit`, none when it has no more. One walk over at most limit + 1 clusters,
  // however long the text. Requires: kept <= limit.
  static std::optional<std::size_t> cutOffset(std::string_view text, std::size_t limit,
                                              std::size_t kept);
  // The grapheme clusters in order, as views into `text` (valid while it lives); an ill-formed
  // sequence stays whole inside one cluster.
  static std::vector<std::string_view> graphemes(std::string_view text);

  // Compares as the user's language orders words, ignoring case but not accents. `locale` is an
  // ICU locale identifier such as "sv" or "de_DE"; empty means the process's locale (LC_ALL, then
  // LC_COLLATE, then LANG), where "C" and "POSIX" mean the language-neutral root order.
  static std::weak_ordering localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                                            std::string_view locale = {});

  // An ordering for sorting names "by name, case-insensitive, locale-aware"; names equal but for
  // case compare equivalent, so a stable sort keeps their order.
  struct LocalizedCaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const {
      return localizedCaseInsensitiveCompare(a, b) < 0;
    }
  };
};

}  // namespace quorvane
