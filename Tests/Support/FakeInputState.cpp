/*
 * Looks up the domain by application id, then the key. Either one missing gives nullopt, and a
 * found value is returned as a copy.
 */
#include "Support/FakeInputState.hpp"

namespace quorvane::test {

std::optional<PropertyListValue> FakePreferences::copyAppValue(
    std::string_view key, std::string_view applicationID) const {
  const auto domain = domains.find(applicationID);
  if (domain == domains.end()) return std::nullopt;
  const auto value = domain->second.find(std::string(key));
  if (value == domain->second.end()) return std::nullopt;
  return value->second;
}

}  // namespace quorvane::test
