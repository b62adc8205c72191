// The device-local Boolean settings: which keys exist, and the store that reads and writes them
// (UserDefaultsMacSettingsStore in the application; tests may give their own).
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvane {

enum class MacLocalSettingKey { showNextMeetingInMenuBar, hudCollapsed, showRecentSharesInMenuBar };

inline constexpr std::array<MacLocalSettingKey, 3> kAllMacLocalSettingKeys = {
    MacLocalSettingKey::showNextMeetingInMenuBar, MacLocalSettingKey::hudCollapsed,
    MacLocalSettingKey::showRecentSharesInMenuBar};

std::string_view rawValue(MacLocalSettingKey key);
std::optional<MacLocalSettingKey> macLocalSettingKeyFromRaw(std::string_view raw);

// Main thread only (the store's users are).
class MacSettingsLocalStore {
 public:
  virtual ~MacSettingsLocalStore() = default;

  virtual bool boolFor(MacLocalSettingKey key) const = 0;
  virtual void set(bool value, MacLocalSettingKey key) = 0;
};

}  // namespace quorvane
