// Device-local settings and the settings exchanged with the page.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/JSONCoding.hpp"

namespace quorvane {
namespace {

// The detail object of the page's "quorvane:mac-settings" event.
struct LocalPart {
  MacLocalSettings settings;
};

struct PermissionsPart {
  MacPermissionStatus notifications;
};

struct MacSettingsMessage {
  LocalPart local;
  PermissionsPart permissions;
};

void encodeJSON(JSONObjectWriter& out, const LocalPart& value) {
  out.set("showNextMeetingInMenuBar", value.settings.showNextMeetingInMenuBar);
  out.set("hudCollapsed", value.settings.hudCollapsed);
  out.set("showRecentSharesInMenuBar", value.settings.showRecentSharesInMenuBar);
}

void encodeJSON(JSONObjectWriter& out, const PermissionsPart& value) {
  out.set("notifications", std::string(rawValue(value.notifications)));
}

void encodeJSON(JSONObjectWriter& out, const MacSettingsMessage& value) {
  out.set("local", value.local);
  out.set("permissions", value.permissions);
}

}  // namespace

bool AppDelegate::readFlag(std::string_view key, bool absent) const {
  const UserDefaults& defaults = *localSettingsStore_.defaults;
  if (!defaults.objectForKey(key)) return absent;
  return defaults.boolForKey(key).value_or(false);
}

MacLocalSettings AppDelegate::localSettings() const {
  // hudCollapsed reads false when absent, unlike the two menu-bar flags.
  return {readFlag(kShowNextMeetingKey, true), readFlag(kHudCollapsedKey, false),
          readFlag(kShowRecentSharesKey, true)};
}

std::string AppDelegate::macSettingsJSON() const {
  return JSONEncoder().encode(
      MacSettingsMessage{{localSettings()}, {captureState_.permissions.notifications}});
}

void AppDelegate::applyMacSettings(std::optional<bool> showNextMeetingInMenuBar,
                                   std::optional<bool> hudCollapsed,
                                   std::optional<bool> showRecentSharesInMenuBar) {
  assertMainThread();
  const std::pair<std::string_view, std::optional<bool>> fields[] = {
      {kShowNextMeetingKey, showNextMeetingInMenuBar},
      {kHudCollapsedKey, hudCollapsed},
      {kShowRecentSharesKey, showRecentSharesInMenuBar}};
  for (const auto& [key, value] : fields) {
    if (value) localSettingsStore_.defaults->set(key, *value);
  }
  renderNativeState();
  publishMacSettings();
}

void AppDelegate::publishMacSettings() {
  assertMainThread();
  // Seam (main web window): with a web view, evaluate
  // "window.dispatchEvent(new CustomEvent('quorvane:mac-settings',{detail:s}))" with s bound to
  // macSettingsJSON().
}

}  // namespace quorvane
