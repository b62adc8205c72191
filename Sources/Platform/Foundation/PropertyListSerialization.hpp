// Property-list files as values: XML out, XML or binary in (through libplist). Pure functions: any
// thread. Texts end at their first NUL character, which the file format cannot carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/PropertyListValue.hpp"

namespace quorvane {

class PropertyListSerialization {
 public:
  // The value as an XML property list document.
  static std::string xmlData(const PropertyListValue& value);
  // The value of an XML or binary property list; absent when the bytes are not one. Entries of
  // kinds PropertyListValue does not represent (dates, identifiers) are left out, and so are texts
  // and dictionary entries whose text or key holds a NUL character.
  static std::optional<PropertyListValue> propertyList(std::string_view bytes);
};

}  // namespace quorvane
