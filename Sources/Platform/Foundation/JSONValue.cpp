/*
 * Gives JSONValue its text form by converting through nlohmann::json. Parsing runs nlohmann
 * without exceptions, then copies the tree into JSONValue, giving up past kMaxDepth nested
 * containers. Writing copies the other way and dumps compactly.
 */
#include "Platform/Foundation/JSONValue.hpp"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace quorvane {
namespace {

nlohmann::json toNlohmann(const JSONValue& value) {
  if (const bool* b = value.asBool()) return *b;
  if (const double* d = value.asNumber()) {
    // NaN and infinities become null, as JSON.stringify writes them.
    if (!std::isfinite(*d)) return nullptr;
    // Integral values print without a fraction, as JSON.stringify prints them.
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    // 3.0 prints as 3 and -0.0 as 0, both as in script. 0.5 stays a double, and so does 1e16: past
    // 2^53 not every integer is exact, so the integer form is not used.
    if (std::trunc(*d) == *d && std::fabs(*d) < kExactIntegers)
      return static_cast<std::int64_t>(*d);
    return *d;
  }
  if (const std::string* s = value.asString()) return *s;
  if (const JSONValue::Array* array = value.asArray()) {
    nlohmann::json out = nlohmann::json::array();
    for (const JSONValue& item : *array) out.push_back(toNlohmann(item));
    return out;
  }
  if (const JSONValue::Object* object = value.asObject()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, item] : *object) out[key] = toNlohmann(item);
    return out;
  }
  // Only the null alternative is left at this point.
  return nullptr;
}

// Absent past kMaxDepth levels of nesting.
std::optional<JSONValue> fromNlohmann(const nlohmann::json& json, int depth) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean:
      return JSONValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // All numeric kinds become double, so 9007199254740993 reads as 9007199254740992.
      return JSONValue(json.get<double>());
    case nlohmann::json::value_t::string:
      return JSONValue(json.get<std::string>());
    case nlohmann::json::value_t::array: {
      // The root is depth 0, so containers at depths 0 to 255 pass and one at depth 256 fails.
      // Scalars are never counted, and a single failure discards the whole tree.
      if (depth >= JSONValue::kMaxDepth) return std::nullopt;
      JSONValue::Array array;
      for (const auto& item : json) {
        std::optional<JSONValue> value = fromNlohmann(item, depth + 1);
        if (!value) return std::nullopt;
        array.push_back(std::move(*value));
      }
      return JSONValue(std::move(array));
    }
    case nlohmann::json::value_t::object: {
      if (depth >= JSONValue::kMaxDepth) return std::nullopt;
      JSONValue::Object object;
      for (const auto& [key, item] : json.items()) {
        std::optional<JSONValue> value = fromNlohmann(item, depth + 1);
        if (!value) return std::nullopt;
        object.insert_or_assign(key, std::move(*value));
      }
      return JSONValue(std::move(object));
    }
    default:
      // Null, and any kind with no JSONValue form, such as nlohmann's binary values, become null.
      return JSONValue();
  }
}

}  // namespace

// find takes the string_view directly, without building a std::string, because Object compares
// with std::less<>.
const JSONValue* JSONValue::member(std::string_view key) const {
  const Object* object = asObject();
  if (!object) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

std::string JSONValue::toJSON() const {
  // Invalid UTF-8 is replaced rather than thrown: script strings cannot hold it either.
  return toNlohmann(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<JSONValue> JSONValue::fromJSON(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value instead of throwing.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return fromNlohmann(parsed, 0);
}

}  // namespace quorvane
