/*
 * Converts JSValue to and from nlohmann::json, so that library writes and parses the JSON text.
 * toJSON converts and then dumps compact text; fromJSON parses without exceptions and converts
 * back. On the way in every number becomes a double. On the way out a finite integral double below
 * 2^53 in magnitude becomes an integer.
 */
#include "Platform/WebKit/JSValue.hpp"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace quorvane::webkit {
namespace {

nlohmann::json toNlohmann(const JSValue& value) {
  // Booleans are tested before numbers, so true stays true instead of becoming 1.
  if (const bool* b = value.asBool()) return *b;
  if (const double* d = value.asNumber()) {
    // NaN and the infinities become null, because JSON cannot hold them.
    if (!std::isfinite(*d)) return nullptr;
    // Integral values print without a fraction, as JSON.stringify prints them.
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    // For example, 3.0 prints as 3 and 2.5 stays 2.5. -0.0 passes the test and prints as 0, as
    // JSON.stringify prints it.
    if (std::trunc(*d) == *d && std::fabs(*d) < kExactIntegers)
      return static_cast<std::int64_t>(*d);
    return *d;
  }
  if (const std::string* s = value.asString()) return *s;
  if (const JSValue::Array* array = value.asArray()) {
    nlohmann::json out = nlohmann::json::array();
    for (const JSValue& item : *array) out.push_back(toNlohmann(item));
    return out;
  }
  if (const JSValue::Object* object = value.asObject()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, item] : *object) out[key] = toNlohmann(item);
    return out;
  }
  // A value that matches none of the accessors becomes JSON null.
  return nullptr;
}

JSValue fromNlohmann(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean:
      return JSValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      // Every numeric kind becomes a double. Integers past 2^53 therefore round, so
      // 9007199254740993 reads as 9007199254740992.
      return JSValue(json.get<double>());
    case nlohmann::json::value_t::string:
      return JSValue(json.get<std::string>());
    case nlohmann::json::value_t::array: {
      JSValue::Array array;
      for (const auto& item : json) array.push_back(fromNlohmann(item));
      return JSValue(std::move(array));
    }
    case nlohmann::json::value_t::object: {
      JSValue::Object object;
      for (const auto& [key, item] : json.items()) object.emplace(key, fromNlohmann(item));
      return JSValue(std::move(object));
    }
    default:
      // JSON null, and any other kind, becomes a default-constructed JSValue.
      return JSValue();
  }
}

}  // namespace

const JSValue* JSValue::member(std::string_view key) const {
  const Object* object = asObject();
  // A value that is not an object, like a missing key, gives nullptr.
  if (!object) return nullptr;
  const auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

std::string JSValue::toJSON() const {
  // Invalid UTF-8 is replaced rather than thrown: script strings cannot hold it either.
  return toNlohmann(*this).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<JSValue> JSValue::fromJSON(std::string_view text) {
  // With exceptions turned off, malformed text yields a discarded value instead of throwing, and
  // the next line turns that into nullopt.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return fromNlohmann(parsed);
}

}  // namespace quorvane::webkit
