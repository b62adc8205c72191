/*
 * Tests the settings catalogue and MacSettingsState, which builds its items from a server
 * preferences snapshot plus a local store kept in UserDefaults. Each item's scope says whether its
 * value lives on the server, lives locally, or is deferred. setBool must route a change to that
 * place and nowhere else. The tests also check the raw string names of the settings vocabularies,
 * how the store reads odd stored values, and that toggling a server value back restores equality
 * with the saved original.
 */
#include "QuorvaneApp/MenuBar/MacSettingsState.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/UserDefaults.hpp"
#include "QuorvaneApp/MenuBar/UserDefaultsMacSettingsStore.hpp"

namespace quorvane {
namespace {

// Reduces items to their ids, so catalogue order can be compared as a plain list of strings.
std::vector<std::string> idsOf(const std::vector<MacSettingsItem>& items) {
  std::vector<std::string> ids;
  for (const MacSettingsItem& item : items) ids.push_back(item.id);
  return ids;
}

// The expected order of everything allItems returns, grouped by tab. The part before the dot names
// the tab, except that "capture" stands for captureAndSources.
const std::vector<std::string> kCatalogueIDs = {"general.launchAtLogin",
                                                "general.menuBarMeeting",
                                                "general.menuBarRecentShares",
                                                "general.openWeb",
                                                "notifications.scheduled",
                                                "notifications.notice",
                                                "notifications.permission",
                                                "notifications.quietHours",
                                                "display.followSystem",
                                                "display.recordingHUD",
                                                "display.dockBadge",
                                                "capture.systemAudio",
                                                "capture.microphone",
                                                "capture.browserExtensions",
                                                "shortcuts.dictate",
                                                "shortcuts.dictateAccessibility",
                                                "shortcuts.dictateDiagnostics",
                                                "shortcuts.dictateEnable",
                                                "shortcuts.record",
                                                "shortcuts.pause",
                                                "shortcuts.open",
                                                "account.open",
                                                "account.signOut"};

// Collects each case's raw string in array order and checks that the FromRaw parser maps it back
// to the same case. Every vocabulary must also reject "General"; because the tab list contains
// "general", this shows that matching is case-sensitive.
template <class E, std::size_t N>
std::vector<std::string> rawValuesOf(const std::array<E, N>& cases,
                                     std::optional<E> (*fromRaw)(std::string_view)) {
  std::vector<std::string> raws;
  for (const E value : cases) {
    raws.emplace_back(rawValue(value));
    EXPECT_EQ(fromRaw(raws.back()), value);
  }
  EXPECT_EQ(fromRaw("General"), std::nullopt);
  return raws;
}

// The raw values are the case names in array order, camel case kept, for example
// "captureAndSources".
TEST(MacSettingsVocabulary, RawValuesAreTheCaseNamesInOrder) {
  EXPECT_EQ(rawValuesOf(kAllMacSettingsTabs, macSettingsTabFromRaw),
            (std::vector<std::string>{"general", "notifications", "display", "captureAndSources",
                                      "shortcuts", "account"}));
  EXPECT_EQ(
      rawValuesOf(kAllMacServerPreferenceKeys, macServerPreferenceKeyFromRaw),
      (std::vector<std::string>{"scheduledMeetingNotifications", "manualCaptureNoticeReminder"}));
  EXPECT_EQ(rawValuesOf(kAllMacLocalSettingKeys, macLocalSettingKeyFromRaw),
            (std::vector<std::string>{"showNextMeetingInMenuBar", "hudCollapsed",
                                      "showRecentSharesInMenuBar"}));
  EXPECT_EQ(rawValuesOf(kAllMacSettingsActions, macSettingsActionFromRaw),
            (std::vector<std::string>{"openAccessibilitySettings", "copyDictationDiagnostics",
                                      "openWebApp", "openAccount", "openNotificationSettings",
                                      "signOut"}));
}

// Each test gets a fresh in-memory UserDefaults with a store writing into it. stored() reads the
// raw bool under the store's key, bypassing the store's own defaulting, so a key that was never
// written reads as nullopt rather than true.
class MacSettings : public ::testing::Test {
 protected:
  std::optional<bool> stored(MacLocalSettingKey key) const {
    return defaults->boolForKey(UserDefaultsMacSettingsStore::storageKey(key));
  }

  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  UserDefaultsMacSettingsStore store{defaults};
};

TEST_F(MacSettings, CatalogueKeepsItsOrderAndTakesValuesFromWhereTheyLive) {
  MacPreferencesSnapshot preferences;
  preferences.scheduledMeetingNotifications = false;
  // The local value is set through the store and the server value through the snapshot, so the
  // checks below show that each item reads from its own source.
  store.set(false, MacLocalSettingKey::showRecentSharesInMenuBar);

  const std::vector<MacSettingsItem> all = MacSettingsState::allItems(preferences, store);
  EXPECT_EQ(idsOf(all), kCatalogueIDs);
  for (const MacSettingsItem& item : all) {
    SCOPED_TRACE(item.id);
    EXPECT_EQ(item.id.substr(0, item.id.find('.')),
              item.tab == MacSettingsTab::captureAndSources ? "capture" : rawValue(item.tab));
    // An item is enabled exactly when its scope is not deferred.
    EXPECT_EQ(item.enabled, !item.scope.isDeferred());
    // Only items bound to a server or local key carry a bool; all other items have none.
    EXPECT_EQ(item.boolValue.has_value(), item.scope.serverKey() || item.scope.localKey());
  }
  // valueOf dereferences the find_if result, so every id passed to it must be in the list.
  const auto valueOf = [&](std::string_view id) {
    return std::find_if(all.begin(), all.end(), [&](const auto& item) { return item.id == id; })
        ->boolValue;
  };
  EXPECT_EQ(valueOf("notifications.scheduled"), false);
  // These two values were never changed and are expected to read true.
  EXPECT_EQ(valueOf("notifications.notice"), true);
  EXPECT_EQ(valueOf("general.menuBarMeeting"), true);
  EXPECT_EQ(valueOf("general.menuBarRecentShares"), false);

  // makeItems differs from allItems: the four shortcuts.dictate entries are replaced by a single
  // "shortcuts.dictate" row, placed last.
  std::vector<std::string> shownIDs = kCatalogueIDs;
  std::erase_if(shownIDs,
                [](const std::string& id) { return id.starts_with("shortcuts.dictate"); });
  shownIDs.push_back("shortcuts.dictate");
  // The snapshot is passed twice: once as the editable server preferences and once as the saved
  // original they are compared against.
  const MacSettingsState state{preferences, preferences,
                               MacSettingsState::makeItems(preferences, store)};
  EXPECT_EQ(idsOf(state.items), shownIDs);
  const MacSettingsItem& dictation = state.items.back();
  EXPECT_EQ(dictation.title, "Dictation");
  EXPECT_EQ(dictation.detail,
            "Not in this build. Hold-to-talk dictation is switched off while it is being worked "
            "on; no shortcut is registered and no permission is needed.");
  EXPECT_TRUE(dictation.scope.isDeferred());
  EXPECT_FALSE(dictation.enabled);
  EXPECT_EQ(dictation.boolValue, std::nullopt);

  // Within a tab, items keep catalogue order, so the merged dictation row comes after record,
  // pause and open.
  EXPECT_EQ(idsOf(state.itemsIn(MacSettingsTab::shortcuts)),
            (std::vector<std::string>{"shortcuts.record", "shortcuts.pause", "shortcuts.open",
                                      "shortcuts.dictate"}));
  const std::vector<MacSettingsItem> display = state.itemsIn(MacSettingsTab::display);
  EXPECT_EQ(display.size(), 3u);
  // Every row on the display tab is expected to be disabled.
  for (const MacSettingsItem& item : display) EXPECT_FALSE(item.enabled) << item.id;
}

// An absent key reads as on. Only a stored boolean true reads true; other types, such as the
// string "YES" or the number 1, read false.
TEST_F(MacSettings, StoreReadsAnAbsentKeyAsOnAndOnlyAStoredTrueAsTrue) {
  struct Case {
    const char* name;
    std::optional<PropertyListValue> stored;
    bool expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, true},
      {"true", PropertyListValue(true), true},
      {"false", PropertyListValue(false), false},
      {"a text", PropertyListValue("YES"), false},
      {"a number", PropertyListValue(1), false},
  };
  for (const MacLocalSettingKey key : kAllMacLocalSettingKeys) {
    const std::string storage = UserDefaultsMacSettingsStore::storageKey(key);
    // For example, hudCollapsed is stored under "quorvane.mac.settings.hudCollapsed".
    EXPECT_EQ(storage, "quorvane.mac.settings." + std::string(rawValue(key)));
    for (const Case& c : cases) {
      SCOPED_TRACE(storage + ": " + c.name);
      // Removing the key first makes each case start from absent rather than from the previous
      // case's value.
      defaults->removeObjectForKey(storage);
      if (c.stored) defaults->set(storage, *c.stored);
      EXPECT_EQ(store.boolFor(key), c.expected);
    }
    // set(false) leaves a real false in the defaults. Removing it brings the read back to the
    // absent default, true.
    store.set(false, key);
    EXPECT_EQ(defaults->boolForKey(storage), false);
    EXPECT_FALSE(store.boolFor(key));
    defaults->removeObjectForKey(storage);
    EXPECT_TRUE(store.boolFor(key));
  }
}

TEST_F(MacSettings, SetBoolChangesOnlyWhatTheItemsScopeNames) {
  const MacPreferencesSnapshot preferences;
  const MacSettingsState initial{preferences, preferences,
                                 MacSettingsState::makeItems(preferences, store)};
  struct Case {
    const char* id;
    bool value;
    bool changesItem;
    std::optional<MacLocalSettingKey> writesLocal;
    std::optional<MacServerPreferenceKey> changesServer;
  };
  // An unknown id, the disabled HUD row and the deferred dictation row must change nothing. Local
  // rows update their item and write their key. Server rows update their item and
  // serverPreferences but write no local key.
  const Case cases[] = {
      {"no.such.item", false, false, std::nullopt, std::nullopt},
      {"display.recordingHUD", true, false, std::nullopt, std::nullopt},
      {"shortcuts.dictate", true, false, std::nullopt, std::nullopt},
      {"general.menuBarMeeting", false, true, MacLocalSettingKey::showNextMeetingInMenuBar,
       std::nullopt},
      {"general.menuBarRecentShares", false, true, MacLocalSettingKey::showRecentSharesInMenuBar,
       std::nullopt},
      {"notifications.scheduled", false, true, std::nullopt,
       MacServerPreferenceKey::scheduledMeetingNotifications},
      {"notifications.notice", false, true, std::nullopt,
       MacServerPreferenceKey::manualCaptureNoticeReminder},
      {"general.openWeb", true, true, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (const MacLocalSettingKey key : kAllMacLocalSettingKeys) {
      // All local keys are cleared each round, so a write from an earlier case cannot show up in
      // this case's check.
      defaults->removeObjectForKey(UserDefaultsMacSettingsStore::storageKey(key));
    }
    // Each case starts from a copy of initial, so the cases do not affect one another.
    MacSettingsState state = initial;
    state.setBool(c.value, c.id, store);

    // The expected state applies only the named changes to a copy of initial. Comparing whole
    // states then catches any other change setBool makes.
    MacSettingsState expected = initial;
    if (c.changesItem) {
      for (MacSettingsItem& item : expected.items) {
        if (item.id == c.id) item.boolValue = c.value;
      }
    }
    if (c.changesServer == MacServerPreferenceKey::scheduledMeetingNotifications) {
      expected.serverPreferences.scheduledMeetingNotifications = c.value;
    }
    if (c.changesServer == MacServerPreferenceKey::manualCaptureNoticeReminder) {
      expected.serverPreferences.manualCaptureNoticeReminder = c.value;
    }
    EXPECT_EQ(state, expected);
    // Only the key named by writesLocal may hold a value, and it must be c.value; every other key
    // must stay absent.
    for (const MacLocalSettingKey key : kAllMacLocalSettingKeys) {
      EXPECT_EQ(stored(key), c.writesLocal == key ? std::optional<bool>(c.value) : std::nullopt)
          << rawValue(key);
    }
  }
}

TEST_F(MacSettings, ServerToggleBackMatchesTheSavedPreferencesAgain) {
  const MacPreferencesSnapshot preferences;
  MacSettingsState state{preferences, preferences, MacSettingsState::makeItems(preferences, store)};
  // Turning the value off makes the state differ from the original; turning it back on must make
  // them equal again, leaving nothing to save.
  state.setBool(false, "notifications.scheduled", store);
  EXPECT_NE(state.serverPreferences, state.originalServerPreferences);
  state.setBool(true, "notifications.scheduled", store);
  EXPECT_EQ(state.serverPreferences, state.originalServerPreferences);
}

}  // namespace
}  // namespace quorvane
