/*
 * Tests PropertyListSerialization. xmlData writes a PropertyListValue as an XML property list, and
 * propertyList parses bytes back, returning an empty optional when the input is not a property
 * list. The tests check that every kind round-trips unchanged and that elements of unsupported
 * kinds are left out. They also check that texts or keys holding a NUL are dropped while their
 * siblings are kept.
 */
#include "Platform/Foundation/PropertyListSerialization.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace quorvane {
namespace {

using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;
using namespace std::string_literals;

// Reads a file from the Fixtures folder under QUORVANE_SOURCE_DIR in binary mode so no byte is
// translated; a missing file records a failure and yields an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/Tests/Platform/Foundation/Fixtures/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in.is_open()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PropertyListSerialization, RoundTripsEveryKindWithoutChangingIt) {
  // The int64 extremes check that integers keep their full 64-bit width in both directions.
  const Dictionary root = {
      {"flag", false},
      {"count", std::numeric_limits<std::int64_t>::min()},
      {"max", std::numeric_limits<std::int64_t>::max()},
      {"whole double", 3.0},  // stays a double, never becomes an integer
      {"fraction", 0.1},
      {"text", "<a href=\"x\">&amp;</a> caf\u00e9 \u2026"},
      {"empty text", ""},
      {"bytes", Data(std::string("\0\1\xff", 3))},
      {"empty", Array{}},
      {"nested", Array{1, "two", Dictionary{{"three", true}, {"", Dictionary{}}}}},
      {"key <&> \u00e9", 7},
  };
  // An empty dictionary under an empty key checks that neither empty form is lost, and the key
  // with markup characters checks that keys are escaped like texts.
  const std::string xml = PropertyListSerialization::xmlData(root);
  EXPECT_NE(xml.find("<plist version=\"1.0\">"), std::string::npos);
  const std::optional<PropertyListValue> back = PropertyListSerialization::propertyList(xml);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, PropertyListValue(root));
}

TEST(PropertyListSerialization, RefusesWhatIsNotAPropertyList) {
  const char* const cases[] = {
      "",
      "not a plist",
      "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>",
      "{\"a\": 1}",
  };
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(PropertyListSerialization::propertyList(bytes), std::nullopt);
  }
}

TEST(PropertyListSerialization, LeavesOutKindsItDoesNotRepresent) {
  // The date element is of a kind the value type does not represent, so only "kept" survives.
  const std::string xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>when</key><date>2025-03-04T09:30:00Z</date><key>kept</key><string>x</string>"
      "</dict></plist>";
  EXPECT_EQ(PropertyListSerialization::propertyList(xml),
            PropertyListValue(Dictionary{{"kept", "x"}}));
}

// libplist takes a NUL inside a text (raw in XML, a UTF-16 NUL in a binary file) and then aborts
// the process when the text or key is read back: a preferences file like these stopped every
// launch.
TEST(PropertyListSerialization, RefusesTextsAndKeysHoldingANulAndReadsTheRest) {
  struct Case {
    const char* name;
    std::string bytes;
    PropertyListValue expected;
  };
  // The nested case uses the s suffix so the std::string keeps its raw NULs. Only the strings
  // holding one vanish: the array keeps "c", and the inner dictionary keeps "ok".
  const Case cases[] = {
      {"XML text", fixture("nul-in-xml-string.plist"), Dictionary{{"kept", "yes"}}},
      {"binary UTF-16 text", fixture("nul-in-utf16-string.plist"), Dictionary{{"kept", "yes"}}},
      {"binary UTF-16 key", fixture("nul-in-utf16-key.plist"), Dictionary{{"kept", "yes"}}},
      {"nested in an array and a dictionary",
       "<plist version=\"1.0\"><dict><key>list</key><array><string>a\0b</string><string>c</string>"
       "</array><key>inner</key><dict><key>no</key><string>\0</string><key>ok</key><true/></dict>"
       "</dict></plist>"s,
       Dictionary{{"list", Array{"c"}}, {"inner", Dictionary{{"ok", true}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertyListSerialization::propertyList(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace quorvane
