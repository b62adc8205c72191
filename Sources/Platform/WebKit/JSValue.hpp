// A value as it crosses between page script and native code: null, a Boolean, a number, a string, a
// list or an object with string keys. Booleans and numbers stay apart (true is not 1), as they do
// when the web view hands a posted message to native code. A plain value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::webkit {

class JSValue {
 public:
  using Array = std::vector<JSValue>;
  using Object = std::map<std::string, JSValue, std::less<>>;

  JSValue() = default;  // null
  JSValue(std::nullptr_t) {}
  JSValue(bool value) : value_(value) {}
  JSValue(double value) : value_(value) {}
  JSValue(int value) : value_(static_cast<double>(value)) {}
  JSValue(std::string value) : value_(std::move(value)) {}
  JSValue(const char* value) : value_(std::string(value)) {}
  JSValue(Array value) : value_(std::move(value)) {}
  JSValue(Object value) : value_(std::move(value)) {}

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(value_); }
  // Each answers nullptr unless the value is of that type.
  const bool* asBool() const { return std::get_if<bool>(&value_); }
  const double* asNumber() const { return std::get_if<double>(&value_); }
  const std::string* asString() const { return std::get_if<std::string>(&value_); }
  const Array* asArray() const { return std::get_if<Array>(&value_); }
  const Object* asObject() const { return std::get_if<Object>(&value_); }

  // The member of an object; nullptr for a missing key or a value that is not an object.
  const JSValue* member(std::string_view key) const;

  // Compact JSON text (what JSON.stringify gives for the same value). Non-finite numbers become
  // null, as in script.
  std::string toJSON() const;
  // nullopt when the text is not JSON.
  static std::optional<JSValue> fromJSON(std::string_view text);

  bool operator==(const JSValue&) const = default;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_ = nullptr;
};

}  // namespace quorvane::webkit
