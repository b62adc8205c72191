/*
 * Maps each local setting key to the string it is stored under, and a string back to its key.
 */
#include "QuorvaneApp/MenuBar/MacSettingsLocalStore.hpp"

#include "Platform/Foundation/RawValue.hpp"

namespace quorvane {
namespace {

// Raw values, in case order.
constexpr std::array<std::string_view, 3> kKeyNames = {"showNextMeetingInMenuBar", "hudCollapsed",
                                                       "showRecentSharesInMenuBar"};

}  // namespace

// Indexes by the enum's ordinal, so kKeyNames must keep MacLocalSettingKey's order.
std::string_view rawValue(MacLocalSettingKey key) {
  return kKeyNames[static_cast<std::size_t>(key)];
}

std::optional<MacLocalSettingKey> macLocalSettingKeyFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacLocalSettingKeys, raw);
}

}  // namespace quorvane
