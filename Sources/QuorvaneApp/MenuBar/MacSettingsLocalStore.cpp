#include "QuorvaneApp/MenuBar/MacSettingsLocalStore.hpp"

#include "Platform/Foundation/RawValue.hpp"

namespace quorvane {

std::string_view rawValue(MacLocalSettingKey key) {
  switch (key) {
    case MacLocalSettingKey::showNextMeetingInMenuBar:
      return "showNextMeetingInMenuBar";
    case MacLocalSettingKey::hudCollapsed:
      return "hudCollapsed";
    case MacLocalSettingKey::showRecentSharesInMenuBar:
      return "showRecentSharesInMenuBar";
  }
  return {};
}

std::optional<MacLocalSettingKey> macLocalSettingKeyFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacLocalSettingKeys, raw);
}

}  // namespace quorvane
