/*
 * Keeps entries in a vector of key and value pairs, so order is insertion order and every lookup
 * is a linear search by exact key. The typed reads all go through find() and return nothing when
 * the key is missing or holds another alternative.
 */
#include "Platform/CoreAudio/CFDictionary.hpp"

#include <algorithm>

namespace quorvane::coreaudio {

CFDictionary::CFDictionary(std::initializer_list<std::pair<std::string, CFValue>> entries) {
  // Goes through set(), so a key repeated in the list keeps its first position and takes the last
  // value: {"a", 1}, {"b", 2}, {"a", 3} holds a = 3 and then b = 2.
  for (const auto& [key, value] : entries) set(key, value);
}

void CFDictionary::set(std::string key, CFValue value) {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  if (found != entries_.end()) {
    found->second = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

const CFValue* CFDictionary::find(std::string_view key) const {
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  return found == entries_.end() ? nullptr : &found->second;
}

std::optional<std::string> CFDictionary::string(std::string_view key) const {
  const CFValue* value = find(key);
  if (value == nullptr) return std::nullopt;
  // std::get_if matches only the exact alternative, so "drift" stored as integer 1 reads as
  // nullopt through boolean().
  if (const auto* text = std::get_if<std::string>(&value->value)) return *text;
  return std::nullopt;
}

std::optional<bool> CFDictionary::boolean(std::string_view key) const {
  const CFValue* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* flag = std::get_if<bool>(&value->value)) return *flag;
  return std::nullopt;
}

std::optional<std::int64_t> CFDictionary::integer(std::string_view key) const {
  const CFValue* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* number = std::get_if<std::int64_t>(&value->value)) return *number;
  return std::nullopt;
}

const CFArray* CFDictionary::array(std::string_view key) const {
  const CFValue* value = find(key);
  return value == nullptr ? nullptr : std::get_if<CFArray>(&value->value);
}

bool CFDictionary::operator==(const CFDictionary& other) const {
  // Compares the pair vectors element by element, so the same keys and values set in a different
  // order compare unequal.
  return entries_ == other.entries_;
}

}  // namespace quorvane::coreaudio
