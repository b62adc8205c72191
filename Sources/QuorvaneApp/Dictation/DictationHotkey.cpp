/*
 * Turns holding Right Option into press, release and abort callbacks. `arm` checks Accessibility
 * trust, then installs a listen-only tap for modifier changes and, if the system allows, an active
 * key tap that starts off. `beginHold` and `endHold` toggle the shared holding flag and switch the
 * key tap on and off with it. While the key tap is on, `handleKeyEvent` swallows typing and
 * watches for Escape. Both static callbacks go through `callback`, which restores a tap the system
 * switched off and reports it. `disarm` undoes `arm` and also ends a hold.
 */
#include "QuorvaneApp/Dictation/DictationHotkey.hpp"

#include <utility>

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URL.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"
#include "QuorvaneCaptureKit/AtomicFlag.hpp"

namespace quorvane {

using namespace input;

namespace {

constexpr std::string_view kUniversalAccessDomain = "com.apple.universalaccess";
constexpr std::string_view kStickyKeyPreference = "stickyKey";
constexpr std::string_view kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
// The modifier tap sees only flag changes, and the key tap only key downs and ups, so neither
// handler is called for other event types.
constexpr CGEventMask kModifierMask = CGEventMaskBit(CGEventType::flagsChanged);
constexpr CGEventMask kKeyMask =
    CGEventMaskBit(CGEventType::keyDown) | CGEventMaskBit(CGEventType::keyUp);

// Every hotkey message goes to both the system log and the dictation log, so a user's sent report
// holds the same lines.
void log(const std::string& line) {
  Log::write(line);
  DictationDiagnosticLog::write(line);
}

bool isTapDisabled(CGEventType type) {
  return type == CGEventType::tapDisabledByTimeout || type == CGEventType::tapDisabledByUserInput;
}

const char* yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

DictationHotkey::DictationHotkey(Callbacks callbacks)
    : DictationHotkey(std::move(callbacks), Dependencies{}) {}

DictationHotkey::DictationHotkey(Callbacks callbacks, Dependencies dependencies)
    : holding_(std::make_shared<AtomicFlag>(false)),
      callbacks_(std::move(callbacks)),
      dependencies_(std::move(dependencies)) {}

DictationHotkey::~DictationHotkey() {
  // The taps call back through an unretained pointer to this object.
  disarm();
}

bool DictationHotkey::isTrusted(const applicationservices::AccessibilityTrust& trust) {
  return trust.isProcessTrusted();
}

bool DictationHotkey::stickyKeysEnabled(const CFPreferences& preferences) {
  const std::optional<PropertyListValue> value =
      preferences.copyAppValue(kStickyKeyPreference, kUniversalAccessDomain);
  if (!value) return false;
  if (const bool* on = value->get<bool>()) return *on;
  if (const std::int64_t* number = value->get<std::int64_t>()) return *number != 0;
  return false;
}

bool DictationHotkey::openAccessibilityPane(appkit::NSWorkspace& workspace) {
  const std::optional<URL> pane = URL::fromString(kAccessibilityPane);
  return pane && workspace.open(*pane);
}

bool DictationHotkey::promptForTrustOnce(applicationservices::AccessibilityTrust& trust) {
  return trust.isProcessTrustedWithOptions(
      {{std::string(applicationservices::kAXTrustedCheckOptionPrompt), true}});
}

bool DictationHotkey::arm() {
  if (isArmed_) return true;
  if (!isTrusted(*dependencies_.trust)) {
    return failArm(
        "Accessibility is not granted to this binary. If it was just granted in System Settings, "
        "quit and reopen Quorvane: the trust decision is cached per process and does not always "
        "update in place.");
  }
  if (stickyKeysEnabled(*dependencies_.preferences)) {
    log("dictation: Sticky Keys is on, so a held modifier latches and every dictation would run "
        "to the session cap");
  }
  if (callbacks_.onLatchModeRequired)
    callbacks_.onLatchModeRequired(stickyKeysEnabled(*dependencies_.preferences));

  CGEventTaps& taps = *dependencies_.taps;
  // The tap is listen-only, so what the handler returns cannot change the event. If creation
  // fails, the method returns before any source or key tap exists, so nothing is left installed.
  modifierTap_ =
      taps.tapCreate(CGEventTapOptions::listenOnly, kModifierMask, &modifierCallback, this);
  if (modifierTap_ == 0)
    return failArm(
        "macOS refused to create the keyboard tap even though Accessibility is granted.");
  modifierSource_ = taps.createRunLoopSource(modifierTap_);
  taps.addToMainRunLoop(modifierSource_);
  taps.tapEnable(modifierTap_, true);

  // Without the key tap the hotkey still works; only swallowing and Escape are lost.
  keyTap_ = taps.tapCreate(CGEventTapOptions::defaultTap, kKeyMask, &keyCallback, this);
  // If the key tap cannot be made, the hotkey still arms. Holds then swallow no keys and Escape
  // cannot abort.
  if (keyTap_ != 0) {
    keySource_ = taps.createRunLoopSource(keyTap_);
    taps.addToMainRunLoop(keySource_);
    // The key tap starts disabled and is enabled only by `beginHold`, so typing passes untouched
    // between holds.
    taps.tapEnable(keyTap_, false);
  }
  isArmed_ = true;
  // Clears the reason from an earlier failed arm, so `armFailure()` describes only the current
  // state.
  armFailure_.reset();
  log(std::string("dictation armed: hold Right Option. ") +
      "swallow tap ready: " + yesNo(keyTap_ != 0) +
      ", sticky keys: " + yesNo(stickyKeysEnabled(*dependencies_.preferences)));
  return true;
}

bool DictationHotkey::failArm(std::string reason) {
  armFailure_ = std::move(reason);
  log("dictation not armed: " + *armFailure_);
  return false;
}

void DictationHotkey::disarm() {
  // Clearing the flag first means a later hold-end sees no hold, so disarming never calls
  // `onRelease` or `onAbort`.
  holding_->set(false);
  CGEventTaps& taps = *dependencies_.taps;
  if (keyTap_ != 0) taps.tapEnable(keyTap_, false);
  if (modifierSource_ != 0) taps.removeFromMainRunLoop(modifierSource_);
  if (keySource_ != 0) taps.removeFromMainRunLoop(keySource_);
  for (CFRunLoopSourceRef* source : {&modifierSource_, &keySource_}) {
    // `std::exchange` zeroes each field as it is released, so the destructor's second `disarm`
    // releases nothing twice.
    if (*source != 0) taps.releaseSource(std::exchange(*source, 0));
  }
  for (CFMachPortRef* tap : {&modifierTap_, &keyTap_}) {
    if (*tap != 0) taps.releaseTap(std::exchange(*tap, 0));
  }
  isArmed_ = false;
}

std::optional<CGEvent> DictationHotkey::modifierCallback(CGEventType type, const CGEvent& event,
                                                         void* userInfo) {
  return callback(type, event, userInfo, &DictationHotkey::handleModifierEvent);
}

std::optional<CGEvent> DictationHotkey::keyCallback(CGEventType type, const CGEvent& event,
                                                    void* userInfo) {
  return callback(type, event, userInfo, &DictationHotkey::handleKeyEvent);
}

std::optional<CGEvent> DictationHotkey::callback(CGEventType type, const CGEvent& event,
                                                 void* userInfo, EventHandler handle) {
  // `userInfo` is the `this` pointer passed to `tapCreate`, so the callbacks reach the hotkey
  // without a retained reference.
  auto* self = static_cast<DictationHotkey*>(userInfo);
  if (self == nullptr) return event;
  if (isTapDisabled(type)) {
    self->recoverTap();
    return std::nullopt;
  }
  return (self->*handle)(type, event);
}

std::optional<CGEvent> DictationHotkey::handleModifierEvent(CGEventType type,
                                                            const CGEvent& event) {
  // Only the Right Option key's own flag change counts. Every other event passes unchanged.
  if (type != CGEventType::flagsChanged || event.keycode != rightOptionKeyCode) return event;
  // The right key's own device bit, not the shared Option flag: with Left Option still down the
  // Option flag stays set after Right Option comes up, and the hold would never end.
  if ((event.flags & kNXDeviceRightAlternateKeyMask) != 0) {
    beginHold();
  } else {
    endHold(false);
  }
  return event;
}

std::optional<CGEvent> DictationHotkey::handleKeyEvent(CGEventType type, const CGEvent& event) {
  // With no hold, events pass. This covers a callback still queued after `endHold` switched the
  // tap off.
  if (!holding_->value()) return event;
  // Key codes outside 0 to 255 are not tracked. Their key down is swallowed, but their key up
  // passes at 558.
  const bool known =
      event.keycode >= 0 && static_cast<std::size_t>(event.keycode) < swallowedKeys_.size();
  const auto key = static_cast<std::size_t>(known ? event.keycode : 0);
  // A key up is swallowed only if this hold swallowed the matching key down. For example, a Space
  // pressed before the hold and released during it reaches the application as released.
  if (type == CGEventType::keyUp) {
    if (!known || !swallowedKeys_.test(key)) return event;
    swallowedKeys_.reset(key);
    return std::nullopt;
  }
  if (known) swallowedKeys_.set(key);
  if (type == CGEventType::keyDown && event.keycode == escapeKeyCode) endHold(true);
  return std::nullopt;
}

void DictationHotkey::beginHold() {
  // Makes a repeated down report during a hold a no-op, so `onPress` runs once per hold.
  if (holding_->value()) return;
  log("dictation: Right Option down");
  // Resets the per-hold record, so a key swallowed in an earlier hold does not have its key up
  // eaten now.
  swallowedKeys_.reset();
  holding_->set(true);
  if (keyTap_ != 0) dependencies_.taps->tapEnable(keyTap_, true);
  if (callbacks_.onPress) callbacks_.onPress();
}

void DictationHotkey::endHold(bool aborted) {
  // After Escape aborts, the Right Option key up finds no hold and calls nothing, so one hold ends
  // only once.
  if (!holding_->value()) return;
  log(std::string("dictation: Right Option ") + (aborted ? "aborted" : "up"));
  holding_->set(false);
  if (keyTap_ != 0) dependencies_.taps->tapEnable(keyTap_, false);
  const std::function<void()>& callback = aborted ? callbacks_.onAbort : callbacks_.onRelease;
  if (callback) callback();
}

void DictationHotkey::recoverTap() {
  ++tapRecoveries_;
  CGEventTaps& taps = *dependencies_.taps;
  if (modifierTap_ != 0) taps.tapEnable(modifierTap_, true);
  // The key tap comes back on only if a hold is in progress, keeping it off between holds.
  if (keyTap_ != 0) taps.tapEnable(keyTap_, holding_->value());
  if (callbacks_.onTapRecovered) callbacks_.onTapRecovered();
}

}  // namespace quorvane
