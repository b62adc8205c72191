// One value of a property list (the typed values of user defaults and of a bundle's Info.plist):
// a Boolean, a signed integer, a double, a text, bytes, an array or a dictionary. A plain value:
// any thread. Dates and other kinds of the file format are not represented.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Foundation/Data.hpp"

namespace quorvane {

class PropertyListValue {
 public:
  using Array = std::vector<PropertyListValue>;
  using Dictionary = std::map<std::string, PropertyListValue, std::less<>>;

  PropertyListValue(bool value) : storage_(value) {}
  PropertyListValue(std::int64_t value) : storage_(value) {}
  PropertyListValue(int value) : storage_(std::int64_t{value}) {}
  PropertyListValue(double value) : storage_(value) {}
  PropertyListValue(std::string value) : storage_(std::move(value)) {}
  PropertyListValue(const char* value) : storage_(std::string(value)) {}  // text, never a Boolean
  PropertyListValue(Data value) : storage_(std::move(value)) {}
  PropertyListValue(Array value) : storage_(std::move(value)) {}
  PropertyListValue(Dictionary value) : storage_(std::move(value)) {}

  // The value when it holds a T (bool, std::int64_t, double, std::string, Data, Array or
  // Dictionary), else null. No conversion between kinds: an integer is not a double.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&storage_);
  }

  bool operator==(const PropertyListValue&) const = default;

 private:
  std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary> storage_;
};

}  // namespace quorvane
