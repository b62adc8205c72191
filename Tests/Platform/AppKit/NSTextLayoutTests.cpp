/*
 * Checks how text is split into lines for a font, a width, a break mode and a line limit. It
 * covers wrapping at spaces, breaking an over-long word, keeping line feeds, marking a line-limit
 * cut with an ellipsis, and truncating at head or tail. Every cut falls between code points, and
 * clipping keeps the text whole. The second test checks that a wrapping label's intrinsic size
 * grows in height within its preferred width and shrinks back to one line under a one-line limit.
 */
#include "Platform/AppKit/NSAttributedString.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/NSTextField.hpp"

namespace quorvane::appkit {
namespace {

using Lines = std::vector<std::string>;
const std::string kEllipsis = "\xE2\x80\xA6";

TEST(NSTextLayout, WrapsTruncatesAndLimitsLinesOnCodePointBoundaries) {
  const NSFont font = NSFont::systemFont(13);
  // Widths are measured with the same font as the layout, so each case's limit fits its expected
  // text exactly.
  const auto width = [&font](const std::string& text) { return NSTextLayout::width(text, font); };
  std::string e;  // "é" forty times: two bytes each
  for (int i = 0; i < 40; ++i) e += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string text;
    CGFloat maxWidth;
    NSLineBreakMode mode;
    int maxLines;
    Lines expected;
  };
  // A maxWidth of 0 sets no width limit and a maxLines of 0 sets no line limit, as "fits" and
  // "keeps line feeds" show. In "tail", the width holds exactly three two-byte characters plus the
  // ellipsis, so no character is split.
  const Case cases[] = {
      {"fits", "aaaa bbbb", 0, NSLineBreakMode::byWordWrapping, 0, {"aaaa bbbb"}},
      {"wraps at spaces", "aaaa bbbb cccc", width("aaaa bbbb"), NSLineBreakMode::byWordWrapping, 0,
       {"aaaa bbbb", "cccc"}},
      {"keeps line feeds", "one\ntwo", 0, NSLineBreakMode::byTruncatingTail, 0, {"one", "two"}},
      {"breaks a long word", "abcdefgh", width("abcd"), NSLineBreakMode::byWordWrapping, 0,
       {"abcd", "efgh"}},
      {"line limit marks the cut", "one\ntwo\nthree", 0, NSLineBreakMode::byWordWrapping, 2,
       {"one", "two" + kEllipsis}},
      {"tail", e, width("\xC3\xA9\xC3\xA9\xC3\xA9" + kEllipsis), NSLineBreakMode::byTruncatingTail,
       0, {"\xC3\xA9\xC3\xA9\xC3\xA9" + kEllipsis}},
      {"tail over several lines wraps first", "aaaa bbbb cccc", width("aaaa bbbb"),
       NSLineBreakMode::byTruncatingTail, 2, {"aaaa bbbb", "cccc"}},
      {"head", "start middle end", width(kEllipsis + "end"), NSLineBreakMode::byTruncatingHead, 0,
       {kEllipsis + "end"}},
      {"clipping keeps the text", "aaaa bbbb", width("a"), NSLineBreakMode::byClipping, 0,
       {"aaaa bbbb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NSTextLayout::lines(c.text, font, c.maxWidth, c.mode, c.maxLines), c.expected);
  }
  // A cut line that has no room for the ellipsis gives up characters to fit it.
  const Lines cut = NSTextLayout::lines("aaaa bbbb cccc", font, width("aaaa"),
                                        NSLineBreakMode::byWordWrapping, 2);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], "aaaa");
  EXPECT_TRUE(cut[1].ends_with(kEllipsis) && cut[1].starts_with("b")) << cut[1];
  EXPECT_LE(width(cut[1]), width("aaaa"));
}

TEST(NSTextLayout, WrappingLabelGrowsDownwardsWithinItsPreferredWidth) {
  auto label = NSTextField::wrappingLabelWithString("Opens your browser to sign in. Google does "
                                                    "not allow sign-in inside an app window.");
  label->setFont(NSFont::systemFont(11));
  const NSSize oneLine = label->intrinsicContentSize();
  // At 200 points the text needs at least two lines.
  label->setPreferredMaxLayoutWidth(200);
  const NSSize wrapped = label->intrinsicContentSize();
  EXPECT_LE(wrapped.width, 200);
  EXPECT_GE(wrapped.height, 2 * oneLine.height);
  // A one-line limit brings the height back to that of the unwrapped text.
  label->setMaximumNumberOfLines(1);
  EXPECT_EQ(label->intrinsicContentSize().height, oneLine.height);
}

}  // namespace
}  // namespace quorvane::appkit
