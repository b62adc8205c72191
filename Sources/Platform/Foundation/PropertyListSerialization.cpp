#include "Platform/Foundation/PropertyListSerialization.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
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

// libplist's parsers take a text holding U+0000 (a raw NUL in XML, a UTF-16 NUL in a binary file),
// but its getters of texts and keys then fail an assertion, which Debian's package keeps in release
// builds: one such entry in a preferences file would stop the application at every launch. Such
// texts and keys are refused before any asserting getter sees them.
bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// libplist has no getter that reads a key with its length. Its XML writer copies every byte of a
// key, so the key's own XML shows whether the key getter is safe to call.
std::optional<std::string> keyText(plist_t keyNode) {
  char* rawXml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(keyNode, &rawXml, &length);
  const std::unique_ptr<char, XmlFree> xml(rawXml);
  if (!xml || holdsNul(std::string_view(xml.get(), length))) return std::nullopt;
  char* rawKey = nullptr;
  plist_get_key_val(keyNode, &rawKey);
  const CString key(rawKey);
  if (!key) return std::nullopt;
  return std::string(key.get());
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
    plist_t item = nullptr;
    plist_dict_next_item(node, iterator, nullptr, &item);  // the key is read apart, see keyText
    if (item == nullptr) break;
    const std::optional<std::string> key = keyText(plist_dict_item_get_key(item));
    if (!key) continue;
    if (std::optional<PropertyListValue> value = fromNode(item))
      dictionary.insert_or_assign(std::move(*key), std::move(*value));
  }
  return dictionary;
}

std::optional<PropertyListValue> fromNode(plist_t node) {
  // The Boolean, integer and real getters assert only on value lengths that the parsers always give
  // (an integer of 1 to 16 bytes, a real of 4 or 8); texts are the exception, see holdsNul.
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
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      const std::string_view view(text, text ? length : 0);
      if (holdsNul(view)) return std::nullopt;
      return PropertyListValue(std::string(view));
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
