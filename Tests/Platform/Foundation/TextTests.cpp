/*
 * Tests the Unicode helpers in Text, which work on UTF-8 byte strings. They cover whitespace
 * classification, trimming, grapheme counting and cutting, locale-aware case-insensitive
 * comparison and sorting, lowercasing, repair of ill-formed bytes, and splitting into characters.
 * In the cases shown, trimming and cutting keep ill-formed bytes whole. Comparison reads such
 * bytes as U+FFFD, and firstCodePoint does the same.
 */
#include "Platform/Foundation/Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Support/ScopedEnvironmentVariable.hpp"

namespace quorvane {
namespace {

TEST(Text, WhitespaceAndNewlinesAreThePlatformSet) {
  const char32_t members[] = {0x20,   0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x85,   0xA0,  0x1680,
                              0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Each code point is checked under its own trace, so a failure shows the number that was
  // misclassified.
  for (const char32_t c : members) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(Text::isWhitespaceOrNewline(c));
  }
  const char32_t others[] = {0x00, 0x08, 0x0E, 0x1C, 0x1F, 'a', 0x200B, 0x180E, 0xFEFF, 0x2060};
  for (const char32_t c : others) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_FALSE(Text::isWhitespaceOrNewline(c));
  }
}

TEST(Text, TrimsBothEndsAndKeepsIllFormedBytesWhole) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Trimming stops at an ill-formed byte or a cut sequence as it would at any non-whitespace. In
  // the last case, the leading whitespace goes, but the trailing cut bytes end the trim, so the
  // space before them stays.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  a b \n", "a b"},
      {"\u00a0\u3000https://x\u2029\u0085", "https://x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not whitespace
      {"\xff  ", "\xff"},
      {" \xe2\x80", "\xe2\x80"},  // a cut three-byte sequence stays whole
      {"\xe2\x80\xa8 a \xe2\x80", "a \xe2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text::trimmingWhitespaceAndNewlines(c.text), c.trimmed);
    // isBlank must agree with trimming to nothing in every case.
    EXPECT_EQ(Text::isBlank(c.text), c.trimmed.empty());
  }
}

TEST(Text, CountsAndCutsGraphemeClusters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t count;
    std::size_t limit;
    std::string prefix;
  };
  const Case cases[] = {
      {"empty", "", 0, 3, ""},
      {"ascii", "abc", 3, 2, "ab"},
      {"ascii under limit", "abc", 3, 5, "abc"},
      {"zero", "abc", 3, 0, ""},
      {"combining accent", "e\u0301x", 2, 1, "e\u0301"},
      {"flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2, 1, "\U0001F1E9\U0001F1EA"},
      {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", 2, 1,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"crlf", "\r\nx", 2, 1, "\r\n"},
      {"multi-byte", "a\u20ACb", 3, 2, "a\u20AC"},
      {"stray bytes",
       "\xff\xfe"
       "a",
       3, 1, "\xff"},
      {"cut sequence",
       "\xe2\x82"
       "a",
       2, 1, "\xe2\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text::graphemeCount(c.text), c.count);
    EXPECT_EQ(Text::prefix(c.text, c.limit), c.prefix);
    // Cutting to the limit keeps one cluster less (room for an ellipsis), only when over it.
    const std::size_t kept = c.limit > 0 ? c.limit - 1 : 0;
    const std::optional<std::size_t> cut = Text::cutOffset(c.text, c.limit, kept);
    if (c.count > c.limit) {
      EXPECT_EQ(cut, Text::prefix(c.text, kept).size());
    } else {
      EXPECT_EQ(cut, std::nullopt);
    }
  }
}

TEST(Text, ComparesIgnoringCaseInTheGivenLanguage) {
  struct Case {
    const char* a;
    const char* b;
    const char* locale;
    std::weak_ordering expected;
  };
  const Case cases[] = {
      {"a", "A", "", std::weak_ordering::equivalent},
      {"\u00c9cole", "\u00e9COLE", "fr", std::weak_ordering::equivalent},
      {"apple", "Banana", "", std::weak_ordering::less},
      {"Zebra", "apple", "", std::weak_ordering::greater},
      {"e", "\u00e9", "", std::weak_ordering::less},  // accents still count
      {"\u00f6", "z", "de", std::weak_ordering::less},
      {"\u00f6", "z", "sv", std::weak_ordering::greater},
      {"item 2", "Item 10", "", std::weak_ordering::greater},
      {"\xff", "\xfe", "", std::weak_ordering::equivalent},  // both read as U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " in " + c.locale);
    EXPECT_EQ(Text::localizedCaseInsensitiveCompare(c.a, c.b, c.locale), c.expected);
  }
}

TEST(Text, SortsNamesInTheProcessLanguage) {
  std::vector<std::string> names = {"\u00d6land", "banana", "Zulu", "Apple", "apple"};
  std::stable_sort(names.begin(), names.end(), Text::LocalizedCaseInsensitiveLess());
  // The test process runs in the C locale: the root order, case ignored, ties kept in place.
  EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apple", "banana", "\u00d6land", "Zulu"}));

  const test::ScopedEnvironmentVariable swedish("LC_ALL", "sv_SE.UTF-8");
  // A comparator made after LC_ALL is set sorts in Swedish order, which moves the name starting
  // with the letter with diaeresis after "Zulu".
  std::stable_sort(names.begin(), names.end(), Text::LocalizedCaseInsensitiveLess());
  EXPECT_EQ(names, (std::vector<std::string>{"Apple", "apple", "banana", "Zulu", "\u00d6land"}));
}

TEST(Text, LowercasesEveryScriptWithoutALocale) {
  struct Case {
    const char* text;
    const char* lower;
  };
  const Case cases[] = {{"Google-Meet", "google-meet"},
                        {"MS Teams", "ms teams"},
                        {"\u00c4RGER \u00dcBER", "\u00e4rger \u00fcber"},
                        {"\u0130stanbul", "i\u0307stanbul"},
                        {"\u03a3\u039f\u03a6\u0399\u0391", "\u03c3\u03bf\u03c6\u03b9\u03b1"},
                        {"", ""},
                        {"already lower 123", "already lower 123"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text::lowercased(c.text), c.lower);
  }
}

TEST(Text, TrimsHorizontalWhitespaceButKeepsLineBreaks) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Horizontal trimming removes spaces, tabs and wide spaces but stops at line breaks, so "\n a
  // \n" is unchanged even though spaces sit next to its breaks.
  const Case cases[] = {
      {"", ""},
      {" \t a b \t ", "a b"},
      {"\u00a0\u2003x\u3000", "x"},
      {"\n a \n", "\n a \n"},
      {" \u2028 ", "\u2028"},  // a line separator is not horizontal
      {"\xff ", "\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Text::trimmingHorizontalWhitespace(c.text), c.trimmed);
  }
  EXPECT_TRUE(Text::isHorizontalWhitespace(U'\t'));
  EXPECT_FALSE(Text::isHorizontalWhitespace(U'\n'));
}

TEST(Text, RepairsIllFormedUTF8ByMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  // Each maximal subpart becomes one U+FFFD: a run that could still begin a valid sequence counts
  // as one unit, while bytes that can never start or continue one are replaced singly.
  const Case cases[] = {
      {"caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {"\xe2\x82x", "\uFFFDx"},                // a cut three-byte sequence is one replacement
      {"\xc0\xaf", "\uFFFD\uFFFD"},            // an overlong form is two
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is three
      {"\xf0\x9f\x98", "\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repaired);
    EXPECT_EQ(Text::replacingIllFormedSequences(c.bytes), c.repaired);
  }
}

TEST(Text, SplitsIntoCharactersAndTellsLettersByTheirFirstCodePoint) {
  // The text mixes a combining accent, CRLF, ASCII, a flag pair, a sharp s and a stray byte, so
  // graphemes must return eight views in order, each kept whole.
  const std::string text = "e\u0301\r\nA1 \U0001F1E9\U0001F1EA\u00df\xff";
  EXPECT_EQ(Text::graphemes(text),
            (std::vector<std::string_view>{"e\u0301", "\r\n", "A", "1", " ", "\U0001F1E9\U0001F1EA",
                                           "\u00df", "\xff"}));
  EXPECT_TRUE(Text::graphemes("").empty());

  struct Case {
    std::string character;
    bool letter;
  };
  const Case cases[] = {{"a", true},       {"Z", true},    {"e\u0301", true}, {"\u00df", true},
                        {"\u0436", true},  {"1", false},   {" ", false},      {"-", false},
                        {"\u0301", false}, {"\xff", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(Text::isLetter(*Text::firstCodePoint(c.character)), c.letter);
  }
  // Empty text has no first code point, while an ill-formed byte gives U+FFFD instead of failing.
  EXPECT_EQ(Text::firstCodePoint(""), std::nullopt);
  EXPECT_EQ(Text::firstCodePoint("\xff"), U'\uFFFD');
}

}  // namespace
}  // namespace quorvane
