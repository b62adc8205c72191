#include "QuorvaneCapturePersistence/NameSearch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {
namespace {

// What the search must answer: the names std::string_view::find finds in the text.
std::vector<std::size_t> namesFoundOneByOne(const std::vector<std::string_view>& names,
                                            std::string_view text) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (text.find(names[i]) != std::string_view::npos) found.push_back(i);
  }
  return found;
}

// Names that overlap, nest, end where others end and start inside others, as recording names in a
// file this build cannot decode do.
TEST(NameSearch, FindsExactlyTheNamesTheTextHolds) {
  const std::vector<std::string_view> names = {
      "A.wav", "BA.wav", "ABA.wav", ".wav.wav", "a/b.wav", std::string_view("n\0l.wav", 7)};
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"only the suffix", ".wav"},
      {"one name inside another", R"({"audioFilePath":"/x/ABA.wav"})"},
      {"a name cut short", "BA.wa"},
      {"overlapping occurrences", "ABA.wav.wav"},
      {"at the start and the end", "A.wav BA.wav"},
      {"a separator inside a name", "a/b.wav"},
      {"a NUL inside a name", std::string("n\0l.wav", 7)},
      {"bytes that are not UTF-8",
       "\xff\xfe"
       "BA.wav\x80"},
  };
  const NameSearch search(names, ".wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(search.namesIn(c.text), namesFoundOneByOne(names, c.text));
  }
  // Seeded names and texts over a few letters, so that names overlap everywhere.
  std::mt19937 random(20240501);
  const std::string letters = "AB.wav/";
  const auto randomText = [&](std::size_t maxLength) {
    std::string text(1 + random() % maxLength, ' ');
    for (char& c : text) c = letters[random() % letters.size()];
    return text;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> owned;
    for (int i = 0; i < 30; ++i) {
      std::string name = randomText(6) + ".wav";
      if (std::find(owned.begin(), owned.end(), name) == owned.end()) owned.push_back(name);
    }
    const std::vector<std::string_view> randomNames(owned.begin(), owned.end());
    const NameSearch each(randomNames, ".wav");
    for (int text = 0; text < 5; ++text) {
      const std::string bytes = randomText(200);
      SCOPED_TRACE(bytes);
      EXPECT_EQ(each.namesIn(bytes), namesFoundOneByOne(randomNames, bytes));
    }
  }
}

}  // namespace
}  // namespace quorvane
