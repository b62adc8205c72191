/*
 * Tests the JSON encoder and decoder on test types whose encodeJSON and decodeJSON overloads map
 * fields to keys through JSONObjectWriter and JSONObjectReader. Sample mixes two integer widths, a
 * double, text, a UUID, a Date, an enum stored as a raw string, a nested object, an array of
 * objects and optional fields. kSampleJSON is its compact encoding, and withValue edits that text
 * one key at a time to build accepted and rejected variants. Failures are checked for their
 * JSONCodingError kind and their key path.
 */
#include "Platform/Foundation/JSONCoding.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {
namespace {

enum class Color { red, darkBlue };

// With only two enumerators, every value other than red maps to darkBlue.
std::string_view rawValue(Color color) { return color == Color::red ? "red" : "darkBlue"; }

// Matching is exact and case-sensitive. Unknown text gives no value, which the decoder turns into
// dataCorrupted at that key.
std::optional<Color> colorFromRaw(std::string_view raw) {
  if (raw == "red") return Color::red;
  if (raw == "darkBlue") return Color::darkBlue;
  return std::nullopt;
}

struct Inner {
  bool flag = false;
  std::optional<std::string> note;
  bool operator==(const Inner&) const = default;
};

void encodeJSON(JSONObjectWriter& out, const Inner& value) {
  out.set("flag", value.flag);
  // An empty note is left out of the output, as the inner object in kSampleJSON shows.
  out.set("note", value.note);
}

void decodeJSON(const JSONObjectReader& in, Inner& value) {
  value.flag = in.required<bool>("flag");
  // As the until cases show, optional gives no value for an absent or null key but throws for a
  // value of another type.
  value.note = in.optional<std::string>("note");
}

struct Sample {
  std::int64_t count = 0;
  std::int32_t small = 0;
  double ratio = 0;
  std::string name;
  UUID id;
  Date at;
  Color color = Color::red;
  Inner inner;
  std::vector<Inner> items;
  std::optional<Date> until;
  std::optional<Color> shade;
  bool operator==(const Sample&) const = default;
};

void encodeJSON(JSONObjectWriter& out, const Sample& value) {
  out.set("count", value.count);
  out.set("small", value.small);
  out.set("ratio", value.ratio);
  out.set("name", value.name);
  out.set("id", value.id);
  out.set("at", value.at);
  out.set("color", value.color);
  out.set("inner", value.inner);
  out.set("items", value.items);
  out.set("until", value.until);
  out.set("shade", value.shade);
}

void decodeJSON(const JSONObjectReader& in, Sample& value) {
  value.count = in.required<std::int64_t>("count");
  value.small = in.required<std::int32_t>("small");
  value.ratio = in.required<double>("ratio");
  value.name = in.required<std::string>("name");
  value.id = in.required<UUID>("id");
  value.at = in.required<Date>("at");
  // This overload decodes the raw string through the function and throws dataCorrupted when the
  // function gives no value.
  value.color = in.required("color", colorFromRaw);
  value.inner = in.required<Inner>("inner");
  value.items = in.required<std::vector<Inner>>("items");
  value.until = in.optional<Date>("until");
  value.shade = in.optional("shade", colorFromRaw);
}

// Keys are in sorted order, and the encoder output must match this text byte for byte. until and
// shade are absent because they are empty, and the UUID is upper-case although sample() parses
// lower-case text.
constexpr const char* kSampleJSON =
    R"({"at":736000000.5,"color":"darkBlue","count":-7,"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
    R"("inner":{"flag":true},"items":[{"flag":false,"note":"n"},{"flag":true}],"name":"café",)"
    R"("ratio":0.25,"small":12})";

// until and shade stay empty to match kSampleJSON.
Sample sample() {
  Sample s;
  s.count = -7;
  s.small = 12;
  s.ratio = 0.25;
  s.name = "café";
  s.id = *UUID::fromString("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  s.at = Date(736000000.5);
  s.color = Color::darkBlue;
  s.inner = Inner{true, std::nullopt};
  s.items = {Inner{false, "n"}, Inner{true, std::nullopt}};
  return s;
}

// kSampleJSON with `key` set to `value` (raw JSON) or, with an empty value, removed.
std::string withValue(const std::string& key, const std::string& value) {
  std::string text = kSampleJSON;
  const std::string needle = "\"" + key + "\":";
  // Finds the first occurrence of the quoted key with its colon, which can be inside a nested
  // object. An absent key is appended before the final closing brace.
  const std::size_t start = text.find(needle);
  if (start == std::string::npos)
    return text.substr(0, text.size() - 1) + ",\"" + key + "\":" + value + "}";
  std::size_t end = start + needle.size();
  int depth = 0;
  // Scans to the comma or closing brace that ends the value at depth zero, counting brackets so
  // that nested objects and arrays are stepped over.
  while (end < text.size() && !(depth == 0 && (text[end] == ',' || text[end] == '}'))) {
    if (text[end] == '{' || text[end] == '[') ++depth;
    if (text[end] == '}' || text[end] == ']') --depth;
    ++end;
  }
  if (!value.empty())
    return text.replace(start + needle.size(), end - start - needle.size(), value);
  // When removing a key, the comma after its value goes too, so the remaining members stay
  // separated by single commas.
  if (text[end] == ',') ++end;
  return text.erase(start, end - start);
}

TEST(JSONCoding, RoundTripsEveryValueForm) {
  const std::string text = JSONEncoder().encode(sample());
  // The compact default output must equal kSampleJSON exactly, so key order, spacing and number
  // formatting are all fixed.
  EXPECT_EQ(text, kSampleJSON);
  EXPECT_EQ(JSONDecoder().decode<Sample>(text), sample());

  Sample full = sample();
  // A negative fractional date and a set shade cover the optional fields that kSampleJSON leaves
  // out.
  full.until = Date(-1.5);
  full.shade = Color::red;
  EXPECT_EQ(JSONDecoder().decode<Sample>(JSONEncoder().encode(full)), full);
}

TEST(JSONCoding, PrettyOutputSortsKeysAtEveryLevel) {
  const Inner inner{true, "x"};
  // Pretty output uses two-space indentation and ": " separators. The later checks show that keys
  // are also sorted inside nested objects and array elements.
  EXPECT_EQ(JSONEncoder(JSONEncoder::OutputFormatting::prettyPrintedSortedKeys).encode(inner),
            "{\n  \"flag\": true,\n  \"note\": \"x\"\n}");
  const std::string pretty =
      JSONEncoder(JSONEncoder::OutputFormatting::prettyPrintedSortedKeys).encode(sample());
  EXPECT_LT(pretty.find("\"at\""), pretty.find("\"color\""));
  EXPECT_LT(pretty.find("\"flag\": false"), pretty.find("\"note\""));
  EXPECT_EQ(JSONDecoder().decode<Sample>(pretty), sample());
}

TEST(JSONCoding, AcceptsWhatAStrictReaderMay) {
  struct Case {
    const char* name;
    std::string json;
  };
  // Each case changes one key and must still decode to sample(). An extra key is ignored, null
  // reads as an empty optional, -7.0 fits an integer, UUID letter case does not matter, and
  // escapes are resolved.
  const Case cases[] = {
      {"unknown key", withValue("extra", R"({"deep":[1,2]})")},
      {"null optional", withValue("until", "null")},
      {"integral float", withValue("count", "-7.0")},
      {"lower-case UUID", withValue("id", R"("6f9619ff-8b86-d011-b42d-00c04fc964ff")")},
      {"escaped text", withValue("name", R"("caf\u00e9")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JSONDecoder().decode<Sample>(c.json), sample());
  }
  EXPECT_EQ(JSONDecoder().decode<Sample>(withValue("at", "736000000")).at, Date(736000000));
  // 18446744073709551615 is 2^64 - 1, which rounds to exactly 2^64 as a double, so an integer too
  // large for 64 bits still reads as a double.
  EXPECT_EQ(JSONDecoder().decode<Sample>(withValue("ratio", "18446744073709551615")).ratio, 0x1p64);
}

TEST(JSONCoding, RejectsMalformedRecordsNamingTheKeyPath) {
  using Kind = JSONCodingError::Kind;
  struct Case {
    const char* name;
    std::string json;
    Kind kind;
    std::string keyPath;
  };
  // Key paths join object keys with dots and array indexes in brackets, as in items[1].flag, and
  // the root is the empty path. Fractions and out-of-range numbers for integers are dataCorrupted,
  // a value of the wrong JSON type is typeMismatch, and a Date accepts only a number.
  const Case cases[] = {
      {"not JSON", "{\"count\":", Kind::dataCorrupted, ""},
      {"not an object", "[1]", Kind::typeMismatch, ""},
      {"missing key", withValue("name", ""), Kind::keyNotFound, "name"},
      {"null required", withValue("count", "null"), Kind::valueNotFound, "count"},
      {"number for Boolean", withValue("inner", R"({"flag":1})"), Kind::typeMismatch, "inner.flag"},
      {"text for integer", withValue("count", R"("7")"), Kind::typeMismatch, "count"},
      {"fraction for integer", withValue("count", "7.5"), Kind::dataCorrupted, "count"},
      {"beyond 32 bits", withValue("small", "2147483648"), Kind::dataCorrupted, "small"},
      {"beyond 64 bits", withValue("count", "9223372036854775808"), Kind::dataCorrupted, "count"},
      {"huge float", withValue("count", "1e19"), Kind::dataCorrupted, "count"},
      {"bad UUID", withValue("id", R"("6F9619FF8B86D011B42D00C04FC964FF")"), Kind::dataCorrupted,
       "id"},
      {"unknown raw value", withValue("color", R"("DarkBlue")"), Kind::dataCorrupted, "color"},
      {"date as ISO text", withValue("at", R"("2024-05-01T09:00:00Z")"), Kind::typeMismatch, "at"},
      {"optional of wrong type", withValue("until", "true"), Kind::typeMismatch, "until"},
      {"optional raw value", withValue("shade", R"("blue")"), Kind::dataCorrupted, "shade"},
      {"array element", withValue("items", R"([{"flag":true},{"note":"x"}])"), Kind::keyNotFound,
       "items[1].flag"},
      {"object for array", withValue("items", "{}"), Kind::typeMismatch, "items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)JSONDecoder().decode<Sample>(c.json);
      ADD_FAILURE() << "decoded " << c.json;
    } catch (const JSONCodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << error.description();
      EXPECT_EQ(error.keyPath(), c.keyPath) << error.description();
      // The message text must also contain the key path, so a logged error points at the field.
      EXPECT_NE(std::string(error.what()).find(c.keyPath), std::string::npos);
    }
  }
}

TEST(JSONCoding, RefusesValuesJSONCannotHold) {
  struct Case {
    const char* name;
    Sample value;
    std::string keyPath;
  };
  Sample nanRatio = sample();
  nanRatio.ratio = std::numeric_limits<double>::quiet_NaN();
  Sample infiniteDate = sample();
  infiniteDate.until = Date(std::numeric_limits<double>::infinity());
  Sample badText = sample();
  badText.items[1].note = std::string("\xff\xfe");
  // NaN and infinity have no JSON form and fail with the field's key. Invalid UTF-8 text is
  // expected to fail with an empty key path, not items[1].note.
  const Case cases[] = {{"NaN", nanRatio, "ratio"},
                        {"infinite optional date", infiniteDate, "until"},
                        {"invalid UTF-8", badText, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)JSONEncoder().encode(c.value);
      ADD_FAILURE() << "encoded";
    } catch (const JSONCodingError& error) {
      EXPECT_EQ(error.kind(), JSONCodingError::Kind::invalidValue);
      EXPECT_EQ(error.keyPath(), c.keyPath);
    }
  }
}

}  // namespace
}  // namespace quorvane
