// The dictation wiring: the controller and its pill when the switch is on, the server's dictation
// switch and the Accessibility trust that inserting text needs.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <exception>
#include <utility>

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"
#include "QuorvaneApp/Dictation/DictationHotkey.hpp"
#include "QuorvaneApp/Dictation/DictationParts.hpp"
#include "QuorvaneApp/Dictation/DictationPillController.hpp"
#include "QuorvaneApp/Service/MacAPIClient.hpp"

namespace quorvane {

// Builds the controller with a config provider that reads the cached config and a pill that shows
// each presentation, then refreshes permissions once.
void AppDelegate::wireDictation(DictationParts parts) {
  assertMainThread();
  // Each take reads the configuration the last refresh fetched; the session asks on the main loop.
  const auto configs = std::make_shared<DictationConfigProvider>(
      std::move(parts.tokens), [weak = weak_from_this()]() -> std::optional<MacDictationConfig> {
        // A weak reference keeps the provider from holding the delegate alive. Once the delegate
        // is gone, or before any refresh has succeeded, there is no config.
        const std::shared_ptr<AppDelegate> self = weak.lock();
        return self ? self->cachedDictationConfig_ : std::nullopt;
      });
  const std::shared_ptr<DictationController> controller =
      DictationController::create(loop_, std::move(parts.microphone), configs->sessionProvider(),
                                  dependencies_.defaults, std::move(parts.platform));
  dictationPill_ = DictationPillController::create(loop_, dependencies_.clock);
  // The pill is held weakly, so a presentation that arrives after the pill is released is dropped.
  controller->onPresentation =
      [pill = std::weak_ptr(dictationPill_)](const DictationPillPresentation& presentation) {
        if (const auto shown = pill.lock()) shown->show(presentation);
      };
  dictationController_ = controller;
  controller->refreshPermissions();
}

void AppDelegate::refreshDictationConfig() {
  assertMainThread();
  // Without a wired controller there is nothing to configure. Otherwise, the controller at this
  // moment is the one the task updates.
  if (!dictationController_) return;
  spawn(loop_, [self = shared_from_this(), controller = dictationController_] {
    return self->refreshDictationConfigTask(controller);
  });
}

Task<void> AppDelegate::refreshDictationConfigTask(std::shared_ptr<DictationPort> controller) {
  std::optional<std::string> failure;
  try {
    const std::optional<StoredSession> session = co_await auth_->refreshIfNeeded();
    // Without a session, dictation is switched off and the access flag is left untouched.
    if (!session) {
      controller->setEnabled(false);
      co_return;
    }
    const MacAPIClient client{*config_, session->accessToken,
                              MacAPITransport::urlSession(dependencies_.account.session)};
    const MacDictationConfig config = co_await client.dictationConfig();
    // A successful fetch caches the config for the provider, persists the enabled flag, and drives
    // the controller and the access badge from it.
    cachedDictationConfig_ = config;
    localSettingsStore_.defaults->set(kDictationEnabledKey, config.enabled);
    controller->setEnabled(config.enabled);
    setDictationNeedsAccess(config.enabled);
    co_return;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // The error may carry the server's answer: one bounded, escaped line.
  const std::string line = "config fetch FAILED: " + DictationDiagnosticLog::serverText(*failure);
  Log::write(line);
  DictationDiagnosticLog::write(line);
  // On failure the controller is switched off, but the access badge follows the last persisted
  // switch, or false if none was ever stored.
  controller->setEnabled(false);
  setDictationNeedsAccess(
      localSettingsStore_.defaults->boolForKey(kDictationEnabledKey).value_or(false));
}

// Access is flagged as needed only when dictation is on and the process is not
// Accessibility-trusted; with no status item, nothing is flagged.
void AppDelegate::setDictationNeedsAccess(bool enabled) {
  // The status item renders only when the flag changes.
  if (status_)
    status_->setDictationNeedsAccess(enabled && !dependencies_.accessibility->isProcessTrusted());
}

void AppDelegate::requestDictationAccess() {
  assertMainThread();
  applicationservices::AccessibilityTrust& trust = *dependencies_.accessibility;
  // Already trusted: only the permissions are refreshed.
  if (trust.isProcessTrusted()) {
    if (dictationController_) dictationController_->refreshPermissions();
    return;
  }
  // The first untrusted request shows the system trust prompt; each later one opens the
  // Accessibility pane instead.
  if (!askedForDictationAccess_) {
    askedForDictationAccess_ = true;
    (void)trust.isProcessTrustedWithOptions(
        {{std::string(applicationservices::kAXTrustedCheckOptionPrompt), true}});
    return;
  }
  (void)DictationHotkey::openAccessibilityPane(*appkit::NSWorkspace::shared());
}

}  // namespace quorvane
