// Device-local settings and the settings exchanged with the page.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane {
namespace {

using appkit::NSAlert;
using appkit::NSAlertStyle;

// Used twice below: as the text field's placeholder, and inside the message that follows an
// address that fails validation.
constexpr std::string_view kPreviewServerExample = "https://preview-1234.quorvane.app";

}  // namespace

// Tells a missing key from a stored false: only a missing object yields the caller's default,
// while a present value that boolForKey cannot read as a flag yields false, not that default.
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

// Each empty argument keeps its stored value; for example, passing only hudCollapsed writes just
// that one key. It still renders and publishes when no argument is given, so the menu bar and the
// page see the stored values either way.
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
  // Runs after the writes because renderStatusItem reads the menu-bar flags back through
  // localSettings, so the new values show in this render.
  renderNativeState();
  publishMacSettings();
}

void AppDelegate::publishMacSettings() {
  assertMainThread();
  if (!windowController_) return;
  const MacLocalSettings settings = localSettings();
  // The notification permission's raw value travels with the three flags, as text.
  windowController_->publishMacSettings(
      settings.showNextMeetingInMenuBar, settings.hudCollapsed, settings.showRecentSharesInMenuBar,
      std::string(rawValue(captureState_.permissions.notifications)));
}

void AppDelegate::openSettings() {
  assertMainThread();
  // Changing the state goes through setCaptureState, so the native surfaces render with
  // settingsOpen set before the page is asked to open.
  MacCaptureState state = captureState_;
  state.ui.settingsOpen = true;
  setCaptureState(std::move(state));
  // No native settings window: the web application's own settings open on the device tab.
  windowController_->openWebSettings("mac-general");
}

void AppDelegate::confirmAndApplyServerURL(std::optional<URL> url) {
  assertMainThread();
  // An empty url means the compiled-in server; a target equal to the current webURL returns before
  // any dialog is shown.
  const URL target = url.value_or(config_->compiledWebURL);
  if (target == config_->webURL) return;
  const auto alert = NSAlert::create();
  alert->setAlertStyle(NSAlertStyle::informational);
  // Falls back to the whole address when the URL has no host.
  alert->setMessageText("Switch server to " + target.host().value_or(target.absoluteString()) +
                        "?");
  alert->setInformativeText("Quorvane will quit and reopen pointed at this server.");
  alert->addButton("Switch & Relaunch");
  alert->addButton("Cancel");
  alert->setSafeButtonTitle("Cancel");
  // Any answer but the first button ends here with nothing stored.
  if (alert->runModal() != appkit::NSAlertFirstButtonReturn) return;
  // Stored even when the quit is refused: it takes effect at the next start.
  AppConfig::setServerURLOverride(url, localSettingsStore_.defaults);
  // Set before terminateForRelaunch is called, so the flag is already true when that call runs.
  relaunchAfterQuit_ = true;
  terminateForRelaunch();
}

void AppDelegate::promptCustomServerURL() {
  assertMainThread();
  const auto alert = NSAlert::create();
  alert->setAlertStyle(NSAlertStyle::informational);
  alert->setMessageText("Custom server");
  alert->setInformativeText(
      std::string("The base URL to test against — a preview deployment, or a local dev server "
                  "such as ") +
      std::string(kLocalServerPreset) + ".");
  const std::optional<URL> current = AppConfig::serverURLOverride(localSettingsStore_.defaults);
  // Prefills the field with the stored override, or leaves it empty when none is stored.
  const auto field =
      appkit::NSTextField::textFieldWithString(current ? current->absoluteString() : "");
  field->setFrame(appkit::NSRect(0, 0, 280, 24));
  field->setPlaceholderString(std::string(kPreviewServerExample));
  alert->setAccessoryView(field);
  alert->addButton("Continue");
  alert->addButton("Cancel");
  alert->setSafeButtonTitle("Cancel");
  if (alert->runModal() != appkit::NSAlertFirstButtonReturn) return;
  // Only an address validatedServerURL accepts goes on to confirmation, which can still return
  // early when it names the current server; anything else gets the error alert and nothing is
  // stored.
  if (const std::optional<URL> url = AppConfig::validatedServerURL(field->stringValue())) {
    confirmAndApplyServerURL(*url);
    return;
  }
  const auto invalid = NSAlert::create();
  invalid->setAlertStyle(NSAlertStyle::informational);
  invalid->setMessageText("Not a valid server URL");
  invalid->setInformativeText("Enter a full http:// or https:// address, like " +
                              std::string(kPreviewServerExample) + ".");
  invalid->addButton("OK");
  // The error alert ends the flow: trying again means opening this prompt anew.
  invalid->runModal();
}

}  // namespace quorvane
