#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <utility>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/MainMenu.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"
#include "QuorvaneCaptureCore/DictationFeature.hpp"

namespace quorvane {

std::shared_ptr<AppDelegate> AppDelegate::create(MainLoop& loop) {
  return create(loop, Dependencies{});
}

std::shared_ptr<AppDelegate> AppDelegate::create(MainLoop& loop, Dependencies dependencies) {
  return std::make_shared<AppDelegate>(PrivateTag{}, loop, std::move(dependencies));
}

AppDelegate::AppDelegate(PrivateTag, MainLoop& loop, Dependencies dependencies)
    : loop_(loop),
      dependencies_(std::move(dependencies)),
      localSettingsStore_(dependencies_.defaults),
      dictationController_(dependencies_.dictation) {}

MacCaptureState AppDelegate::initialCaptureState() {
  MacCaptureState state;
  state.schemaVersion = 1;
  state.upcoming.status = "unknown";
  state.requestedSources = {.mic = true, .system = true, .browserTab = false};
  return state;
}

std::string AppDelegate::titleText(Date date) {
  // The locale's own arrangement of a medium date with a short time ("Dec 12, 2026, 2:20 PM").
  return Calendar::current().templateDateText(date, "yMMMdjmm");
}

std::string AppDelegate::appVersionString(const Bundle& bundle) {
  for (const std::string_view key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
    const std::optional<PropertyListValue> value = bundle.objectForInfoDictionaryKey(key);
    if (const std::string* text = value ? value->get<std::string>() : nullptr) return *text;
  }
  return "dev";
}

MacPermissionStatus AppDelegate::microphonePermission(avfaudio::AVAuthorizationStatus status) {
  using avfaudio::AVAuthorizationStatus;
  switch (status) {
    case AVAuthorizationStatus::notDetermined:
      return MacPermissionStatus::notDetermined;
    case AVAuthorizationStatus::restricted:
    case AVAuthorizationStatus::denied:
      return MacPermissionStatus::denied;
    case AVAuthorizationStatus::authorized:
      return MacPermissionStatus::granted;
  }
  return MacPermissionStatus::unknown;
}

void AppDelegate::applicationDidFinishLaunching(appkit::NSApplication& application) {
  assertMainThread();
  application.setActivationPolicy(appkit::NSApplicationActivationPolicy::regular);
  MainMenu::install(application, "Quorvane");
  application.setSelectorHandler("reloadWeb", [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reloadWeb();
  });
  std::optional<std::string> configFailure;
  try {
    config_ = AppConfig::load(dependencies_.bundle, localSettingsStore_.defaults);
  } catch (const AppConfig::ConfigError& error) {
    configFailure = error.description();
  }
  if (configFailure) {
    const auto alert = appkit::NSAlert::create();
    alert->setMessageText("Quorvane is not configured");
    alert->setInformativeText(*configFailure);
    alert->setAlertStyle(appkit::NSAlertStyle::critical);
    alert->addButton("OK");
    alert->runModal();
    application.terminate();
    return;
  }
  auth_ = AuthController::create(*config_, dependencies_.account);
  observeAccount();
  // Seam (web windows): the bridge and the main window controller.
  updaterController_ = std::make_unique<updater::SPUStandardUpdaterController>(true);
  // Seam (status item, popover, brief panel, card, notification delegate and categories, the
  // notification-permission task, the upload card and its panel).
  // Seam (spool recovery): restoreLatestRecoverableUpload.
  // Seam (web windows): the main window's two hooks and the bridge's request callback.
  CaptureConditions conditions = this->conditions();
  conditions.signedIn = auth_->isSignedIn();
  setConditions(conditions);
  MacCaptureState state = captureState_;
  state.permissions.microphone =
      microphonePermission(avfaudio::AVCaptureDevice::authorizationStatusForAudio());
  state.permissions.systemAudio = systemAudioPermission_;
  setCaptureState(std::move(state));
  renderNativeState();
  startUpcomingRefresh();
  startPreMeetingCardTicks();
  refreshSystemAudioPermission();
  if (!DictationFeature::isAvailable) {
    Log::write(kDictationSwitchedOffLine);
    DictationDiagnosticLog::write(std::string(kDictationSwitchedOffLine));
  }
  // Seam (web windows): the main window shows.
}

}  // namespace quorvane
