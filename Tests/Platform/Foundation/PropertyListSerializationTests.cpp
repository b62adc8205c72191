#include "Platform/Foundation/PropertyListSerialization.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace quorvane {
namespace {

using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;

TEST(PropertyListSerialization, RoundTripsEveryKindWithoutChangingIt) {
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
  const std::string xml =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>when</key><date>2025-03-04T09:30:00Z</date><key>kept</key><string>x</string>"
      "</dict></plist>";
  EXPECT_EQ(PropertyListSerialization::propertyList(xml),
            PropertyListValue(Dictionary{{"kept", "x"}}));
}

}  // namespace
}  // namespace quorvane
