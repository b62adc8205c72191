#include "Platform/Foundation/PropertyListSerialization.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>

namespace quorvane {
namespace {

struct PlistFree {
  void operator()(plist_t node) const noexcept { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

struct CFree {
  void operator()(void* memory) const noexcept { std::free(memory); }
};
using CString = std::unique_ptr<char, CFree>;

struct XmlFree {
  void operator()(char* text) const noexcept { plist_to_xml_free(text); }
};

PlistHandle toNode(const PropertyListValue& value);

PlistHandle arrayNode(const PropertyListValue::Array& array) {
  PlistHandle node(plist_new_array());
  for (const PropertyListValue& item : array)
    plist_array_append_item(node.get(), toNode(item).release());
  return node;
}

PlistHandle dictionaryNode(const PropertyListValue::Dictionary& dictionary) {
  PlistHandle node(plist_new_dict());
  for (const auto& [key, item] : dictionary)
    plist_dict_set_item(node.get(), key.c_str(), toNode(item).release());
  return node;
}

PlistHandle toNode(const PropertyListValue& value) {
  if (const bool* b = value.get<bool>()) return PlistHandle(plist_new_bool(*b ? 1 : 0));
  // The format's integers are signed 64-bit; libplist keeps them in an unsigned field.
  if (const std::int64_t* i = value.get<std::int64_t>())
    return PlistHandle(plist_new_uint(static_cast<std::uint64_t>(*i)));
  if (const double* d = value.get<double>()) return PlistHandle(plist_new_real(*d));
  if (const std::string* s = value.get<std::string>())
    return PlistHandle(plist_new_string(s->c_str()));
  if (const Data* data = value.get<Data>())
    return PlistHandle(plist_new_data(data->view().data(), data->size()));
  if (const PropertyListValue::Array* array = value.get<PropertyListValue::Array>())
    return arrayNode(*array);
  return dictionaryNode(*value.get<PropertyListValue::Dictionary>());
}

std::optional<PropertyListValue> fromNode(plist_t node);

PropertyListValue::Array arrayValue(plist_t node) {
  PropertyListValue::Array array;
  const std::uint32_t size = plist_array_get_size(node);
  for (std::uint32_t i = 0; i < size; ++i) {
    if (std::optional<PropertyListValue> item = fromNode(plist_array_get_item(node, i)))
      array.push_back(std::move(*item));
  }
  return array;
}

PropertyListValue::Dictionary dictionaryValue(plist_t node) {
  PropertyListValue::Dictionary dictionary;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(node, &iterator);
  const std::unique_ptr<void, CFree> ownIterator(iterator);
  for (;;) {
    char* rawKey = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iterator, &rawKey, &item);
    const CString key(rawKey);
    if (item == nullptr) break;
    if (!key) continue;
    if (std::optional<PropertyListValue> value = fromNode(item))
      dictionary.insert_or_assign(key.get(), std::move(*value));
  }
  return dictionary;
}

std::optional<PropertyListValue> fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyListValue(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PropertyListValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PropertyListValue(value);
    }
    case PLIST_STRING: {
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      const CString text(raw);
      return PropertyListValue(std::string(text ? text.get() : ""));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return PropertyListValue(Data(std::string_view(bytes, bytes ? length : 0)));
    }
    case PLIST_ARRAY:
      return PropertyListValue(arrayValue(node));
    case PLIST_DICT:
      return PropertyListValue(dictionaryValue(node));
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string PropertyListSerialization::xmlData(const PropertyListValue& value) {
  const PlistHandle node = toNode(value);
  char* raw = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node.get(), &raw, &length);
  const std::unique_ptr<char, XmlFree> xml(raw);
  return xml ? std::string(xml.get(), length) : std::string();
}

std::optional<PropertyListValue> PropertyListSerialization::propertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  const PlistHandle node(raw);
  if (!node) return std::nullopt;
  return fromNode(node.get());
}

}  // namespace quorvane
