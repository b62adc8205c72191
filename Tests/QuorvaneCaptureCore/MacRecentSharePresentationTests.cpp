/*
 * Checks MacRecentSharesPresentation::resolve, which turns a span of recent shares into rows
 * holding a relative age text measured from a given now. One test passes single shares through
 * ageText to fix the age wording, including negative and non-finite ages. The other test checks
 * that rows keep input order and duplicate ids.
 */
#include "QuorvaneCaptureCore/MacRecentSharePresentation.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvane {
namespace {

const Date kNow(800000000);

// Resolves a one-element span and returns that single row's time text.
std::string ageText(double secondsAgo) {
  const MacRecentShare share{"a", "Title", kNow.addingTimeInterval(-secondsAgo)};
  return MacRecentSharesPresentation::resolve(std::span(&share, 1), kNow).rows.at(0).timeText;
}

TEST(MacRecentSharesPresentation, WritesTheAgeInTheLargestWholeUnit) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    double secondsAgo;
    const char* text;
  };
  // Ages under 60 s, negative ages, NaN and negative infinity all read "just now". Otherwise the
  // count is in the largest whole unit, rounded down: 3599 s gives 59m and 86399 s gives 23h.
  const Case cases[] = {
      {-5, "just now"},
      {0, "just now"},
      {59.9, "just now"},
      {60, "1m ago"},
      {3599, "59m ago"},
      {3600, "1h ago"},
      {86399, "23h ago"},
      {86400, "1d ago"},
      {45 * 86400, "45d ago"},
      {kNaN, "just now"},
      {-kInfinity, "just now"},
      // Far beyond any real share: the count saturates instead of overflowing.
      {1e300, "9223372036854775807d ago"},
      {kInfinity, "9223372036854775807d ago"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondsAgo);
    EXPECT_EQ(ageText(c.secondsAgo), c.text);
  }
}

TEST(MacRecentSharesPresentation, KeepsEveryShareInInputOrder) {
  const std::vector<MacRecentShare> shares = {{"b", "Older", kNow.addingTimeInterval(-7200)},
                                              {"a", "Newer", kNow.addingTimeInterval(-60)},
                                              {"a", "Same id", kNow}};
  // Rows are neither sorted nor deduplicated, so the repeated id "a" yields two rows.
  const auto presentation = MacRecentSharesPresentation::resolve(shares, kNow);
  const std::vector<MacRecentSharesPresentation::Row> expected = {
      {"b", "Older", "2h ago"}, {"a", "Newer", "1m ago"}, {"a", "Same id", "just now"}};
  EXPECT_EQ(presentation.rows, expected);
  EXPECT_FALSE(presentation.isEmpty());
  // An empty span yields a presentation that reports itself empty.
  EXPECT_TRUE(MacRecentSharesPresentation::resolve({}, kNow).isEmpty());
}

}  // namespace
}  // namespace quorvane
