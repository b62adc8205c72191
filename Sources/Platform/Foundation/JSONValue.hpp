// A JSON value read without a schema, as the platform's JSON serialisation hands it over: null, a
// Boolean, a number, a string, a list or an object with string keys. Booleans and numbers stay
// apart (true is not 1). For texts whose shape is checked by hand (messages from the page script,
// frames from the speech-to-text service); records with a fixed shape go through JSONCoding
// instead. A plain value: any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  using Object = std::map<std::string, JSONValue, std::less<>>;

  static constexpr int kMaxDepth = 256;

  JSONValue() = default;  // null
  JSONValue(std::nullptr_t) {}
  JSONValue(bool value) : value_(value) {}
  JSONValue(double value) : value_(value) {}
  JSONValue(int value) : value_(static_cast<double>(value)) {}
  JSONValue(std::string value) : value_(std::move(value)) {}
  JSONValue(const char* value) : value_(std::string(value)) {}
  JSONValue(Array value) : value_(std::move(value)) {}
  JSONValue(Object value) : value_(std::move(value)) {}

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
  // Each answers nullptr unless the value is of that type.
  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const double* asNumber() const { return std::get_if<double>(&value_); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const Array* asArray() const { return std::get_if<Array>(&value_); }
  const Object* asObject() const { return std::get_if<Object>(&value_); }

  // The member of an object; nullptr for a missing key or a value that is not an object.
  const JSONValue* member(std::string_view key) const;

  // Compact JSON text (what JSON.stringify gives for the same value). Non-finite numbers become
  // null, as in script.
  std::string toJSON() const;
  // Absent when the text is not JSON, or nests arrays and objects deeper than kMaxDepth (a limit
  // that keeps hostile input from exhausting the stack). Duplicate keys: the last one wins.
  static std::optional<JSONValue> fromJSON(std::string_view text);

  bool operator==(const JSONValue&) const = default;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_ = nullptr;
};

}  // namespace quorvane
