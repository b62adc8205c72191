/*
 * Checks how DictationInsertionText cleans dictated text before it is typed. Line breaks and other
 * blank characters become single spaces and the ends are trimmed. A single leading space is added
 * when the text follows existing text. Capitalisation is never changed. The lower-level helpers,
 * plus the checks for whether a space is needed and whether anything would be typed, are pinned
 * separately.
 */
#include "QuorvaneCaptureCore/DictationInsertionText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(DictationInsertionText, PreparesTheTextToType) {
  struct Case {
    const char* name;
    std::string text;
    std::string alone;
    std::string afterText;
  };
  // Each kind of break counts as one space: CR LF as a pair, U+2028, U+2029, vertical tab and form
  // feed. No-break and ideographic spaces collapse the same way. With the second argument true,
  // one space is prefixed only when the cleaned result is non-empty, so all-blank input stays "".
  const Case cases[] = {
      {"CR LF is one space", "hello\r\nworld", "hello world", " hello world"},
      {"spaces, runs and tabs", "  hello   big\tworld  ", "hello big world", " hello big world"},
      {"line separator", "hello\u2028world", "hello world", " hello world"},
      {"every line break", "a\nb\rc\u2029d\ve\ff", "a b c d e f", " a b c d e f"},
      {"no-break space and ideographic space", "a\u00a0\u3000b", "a b", " a b"},
      {"only blanks", " \r\n\t \u2028 ", "", ""},
      {"empty", "", "", ""},
      {"capitals kept", "Hello there", "Hello there", " Hello there"},
      {"lower case kept", "hello", "hello", " hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DictationInsertionText::prepare(c.text, false), c.alone);
    EXPECT_EQ(DictationInsertionText::prepare(c.text, true), c.afterText);
  }
  // Being a static_assert, this pins the flag at compile time, matching the cases above that keep
  // capitals and lower case unchanged.
  static_assert(!DictationInsertionText::adjustsCapitalisation);
}

TEST(DictationInsertionText, NormalisesAndCollapsesKeepingOneSpaceAtTheEnds) {
  // normalizeNewlines only maps each break to one space, counting "\r\n" as one. It neither
  // collapses runs nor trims, so two breaks give two spaces.
  EXPECT_EQ(DictationInsertionText::normalizeNewlines("a\r\n\r\nb\n"), "a  b ");
  // collapseWhitespace shrinks each blank run, no-break space included, to one space but keeps one
  // at each end; trimming is left to prepare.
  EXPECT_EQ(DictationInsertionText::collapseWhitespace("  a \t\u00a0 b\n"), " a b ");
  // A combining accent is not whitespace and stays attached to its base letter.
  EXPECT_EQ(DictationInsertionText::collapseWhitespace("e\u0301  x"), "e\u0301 x");
}

TEST(DictationInsertionText, TellsWhetherASpaceIsNeededAndAnythingWouldBeTyped) {
  struct Case {
    std::string text;
    bool needsSpace;
    bool insertable;
  };
  // needsLeadingSpace is true only when the text ends in a non-blank character, accented letters
  // included. isInsertable is false for empty or all-blank text made of spaces, tabs or no-break
  // spaces, yet a lone "\n" still counts as insertable.
  const Case cases[] = {
      {"word", true, true},      {"word ", false, true},   {"", false, false},
      {"line\n", false, true},   {" \t ", false, false},   {" a ", false, true},
      {"caf\u00e9", true, true}, {"\u00a0", false, false}, {"\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DictationInsertionText::needsLeadingSpace(c.text), c.needsSpace);
    EXPECT_EQ(DictationInsertionText::isInsertable(c.text), c.insertable);
  }
}

}  // namespace
}  // namespace quorvane
