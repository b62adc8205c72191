// The application's coordinator: created once by the entry, it owns every controller, store and
// timer and the one MacCaptureState, builds the other subsystems' objects at launch, wires them
// back to itself through callbacks that hold it weakly, and is the only writer of the capture
// state (its setter re-renders every surface, and only on a field-wise change).
//
// Main thread only (every entry point checks it). Lives as long as the process: held by a
// shared_ptr that tasks it starts keep alive; callbacks and timers hold it weakly. Its operations
// report failures to the user and the log; none throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AVFAudio/AVCaptureDevice.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/ApplicationServices/AccessibilityTrust.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Updater/SPUStandardUpdaterController.hpp"
#include "QuorvaneApp/Dictation/DictationPort.hpp"
#include "QuorvaneApp/MenuBar/UserDefaultsMacSettingsStore.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/Service/AuthController.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "QuorvaneCaptureCore/MacPreMeetingCardPresentation.hpp"
#include "QuorvaneCaptureCore/MacRecentSharePresentation.hpp"
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

namespace quorvane {

class MainLoop;

// The three device-local settings the page reads and writes, as the coordinator reads them.
struct MacLocalSettings {
  bool showNextMeetingInMenuBar = true;
  bool hudCollapsed = false;
  bool showRecentSharesInMenuBar = true;
  bool operator==(const MacLocalSettings&) const = default;
};

class AppDelegate final : public appkit::NSApplicationDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  // Everything the coordinator talks to, with the Linux defaults of the running application.
  struct Dependencies {
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    Bundle bundle = Bundle::main();
    AuthController::Dependencies account;
    std::shared_ptr<applicationservices::AccessibilityTrust> accessibility =
        applicationservices::AccessibilityTrust::standard();
    // The dictation controller. None in this build (the feature switch is off); tests pass a fake
    // to reach the wiring.
    std::shared_ptr<DictationPort> dictation;
  };

  static constexpr std::string_view kShowNextMeetingKey =
      "quorvane.mac.settings.showNextMeetingInMenuBar";
  static constexpr std::string_view kHudCollapsedKey = "quorvane.mac.settings.hudCollapsed";
  static constexpr std::string_view kShowRecentSharesKey =
      "quorvane.mac.settings.showRecentSharesInMenuBar";
  static constexpr double kRecordingClockSeconds = 1.0;
  static constexpr std::int64_t kRecordingClockStepMS = 1000;
  static constexpr double kPreMeetingCardTickSeconds = 15.0;
  // The local development server the Server submenu offers.
  static constexpr std::string_view kLocalServerPreset = "http://localhost:3000";
  static constexpr std::string_view kDictationEnabledKey = "quorvane.dictation.enabled";
  static constexpr std::string_view kDictationSwitchedOffLine =
      "dictation is switched off in this build (DictationFeature.isAvailable == false). No event "
      "tap is installed and Right Option is untouched.";

  static std::shared_ptr<AppDelegate> create(MainLoop& loop);
  static std::shared_ptr<AppDelegate> create(MainLoop& loop, Dependencies dependencies);
  AppDelegate(PrivateTag, MainLoop& loop, Dependencies dependencies);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The state every surface renders: schema version 1, upcoming status "unknown", microphone and
  // system audio requested (the record's own defaults are 0, empty and false).
  static MacCaptureState initialCaptureState();
  // A recording's title when it has no meeting title: medium date and short time of the locale.
  static std::string titleText(Date date);
  // "CFBundleShortVersionString", else "CFBundleVersion", else "dev".
  static std::string appVersionString(const Bundle& bundle);

  // Microphone authorisation as the capture state holds it: restricted reads as denied.
  static MacPermissionStatus microphonePermission(avfaudio::AVAuthorizationStatus status);

  // ----- life cycle -----
  // The launch sequence: configuration, account holder, controllers and their callbacks, the
  // first render, timers and probes. A configuration that does not load ends the application.
  void applicationDidFinishLaunching(appkit::NSApplication& application) override;
  bool applicationShouldHandleReopen(appkit::NSApplication& application,
                                     bool hasVisibleWindows) override;
  void applicationDidBecomeActive(appkit::NSApplication& application) override;
  // Cancel or now, never later.
  appkit::NSApplicationTerminateReply applicationShouldTerminate(
      appkit::NSApplication& application) override;
  // Dictation off, the upcoming, clock and card timers stopped, and a new instance opened after
  // Restart or a server switch.
  void applicationWillTerminate(appkit::NSApplication& application) override;
  // The status menu's Restart: quits and reopens; a refused quit clears the relaunch.
  void restart();
  bool relaunchAfterQuit() const { return relaunchAfterQuit_; }
  // The View menu's Reload: the main window's web view reloads.
  void reloadWeb();
  const std::optional<AppConfig>& config() const { return config_; }
  const std::shared_ptr<AuthController>& auth() const { return auth_; }

  // ----- state and rendering -----
  const MacCaptureState& captureState() const { return captureState_; }
  // Stores the state; renders every surface only when it differs from the current one.
  void setCaptureState(MacCaptureState state);
  const CaptureConditions& conditions() const { return captureState_.compatibilityConditions; }
  // Packs the conditions into the state and derives phase, recording record and session id.
  void setConditions(CaptureConditions conditions);
  void renderNativeState();
  bool recordingClockRunning() const { return recordingClockTimer_ != nullptr; }

  // ----- settings -----
  MacLocalSettings localSettings() const;
  // The page's settings message: {"local":{…three flags…},"permissions":{"notifications":…}}.
  std::string macSettingsJSON() const;
  // Writes the present fields, then renders and republishes the settings.
  void applyMacSettings(std::optional<bool> showNextMeetingInMenuBar,
                        std::optional<bool> hudCollapsed,
                        std::optional<bool> showRecentSharesInMenuBar);
  void publishMacSettings();
  // The web application's settings, in the main window.
  void openSettings();
  // Asks, stores the server override (none: back to the compiled server) and relaunches.
  void confirmAndApplyServerURL(std::optional<URL> url);
  // Asks for a custom server address and hands a valid one to confirmAndApplyServerURL.
  void promptCustomServerURL();

  // ----- what rendering asks of the upcoming meetings -----
  MacComingUpPopoverPresentation comingUpPresentation(Date now) const;
  MacPreMeetingCardInput preMeetingCardInput() const;
  void renderPreMeetingCard(Date now);
  void startPreMeetingCardTicks();

  // ----- dictation -----
  // Keeps the dictation controller in step with the server's dictation switch (a task).
  void refreshDictationConfig();
  // Asks for Accessibility trust once per run, then opens its settings pane; when trusted, has the
  // controller re-read its permissions.
  void requestDictationAccess();
  const std::optional<MacDictationConfig>& cachedDictationConfig() const {
    return cachedDictationConfig_;
  }
  bool dictationNeedsAccess() const { return dictationNeedsAccess_; }

 private:
  // A key counts as present when the defaults hold any object for it.
  bool readFlag(std::string_view key, bool absent) const;
  void startRecordingClockIfNeeded();
  void tickRecordingClock();
  Task<void> refreshDictationConfigTask(std::shared_ptr<DictationPort> controller);
  void setDictationNeedsAccess(bool enabled);
  void startUpcomingRefresh();
  void terminateForRelaunch();
  void refreshSystemAudioPermission();

  MainLoop& loop_;
  const Dependencies dependencies_;
  const UserDefaultsMacSettingsStore localSettingsStore_;

  std::optional<AppConfig> config_;
  std::shared_ptr<AuthController> auth_;
  std::unique_ptr<updater::SPUStandardUpdaterController> updaterController_;
  std::set<std::string> dismissedCardEventIDs_;
  std::unique_ptr<RepeatingTimer> preMeetingCardTimer_;
  std::set<std::string> briefEventIDs_;  // the events whose brief has content
  std::shared_ptr<DictationPort> dictationController_;
  std::optional<MacDictationConfig> cachedDictationConfig_;
  bool askedForDictationAccess_ = false;
  // Seam (status item): its dictationNeedsAccess flag, held here until the status item lands.
  bool dictationNeedsAccess_ = false;
  bool relaunchAfterQuit_ = false;
  std::unique_ptr<RepeatingTimer> upcomingRefreshTimer_;
  std::unique_ptr<RepeatingTimer> recordingClockTimer_;
  MacPreferencesSnapshot serverPreferences_;
  std::vector<MacRecentShare> recentShares_;
  bool browserMicrophoneRecording_ = false;
  MacPermissionStatus systemAudioPermission_ = MacPermissionStatus::unknown;
  MacCaptureState captureState_ = initialCaptureState();
};

}  // namespace quorvane
