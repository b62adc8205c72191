/*
 * Tests UUID. random makes version-4 identifiers whose uuidString is upper case and parses back to
 * the same value. fromString accepts the hyphenated form in either case and refuses other forms,
 * and a default UUID prints as all zeros.
 */
#include "Platform/Foundation/UUID.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvane {
namespace {

TEST(UUID, RandomIsVersionFourWithUpperCaseText) {
  std::set<UUID> seen;
  for (int i = 0; i < 64; ++i) {
    const UUID id = UUID::random();
    // The high four bits of byte 6 hold the version, 4, and the top two bits of byte 8 hold the
    // variant, binary 10, which is 2.
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    const std::string text = id.uuidString();
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
    EXPECT_EQ(UUID::fromString(text), id);
    seen.insert(id);
  }
  // All 64 draws must differ; a repeat would leave the set smaller.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UUID, ParsesEitherCaseAndRefusesOtherForms) {
  const auto upper = UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  ASSERT_TRUE(upper);
  EXPECT_EQ(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), upper);
  EXPECT_EQ(upper->lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(upper->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

  const char* refused[] = {
      "",
      "E621E1F8C36C495A93FC0C247A3E6E5F",
      "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
      "E621E1F8_C36C-495A-93FC-0C247A3E6E5F",
      "E621E1F8-C36C-495A-93FC-0C247A3E6E-5",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(UUID::fromString(text));
  }
}

TEST(UUID, DefaultIsNil) { EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000"); }

}  // namespace
}  // namespace quorvane
