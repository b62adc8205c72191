// The vocabulary of the native settings: the tabs, the catalogue of items with their texts, where
// each item's value lives (a server-backed preference, a device-local Boolean, a one-shot action,
// or nothing yet), and the editable state with its change tracking. Plain values; the catalogue
// reads the local store, and setBool writes it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaneApp/MenuBar/MacSettingsLocalStore.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"

namespace quorvane {

enum class MacSettingsTab {
  general,
  notifications,
  display,
  captureAndSources,
  shortcuts,
  account
};

inline constexpr std::array<MacSettingsTab, 6> kAllMacSettingsTabs = {
    MacSettingsTab::general,           MacSettingsTab::notifications, MacSettingsTab::display,
    MacSettingsTab::captureAndSources, MacSettingsTab::shortcuts,     MacSettingsTab::account};

std::string_view rawValue(MacSettingsTab tab);  // also the tab's identifier
std::optional<MacSettingsTab> macSettingsTabFromRaw(std::string_view raw);

enum class MacServerPreferenceKey { scheduledMeetingNotifications, manualCaptureNoticeReminder };

inline constexpr std::array<MacServerPreferenceKey, 2> kAllMacServerPreferenceKeys = {
    MacServerPreferenceKey::scheduledMeetingNotifications,
    MacServerPreferenceKey::manualCaptureNoticeReminder};

std::string_view rawValue(MacServerPreferenceKey key);
std::optional<MacServerPreferenceKey> macServerPreferenceKeyFromRaw(std::string_view raw);

enum class MacSettingsAction {
  openAccessibilitySettings,
  copyDictationDiagnostics,
  openWebApp,
  openAccount,
  openNotificationSettings,
  signOut
};

inline constexpr std::array<MacSettingsAction, 6> kAllMacSettingsActions = {
    MacSettingsAction::openAccessibilitySettings,
    MacSettingsAction::copyDictationDiagnostics,
    MacSettingsAction::openWebApp,
    MacSettingsAction::openAccount,
    MacSettingsAction::openNotificationSettings,
    MacSettingsAction::signOut};

std::string_view rawValue(MacSettingsAction action);
std::optional<MacSettingsAction> macSettingsActionFromRaw(std::string_view raw);

// What the settings window asks the coordinator to open or do.
enum class MacSettingsOpenRequest {
  accessibilitySettings,
  dictationDiagnostics,
  webApp,
  account,
  notificationSettings,
  signOut
};

// Where an item's value lives: a server preference, a local setting, an action, or nothing yet
// (a feature this build does not offer).
class MacSettingsScope {
 public:
  static MacSettingsScope server(MacServerPreferenceKey key) { return MacSettingsScope(key); }
  static MacSettingsScope local(MacLocalSettingKey key) { return MacSettingsScope(key); }
  static MacSettingsScope action(MacSettingsAction action) { return MacSettingsScope(action); }
  static MacSettingsScope deferred() { return MacSettingsScope(std::monostate{}); }

  std::optional<MacServerPreferenceKey> serverKey() const;
  std::optional<MacLocalSettingKey> localKey() const;
  std::optional<MacSettingsAction> settingsAction() const;
  bool isDeferred() const { return std::holds_alternative<std::monostate>(value_); }

  bool operator==(const MacSettingsScope&) const = default;

 private:
  using Value =
      std::variant<std::monostate, MacServerPreferenceKey, MacLocalSettingKey, MacSettingsAction>;
  explicit MacSettingsScope(Value value) : value_(value) {}

  Value value_;
};

struct MacSettingsItem {
  std::string id;  // "group.name", such as "general.menuBarMeeting"
  MacSettingsTab tab = MacSettingsTab::general;
  std::string title;
  std::string detail;
  MacSettingsScope scope = MacSettingsScope::deferred();
  bool enabled = false;           // whether the person may change or trigger it
  std::optional<bool> boolValue;  // server and local items only

  bool operator==(const MacSettingsItem&) const = default;
};

struct MacSettingsState {
  MacPreferencesSnapshot serverPreferences;          // as edited
  MacPreferencesSnapshot originalServerPreferences;  // as last loaded or saved
  std::vector<MacSettingsItem> items;                // as shown, in display order

  // The full catalogue of 23 items in display order: server items take their value from
  // `serverPreferences`, local items read `localStore`.
  static std::vector<MacSettingsItem> allItems(const MacPreferencesSnapshot& serverPreferences,
                                               const MacSettingsLocalStore& localStore);
  // The catalogue as this build shows it: the dictation items give way to one closing
  // "shortcuts.dictate" item that says dictation is not in this build.
  static std::vector<MacSettingsItem> makeItems(const MacPreferencesSnapshot& serverPreferences,
                                                const MacSettingsLocalStore& localStore);

  // The items of `tab`, in catalogue order.
  std::vector<MacSettingsItem> itemsIn(MacSettingsTab tab) const;

  // Applies a toggle to the first item with `itemID`, unless there is none or it is not enabled:
  // sets its value, writes a local item's key to `localStore` at once, and changes a server item's
  // field of `serverPreferences` only (never `originalServerPreferences`).
  void setBool(bool value, std::string_view itemID, MacSettingsLocalStore& localStore);

  bool operator==(const MacSettingsState&) const = default;
};

}  // namespace quorvane
