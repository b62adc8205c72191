// Holding the Right Option key anywhere in the system, as a press and a release for dictation, with
// Escape aborting a hold. A listen-only tap watches modifier changes; while the key is held a
// second, active tap swallows every key down and up, so nothing typed during a hold reaches the
// focused application. Taps the system switches off are switched on again and reported; the Sticky
// Keys setting (under which a held modifier latches) is reported on every arm.
//
// Main thread only: both taps' sources sit on the main run loop, so their callbacks run there
// too. The taps hold the hotkey unretained; the destructor disarms, so no tap outlives it.
// Callbacks run on the main thread and must not destroy the hotkey. Every log line goes to the
// system log and to the dictation log. Never throws.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/ApplicationServices/AccessibilityTrust.hpp"
#include "Platform/Foundation/CFPreferences.hpp"
#include "Platform/Input/CGEventTaps.hpp"

namespace quorvane {

class AtomicFlag;
namespace appkit {
class NSWorkspace;
}

class DictationHotkey {
 public:
  static constexpr input::CGKeyCode rightOptionKeyCode = 61;
  static constexpr input::CGKeyCode escapeKeyCode = 53;

  struct Callbacks {
    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void()> onAbort;
    std::function<void()> onTapRecovered;
    std::function<void(bool stickyKeysOn)> onLatchModeRequired;
  };
  // The platform services the hotkey talks to; the defaults are the Linux ones.
  struct Dependencies {
    std::shared_ptr<input::CGEventTaps> taps = input::CGEventTaps::standard();
    std::shared_ptr<applicationservices::AccessibilityTrust> trust =
        applicationservices::AccessibilityTrust::standard();
    std::shared_ptr<CFPreferences> preferences = CFPreferences::standard();
  };

  explicit DictationHotkey(Callbacks callbacks);
  DictationHotkey(Callbacks callbacks, Dependencies dependencies);
  ~DictationHotkey();
  DictationHotkey(const DictationHotkey&) = delete;
  DictationHotkey& operator=(const DictationHotkey&) = delete;

  // Installs the taps; true when armed (also when already armed). On false, armFailure() says why
  // and nothing stays installed.
  bool arm();
  // Removes the taps. A hold in progress ends without a release.
  void disarm();

  [[nodiscard]] bool isArmed() const { return isArmed_; }
  [[nodiscard]] int tapRecoveries() const { return tapRecoveries_; }
  [[nodiscard]] const std::optional<std::string>& armFailure() const { return armFailure_; }

  // The system's plain trust check.
  static bool isTrusted(const applicationservices::AccessibilityTrust& trust);
  // The Sticky Keys setting: a Boolean as it is, a non-zero integer as on, anything else as off.
  static bool stickyKeysEnabled(const CFPreferences& preferences);
  // Opens the Accessibility pane of the system's privacy settings; false when it cannot be opened.
  static bool openAccessibilityPane(appkit::NSWorkspace& workspace);
  // The trust check that makes the system show its Accessibility prompt when there is no trust.
  static bool promptForTrustOnce(applicationservices::AccessibilityTrust& trust);

 private:
  using EventHandler = std::optional<input::CGEvent> (DictationHotkey::*)(input::CGEventType,
                                                                          const input::CGEvent&);
  static std::optional<input::CGEvent> modifierCallback(input::CGEventType type,
                                                        const input::CGEvent& event,
                                                        void* userInfo);
  static std::optional<input::CGEvent> keyCallback(input::CGEventType type,
                                                   const input::CGEvent& event, void* userInfo);
  // What both callbacks share: without a hotkey the event passes; a tap the system switched off is
  // restored and its pseudo-event dropped; any other event goes to `handle`.
  static std::optional<input::CGEvent> callback(input::CGEventType type,
                                                const input::CGEvent& event, void* userInfo,
                                                EventHandler handle);
  std::optional<input::CGEvent> handleModifierEvent(input::CGEventType type,
                                                    const input::CGEvent& event);
  // Only while held: every key is swallowed, Escape's key down also aborts the hold.
  std::optional<input::CGEvent> handleKeyEvent(input::CGEventType type,
                                               const input::CGEvent& event);
  bool failArm(std::string reason);
  void beginHold();
  void endHold(bool aborted);
  void recoverTap();

  const std::shared_ptr<AtomicFlag> holding_;
  const Callbacks callbacks_;
  const Dependencies dependencies_;
  input::CFMachPortRef modifierTap_ = 0;
  input::CFRunLoopSourceRef modifierSource_ = 0;
  input::CFMachPortRef keyTap_ = 0;
  input::CFRunLoopSourceRef keySource_ = 0;
  bool isArmed_ = false;
  int tapRecoveries_ = 0;
  std::optional<std::string> armFailure_;
  // The keys whose key down this hold swallowed: only their key ups are swallowed too, so a key
  // pressed before the hold and let go during it is not left down in the focused application.
  std::bitset<256> swallowedKeys_;
};

}  // namespace quorvane
