/*
 * Builds the settings catalogue as items, fills each item's value from where its scope says it
 * lives, and applies toggles back to that place. A static table of entries becomes MacSettingsItem
 * values in allItems, makeItems trims that list to what this build shows, itemsIn slices it per
 * tab for drawing, and setBool writes a change to the local store or to the edited server
 * snapshot. The raw-value functions give each enum the string identifiers used for lookups, such
 * as the sidebar tab identifiers.
 */
#include "QuorvaneApp/MenuBar/MacSettingsState.hpp"

#include <algorithm>

#include "Platform/Foundation/RawValue.hpp"

namespace quorvane {
namespace {

// Raw values, in case order.
constexpr std::array<std::string_view, 6> kTabNames = {
    "general", "notifications", "display", "captureAndSources", "shortcuts", "account"};
// rawValue below indexes this by MacServerPreferenceKey's ordinal, so the order must stay in step
// with that enum.
constexpr std::array<std::string_view, 2> kServerPreferenceKeyNames = {
    "scheduledMeetingNotifications", "manualCaptureNoticeReminder"};
// Same ordinal rule for MacSettingsAction: six names, one per case, in the enum's order.
constexpr std::array<std::string_view, 6> kActionNames = {"openAccessibilitySettings",
                                                          "copyDictationDiagnostics",
                                                          "openWebApp",
                                                          "openAccount",
                                                          "openNotificationSettings",
                                                          "signOut"};

// One row of the static catalogue, held as string literals that allItems copies into
// MacSettingsItem's std::string fields. There is no value field: the value is read from the scope
// each time items are built.
struct CatalogueEntry {
  const char* id;
  MacSettingsTab tab;
  const char* title;
  const char* detail;
  MacSettingsScope scope;
  // False for every deferred entry and true for all others; setBool refuses any item where this is
  // false.
  bool enabled;
};

// Display order. Every item's value follows from its scope (see valueOf).
const std::vector<CatalogueEntry>& catalogue() {
  // Built once on first call as a function-local static: 23 entries, four of whose ids start with
  // "shortcuts.dictate" and are dropped again by makeItems.
  static const std::vector<CatalogueEntry> entries = {
      {"general.launchAtLogin", MacSettingsTab::general, "Open Quorvane at login",
       "Not available in this build. Quorvane does not install a login item yet.",
       MacSettingsScope::deferred(), false},
      {"general.menuBarMeeting", MacSettingsTab::general, "Show next meeting in menu bar",
       "Local to this Mac. Hides the title and countdown, never the recording indicator.",
       MacSettingsScope::local(MacLocalSettingKey::showNextMeetingInMenuBar), true},
      {"general.menuBarRecentShares", MacSettingsTab::general, "Show recent syncs in menu bar",
       "Local to this Mac. Lists the newest files an AI tool or the browser put in Shares.",
       MacSettingsScope::local(MacLocalSettingKey::showRecentSharesInMenuBar), true},
      {"general.openWeb", MacSettingsTab::general, "Open Quorvane",
       "Open the main Quorvane window.", MacSettingsScope::action(MacSettingsAction::openWebApp),
       true},
      {"notifications.scheduled", MacSettingsTab::notifications, "Scheduled meeting notifications",
       "Server-backed. Notify this Mac before eligible calendar meetings.",
       MacSettingsScope::server(MacServerPreferenceKey::scheduledMeetingNotifications), true},
      {"notifications.notice", MacSettingsTab::notifications, "Recording notice reminder",
       "Server-backed. Remind you before manual recording starts.",
       MacSettingsScope::server(MacServerPreferenceKey::manualCaptureNoticeReminder), true},
      {"notifications.permission", MacSettingsTab::notifications, "macOS notification permission",
       "Open System Settings if Quorvane notifications are denied or not yet allowed.",
       MacSettingsScope::action(MacSettingsAction::openNotificationSettings), true},
      {"notifications.quietHours", MacSettingsTab::notifications, "Quiet hours",
       "Not available in this build. Quorvane does not yet have quiet-hour scheduling.",
       MacSettingsScope::deferred(), false},
      {"display.followSystem", MacSettingsTab::display, "Appearance override",
       "Not available yet. Native windows follow macOS light and dark appearance.",
       MacSettingsScope::deferred(), false},
      {"display.recordingHUD", MacSettingsTab::display, "Recording HUD",
       "Temporarily disabled while the recording workspace is being refined.",
       MacSettingsScope::deferred(), false},
      {"display.dockBadge", MacSettingsTab::display, "Dock badge for recaps",
       "Not available yet. Recap counts are not published to the native Dock badge.",
       MacSettingsScope::deferred(), false},
      {"capture.systemAudio", MacSettingsTab::captureAndSources, "Default source pair",
       "Not available yet. Native capture currently requires microphone and system audio; browser "
       "meetings use tab-scoped capture.",
       MacSettingsScope::deferred(), false},
      {"capture.microphone", MacSettingsTab::captureAndSources, "Microphone source picker",
       "Not available yet. Device selection still follows macOS input settings.",
       MacSettingsScope::deferred(), false},
      {"capture.browserExtensions", MacSettingsTab::captureAndSources, "Browser capture extensions",
       "Not available yet. Browser-tab capture is prepared by the web app when required.",
       MacSettingsScope::deferred(), false},
      {"shortcuts.dictate", MacSettingsTab::shortcuts, "Dictation — hold Right Option",
       "Hold Right Option and speak; the text goes into whatever field has focus. Escape while "
       "holding cancels. Left Option keeps everything it already did — but note Right Option is "
       "also how accents and dead keys are typed, so it is not an unclaimed key the way Right "
       "Command was.",
       MacSettingsScope::deferred(), false},
      {"shortcuts.dictateAccessibility", MacSettingsTab::shortcuts, "Accessibility permission",
       "Required, and it is the permission that lets Quorvane type for you. While you hold the key "
       "Quorvane also sees the other keys you press, so it can stop them reaching the app you are "
       "dictating into.",
       MacSettingsScope::action(MacSettingsAction::openAccessibilitySettings), true},
      {"shortcuts.dictateDiagnostics", MacSettingsTab::shortcuts, "Copy dictation diagnostics",
       "Copies permissions, the input device and usage counts. Never a word of what you dictated.",
       MacSettingsScope::action(MacSettingsAction::copyDictationDiagnostics), true},
      {"shortcuts.dictateEnable", MacSettingsTab::shortcuts, "Turn dictation on or off",
       "Three states: follow your organization, on, or off. Shown with the other dictation "
       "controls in this section.",
       MacSettingsScope::deferred(), false},
      {"shortcuts.record", MacSettingsTab::shortcuts, "Global record shortcut",
       "Not implemented in this build. No system-wide shortcut is registered.",
       MacSettingsScope::deferred(), false},
      {"shortcuts.pause", MacSettingsTab::shortcuts, "Global pause shortcut",
       "Not implemented in this build. Pause is available only from Quorvane controls.",
       MacSettingsScope::deferred(), false},
      {"shortcuts.open", MacSettingsTab::shortcuts, "Global open shortcut",
       "Not implemented in this build. Use the menu bar item or app window.",
       MacSettingsScope::deferred(), false},
      {"account.open", MacSettingsTab::account, "Account settings",
       "Open account and billing settings in Quorvane.",
       MacSettingsScope::action(MacSettingsAction::openAccount), true},
      {"account.signOut", MacSettingsTab::account, "Sign out",
       "Ask the root app to sign out of this Mac.",
       MacSettingsScope::action(MacSettingsAction::signOut), true},
  };
  return entries;
}

// A prefix match, not equality: it also covers "shortcuts.dictateAccessibility",
// "shortcuts.dictateDiagnostics" and "shortcuts.dictateEnable", so one erase removes all four
// dictation rows.
constexpr std::string_view kDictationItemPrefix = "shortcuts.dictate";

// The single replacement dictation row: deferred, disabled and with no value, so the window draws
// it with the "Unavailable" label and setBool ignores it. Its id equals the id of the removed
// first dictation entry.
MacSettingsItem dictationNotInThisBuild() {
  return {"shortcuts.dictate",
          MacSettingsTab::shortcuts,
          "Dictation",
          "Not in this build. Hold-to-talk dictation is switched off while it is being worked on; "
          "no shortcut is registered and no permission is needed.",
          MacSettingsScope::deferred(),
          false,
          std::nullopt};
}

// The field of a preferences snapshot (const or not) that a server item edits.
template <class Snapshot>
auto& preferenceField(Snapshot& preferences, MacServerPreferenceKey key) {
  // Returns a reference so setBool can assign through it; with a const snapshot, Snapshot deduces
  // as const and the result is a const reference that valueOf only reads.
  switch (key) {
    case MacServerPreferenceKey::scheduledMeetingNotifications:
      return preferences.scheduledMeetingNotifications;
    case MacServerPreferenceKey::manualCaptureNoticeReminder:
      return preferences.manualCaptureNoticeReminder;
  }
  return preferences.scheduledMeetingNotifications;  // not reached: every key is handled above
}

// A server scope reads the snapshot's field, a local scope asks the store, and action or deferred
// scopes give nullopt, which is why only checkbox items carry a boolValue.
std::optional<bool> valueOf(const MacSettingsScope& scope,
                            const MacPreferencesSnapshot& serverPreferences,
                            const MacSettingsLocalStore& localStore) {
  if (const std::optional<MacServerPreferenceKey> key = scope.serverKey()) {
    return preferenceField(serverPreferences, *key);
  }
  if (const std::optional<MacLocalSettingKey> key = scope.localKey()) {
    return localStore.boolFor(*key);
  }
  return std::nullopt;
}

}  // namespace

// The tab's raw value doubles as the sidebar button identifier, so a clicked button can be turned
// back into its tab by macSettingsTabFromRaw.
std::string_view rawValue(MacSettingsTab tab) { return kTabNames[static_cast<std::size_t>(tab)]; }

// The result is empty unless raw names one of the six tabs; tabChanged returns early in that case.
std::optional<MacSettingsTab> macSettingsTabFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacSettingsTabs, raw);
}

std::string_view rawValue(MacServerPreferenceKey key) {
  return kServerPreferenceKeyNames[static_cast<std::size_t>(key)];
}

std::optional<MacServerPreferenceKey> macServerPreferenceKeyFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacServerPreferenceKeys, raw);
}

std::string_view rawValue(MacSettingsAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}

std::optional<MacSettingsAction> macSettingsActionFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllMacSettingsActions, raw);
}

// Each accessor returns the alternative the variant holds if it is of the asked type, else
// nullopt; at most one of the three accessors gives a value, and none does for a deferred scope.
std::optional<MacServerPreferenceKey> MacSettingsScope::serverKey() const {
  if (const auto* key = std::get_if<MacServerPreferenceKey>(&value_)) return *key;
  return std::nullopt;
}

std::optional<MacLocalSettingKey> MacSettingsScope::localKey() const {
  if (const auto* key = std::get_if<MacLocalSettingKey>(&value_)) return *key;
  return std::nullopt;
}

std::optional<MacSettingsAction> MacSettingsScope::settingsAction() const {
  if (const auto* action = std::get_if<MacSettingsAction>(&value_)) return *action;
  return std::nullopt;
}

// Copies every catalogue entry in order and fills boolValue through valueOf, so local values are
// read from the store at this moment; a later store change shows only after the items are built
// again.
std::vector<MacSettingsItem> MacSettingsState::allItems(
    const MacPreferencesSnapshot& serverPreferences, const MacSettingsLocalStore& localStore) {
  std::vector<MacSettingsItem> items;
  items.reserve(catalogue().size());
  for (const CatalogueEntry& entry : catalogue()) {
    items.push_back({entry.id, entry.tab, entry.title, entry.detail, entry.scope, entry.enabled,
                     valueOf(entry.scope, serverPreferences, localStore)});
  }
  return items;
}

// Starts from the full list, drops the four dictation rows and appends the replacement at the very
// end, after the account rows; because itemsIn filters by tab, it still appears last in the
// shortcuts tab, after the three global shortcut rows. Result: 23 − 4 + 1 = 20 items.
std::vector<MacSettingsItem> MacSettingsState::makeItems(
    const MacPreferencesSnapshot& serverPreferences, const MacSettingsLocalStore& localStore) {
  std::vector<MacSettingsItem> items = allItems(serverPreferences, localStore);
  std::erase_if(
      items, [](const MacSettingsItem& item) { return item.id.starts_with(kDictationItemPrefix); });
  items.push_back(dictationNotInThisBuild());
  return items;
}

// Returns copies, keeping vector order, so the order within a tab is catalogue order; a tab with
// no items yields an empty list.
std::vector<MacSettingsItem> MacSettingsState::itemsIn(MacSettingsTab tab) const {
  std::vector<MacSettingsItem> found;
  std::copy_if(items.begin(), items.end(), std::back_inserter(found),
               [tab](const MacSettingsItem& item) { return item.tab == tab; });
  return found;
}

// Matches an exact id among the shown items, so the removed dictation ids are never found and the
// replacement "shortcuts.dictate" is disabled; both cases return without writing anything.
void MacSettingsState::setBool(bool value, std::string_view itemID,
                               MacSettingsLocalStore& localStore) {
  const auto item = std::find_if(items.begin(), items.end(), [itemID](const MacSettingsItem& each) {
    return each.id == itemID;
  });
  if (item == items.end() || !item->enabled) return;
  // Set on the item itself so the next render shows the new state without rebuilding the items.
  item->boolValue = value;
  // Local keys reach the store straight away; server keys change only the edited snapshot, which
  // the window compares with the original to build its save patch.
  if (const std::optional<MacLocalSettingKey> key = item->scope.localKey()) {
    localStore.set(value, *key);
  } else if (const std::optional<MacServerPreferenceKey> key = item->scope.serverKey()) {
    preferenceField(serverPreferences, *key) = value;
  }
}

}  // namespace quorvane
