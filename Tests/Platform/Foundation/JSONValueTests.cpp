/*
 * Tests the JSON reader. fromJSON returns an empty optional on any parse failure. A parsed value
 * answers member lookups with a pointer that is null for an absent key or a non-object, and its
 * typed accessors return null for a value of another kind.
 */
#include "Platform/Foundation/JSONValue.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

TEST(JSONValue, ReadsAnyDocumentKeepingBooleansApartFromNumbers) {
  const std::optional<JSONValue> value =
      JSONValue::fromJSON(R"({"a":true,"b":1,"c":"x","d":[null,2.5],"a":false})");
  ASSERT_TRUE(value.has_value());
  ASSERT_NE(value->member("a"), nullptr);
  EXPECT_EQ(*value->member("a"), JSONValue(false)) << "the last of two equal keys wins";
  // A JSON 1 must not read as true: asBool answers null for a number, so booleans and numbers stay
  // distinct kinds.
  EXPECT_EQ(value->member("b")->asBool(), nullptr);
  EXPECT_EQ(*value->member("b")->asNumber(), 1.0);
  EXPECT_EQ(*value->member("c")->asString(), "x");
  EXPECT_EQ(*value->member("d"), JSONValue(JSONValue::Array{nullptr, 2.5}));
  EXPECT_EQ(value->member("missing"), nullptr);
  // member on an array answers null rather than failing.
  EXPECT_EQ(JSONValue::fromJSON("[1]")->member("a"), nullptr);
}

TEST(JSONValue, RefusesTextThatIsNotJSONOrNestsTooDeep) {
  // kMaxDepth opening brackets is the deepest nesting accepted; one more must be refused, and
  // 100000 levels must come back empty as well.
  const std::string deepest(JSONValue::kMaxDepth, '[');
  const std::string tooDeep(JSONValue::kMaxDepth + 1, '[');
  // closed appends one ']' for each '[', giving a well-formed nest of empty arrays; for example
  // "[[" becomes "[[]]".
  const auto closed = [](const std::string& open) { return open + std::string(open.size(), ']'); };
  EXPECT_TRUE(JSONValue::fromJSON(closed(deepest)).has_value());
  EXPECT_FALSE(JSONValue::fromJSON(closed(tooDeep)).has_value());
  EXPECT_FALSE(JSONValue::fromJSON(closed(std::string(100000, '['))).has_value());
  for (const char* text : {"", "{", "{'a':1}", "[1,]", "\"\xff\"", "nul"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(JSONValue::fromJSON(text).has_value());
  }
}

}  // namespace
}  // namespace quorvane
