// The local settings kept in user defaults, each under "quorvane.mac.settings." + the key's raw
// value. A key with nothing stored reads as true, so every local setting is on until the person
// turns it off; a stored value that is not a Boolean reads as false (it is not the absence that
// means "on"). A write stores the Boolean at once.
//
// A value holding the shared defaults; main thread only, like its users.
#pragma once

#include <memory>
#include <string>

#include "Platform/Foundation/UserDefaults.hpp"
#include "QuorvaneApp/MenuBar/MacSettingsLocalStore.hpp"

namespace quorvane {

struct UserDefaultsMacSettingsStore final : MacSettingsLocalStore {
  // Requires: defaults != nullptr.
  explicit UserDefaultsMacSettingsStore(std::shared_ptr<UserDefaults> defaults);

  bool boolFor(MacLocalSettingKey key) const override;
  void set(bool value, MacLocalSettingKey key) override;

  // "quorvane.mac.settings." + the key's raw value.
  static std::string storageKey(MacLocalSettingKey key);

  std::shared_ptr<UserDefaults> defaults;
};

}  // namespace quorvane
