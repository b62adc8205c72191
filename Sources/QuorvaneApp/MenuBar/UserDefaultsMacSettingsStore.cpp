/*
 * Translates MacLocalSettingKey reads and writes into calls on one shared user-defaults store.
 * Each entry's name is built by storageKey, so a read and a write of the same key always meet at
 * the same entry.
 */
#include "QuorvaneApp/MenuBar/UserDefaultsMacSettingsStore.hpp"

#include <cassert>
#include <utility>

namespace quorvane {

UserDefaultsMacSettingsStore::UserDefaultsMacSettingsStore(std::shared_ptr<UserDefaults> defaults)
    : defaults(std::move(defaults)) {
  assert(this->defaults != nullptr);
}

bool UserDefaultsMacSettingsStore::boolFor(MacLocalSettingKey key) const {
  const std::string storage = storageKey(key);
  // Presence is tested before boolForKey, so only a truly absent entry yields true.
  if (!defaults->objectForKey(storage)) return true;
  return defaults->boolForKey(storage).value_or(false);
}

void UserDefaultsMacSettingsStore::set(bool value, MacLocalSettingKey key) {
  defaults->set(storageKey(key), value);
}

std::string UserDefaultsMacSettingsStore::storageKey(MacLocalSettingKey key) {
  return "quorvane.mac.settings." + std::string(rawValue(key));
}

}  // namespace quorvane
