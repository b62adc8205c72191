// Turns a committed transcript into the exact text typed into another application's field: line
// breaks become spaces, runs of white space become one space, the ends are trimmed, and a leading
// space separates it from text already before the caret. Letter case is never changed. Lengths
// and positions are user-perceived characters. Pure functions; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quorvane {

struct DictationInsertionText {
  // The transcript's capitalisation is kept exactly.
  static constexpr bool adjustsCapitalisation = false;
  // The line breaks, in the order they are replaced; CR LF first, so the pair becomes one space.
  static constexpr std::array<std::string_view, 7> lineBreaks = {"\r\n",   "\n", "\r", "\u2028",
                                                                 "\u2029", "\v", "\f"};

  // The text to type: line breaks and white-space runs made single spaces, horizontal white space
  // trimmed from both ends, then " " in front when `precededByText`. Empty when nothing is left,
  // whatever `precededByText` says, so no lone space is ever typed.
  static std::string prepare(std::string_view text, bool precededByText);
  // Every line break replaced by one space.
  static std::string normalizeNewlines(std::string_view text);
  // Every run of white-space characters (Unicode White_Space, including no-break spaces) replaced
  // by one plain space; a run at either end stays as one space.
  static std::string collapseWhitespace(std::string_view text);
  // Whether text that follows `text` needs a separating space: false after the empty text or a
  // white-space character.
  static bool needsLeadingSpace(std::string_view text);
  // Whether anything but horizontal white space would be typed.
  static bool isInsertable(std::string_view text);
};

}  // namespace quorvane
