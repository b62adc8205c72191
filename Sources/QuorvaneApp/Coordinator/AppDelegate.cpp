/*
 * Builds and launches the application's coordinator. The factories hand out a shared_ptr, because
 * launch and the controllers' callbacks depend on weak_from_this and shared_from_this.
 * applicationDidFinishLaunching loads the configuration and then builds each subsystem in a fixed
 * order, and the later steps read members the earlier ones set. Every callback given to a
 * controller captures the delegate weakly and does nothing once it is gone. The spawned tasks
 * capture it strongly and keep it alive until they end.
 */
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <utility>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/MainMenu.hpp"
#include "QuorvaneApp/Coordinator/WebPath.hpp"
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingBriefController.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "QuorvaneCaptureCore/DictationFeature.hpp"

namespace quorvane {

// Runs with the default Dependencies, which are the process's own clock, defaults, bundle,
// notification centre, file system and workers.
std::shared_ptr<AppDelegate> AppDelegate::create(MainLoop& loop) {
  return create(loop, Dependencies{});
}

// The constructor can only be reached through PrivateTag, so every instance is owned by
// make_shared and weak_from_this works from launch onwards.
std::shared_ptr<AppDelegate> AppDelegate::create(MainLoop& loop, Dependencies dependencies) {
  return std::make_shared<AppDelegate>(PrivateTag{}, loop, std::move(dependencies));
}

// The initialisers after dependencies_ read the member, not the parameter, which has been moved
// from by then; they rely on dependencies_ being declared before them. Without an injected
// notification centre, the standard one over this loop and clock is used.
AppDelegate::AppDelegate(PrivateTag, MainLoop& loop, Dependencies dependencies)
    : loop_(loop),
      dependencies_(std::move(dependencies)),
      localSettingsStore_(dependencies_.defaults),
      notificationService_(
          dependencies_.notificationCenter
              ? dependencies_.notificationCenter
              : usernotifications::UNUserNotificationCenter::standard(loop, dependencies_.clock)),
      dictationController_(dependencies_.dictation) {}

// Seeds captureState_, so a first render before launch finishes already shows an unknown upcoming
// status and the microphone and system audio as requested sources.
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

// Tries the keys in order and returns the first whose value is a string. A missing key, or one
// holding another type such as a number, falls through to the next key. For example, only
// CFBundleVersion = "42" gives "42", and neither key gives "dev".
std::string AppDelegate::appVersionString(const Bundle& bundle) {
  for (const std::string_view key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
    const std::optional<PropertyListValue> value = bundle.objectForInfoDictionaryKey(key);
    if (const std::string* text = value ? value->get<std::string>() : nullptr) return *text;
  }
  return "dev";
}

// Every enumerator returns inside the switch; the trailing return covers values outside the
// enumeration.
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

// Each step below relies on members set by the steps before it, so the order matters.
void AppDelegate::applicationDidFinishLaunching(appkit::NSApplication& application) {
  assertMainThread();
  application.setActivationPolicy(appkit::NSApplicationActivationPolicy::regular);
  MainMenu::install(application, "Quorvane");
  // The View menu's Reload handler holds the delegate weakly.
  application.setSelectorHandler("reloadWeb", [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reloadWeb();
  });
  // When AppConfig throws ConfigError, its description is shown in a critical modal alert and the
  // application terminates. Nothing after the return is built, so every controller stays empty.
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
  // The account holder needs the loaded config_, and it must exist before observeAccount and
  // before the web windows, which receive auth_.
  auth_ = AuthController::create(*config_, dependencies_.account);
  observeAccount();
  makeWebWindows();
  updaterController_ = std::make_unique<updater::SPUStandardUpdaterController>(true);
  makeStatusItem();
  makePanels();
  setUpNotifications();
  makeUploadCard();
  // Stale temporary manifest files are cleared before recoverSpool reads the spool.
  removeStaleSpoolTemporaries();
  recoverSpool();
  // Runs only after makeWebWindows, because it sets hooks on windowController_ and bridge_.
  wireWebHooks();
  // Copies the current conditions and marks only signedIn, so setConditions derives the phase from
  // the real session.
  CaptureConditions conditions = this->conditions();
  conditions.signedIn = auth_->isSignedIn();
  setConditions(conditions);
  // Microphone access is read from the device now. System audio uses the cached value, still
  // unknown at this point, which refreshSystemAudioPermission below updates.
  MacCaptureState state = captureState_;
  state.permissions.microphone =
      microphonePermission(avfaudio::AVCaptureDevice::authorizationStatusForAudio());
  state.permissions.systemAudio = systemAudioPermission_;
  setCaptureState(std::move(state));
  // Renders explicitly, because setCaptureState renders only when the state changed.
  renderNativeState();
  startUpcomingRefresh();
  startPreMeetingCardTicks();
  refreshSystemAudioPermission();
  // With the feature switched off, the same line goes to both the system log and the dictation
  // diagnostic log.
  if (!DictationFeature::isAvailable) {
    Log::write(kDictationSwitchedOffLine);
    DictationDiagnosticLog::write(std::string(kDictationSwitchedOffLine));
  }
  // The main window appears last, after every hook and timer is in place.
  windowController_->show();
}

void AppDelegate::makeWebWindows() {
  // The bridge is created first because the window controller receives it.
  bridge_ = std::make_shared<WebBridge>();
  windowController_ = WebWindowController::create(loop_, *config_, auth_, bridge_,
                                                  WebWindowController::Role::main(), std::nullopt);
  // The capture road's page events follow the main window's web view, and reach only the web
  // application's own documents, as the window's do.
  pageEvents_.acceptsPage = WebBridge::trustRule(*config_);
  // Keeps pageEvents_.web pointed at whichever web view the main window currently holds.
  windowController_->onWebViewChange =
      [weak = weak_from_this()](const std::shared_ptr<webkit::WKWebView>& web) {
        if (auto self = weak.lock()) self->pageEvents_.web = web;
      };
}

void AppDelegate::makeStatusItem() {
  status_ = StatusItemController::create(statusItemCallbacks(), config_->webURL,
                                         config_->compiledWebURL, dependencies_.statusItem);
}

// call wraps a no-argument member function, and withText wraps a body that takes the delegate and
// a string. Both lock the weak pointer at call time, so a press after the delegate is gone does
// nothing.
StatusItemController::Callbacks AppDelegate::statusItemCallbacks() {
  const std::weak_ptr<AppDelegate> weak = weak_from_this();
  const auto call = [weak](void (AppDelegate::*member)()) -> std::function<void()> {
    return [weak, member] {
      if (auto self = weak.lock()) ((*self).*member)();
    };
  };
  const auto withText = [weak](auto body) -> std::function<void(std::string)> {
    return [weak, body](std::string text) {
      if (auto self = weak.lock()) body(*self, std::move(text));
    };
  };
  StatusItemController::Callbacks callbacks;
  callbacks.onOpen = call(&AppDelegate::showMainWindow);
  callbacks.onOpenShares = [weak] {
    if (auto self = weak.lock()) {
      self->openSurfaceWindow(WebWindowController::Surface::shares,
                              WebWindowController::Surface::shares.path);
    }
  };
  callbacks.onOpenTodolist = [weak] {
    if (auto self = weak.lock()) {
      self->openSurfaceWindow(WebWindowController::Surface::todolist,
                              WebWindowController::Surface::todolist.path);
    }
  };
  callbacks.onCheckForUpdates = call(&AppDelegate::checkForUpdates);
  callbacks.onNewNote = call(&AppDelegate::newNote);
  callbacks.onSignIn = call(&AppDelegate::signIn);
  callbacks.onToggleRecording = call(&AppDelegate::toggleRecording);
  callbacks.onTogglePause = call(&AppDelegate::togglePause);
  callbacks.onOpenSettings = call(&AppDelegate::openSettings);
  callbacks.onGrantDictationAccess = call(&AppDelegate::requestDictationAccess);
  callbacks.onRestart = call(&AppDelegate::restart);
  // An empty URL means a return to the compiled server.
  callbacks.onSelectServer = [weak](std::optional<URL> url) {
    if (auto self = weak.lock()) self->confirmAndApplyServerURL(std::move(url));
  };
  callbacks.onSelectCustomServer = call(&AppDelegate::promptCustomServerURL);
  callbacks.onMenuWillOpen = call(&AppDelegate::menuWillOpen);
  // An empty event id opens the next meeting the status menu names.
  callbacks.onOpenContext = [weak] {
    if (auto self = weak.lock()) self->openMenuMeeting(std::nullopt);
  };
  callbacks.onOpenUpcomingEvent =
      withText([](AppDelegate& self, std::string id) { self.openMenuMeeting(std::move(id)); });
  // A recent share opens in the Shares window at that share's path.
  callbacks.onOpenRecentShare = withText([](AppDelegate& self, std::string id) {
    self.openSurfaceWindow(WebWindowController::Surface::shares, WebPath::share(id));
  });
  return callbacks;
}

void AppDelegate::makePanels() {
  const std::weak_ptr<AppDelegate> weak = weak_from_this();
  comingUpController_ = ComingUpPopoverController::create();
  // The popover's actions and its will-show hook route back here weakly.
  comingUpController_->onAction = [weak](MacPopoverAction action) {
    if (auto self = weak.lock()) self->handlePopoverAction(std::move(action));
  };
  comingUpController_->onWillShow = [weak] {
    if (auto self = weak.lock()) self->presentComingUp();
  };
  preMeetingBriefController_ = PreMeetingBriefController::create();
  preMeetingBriefController_->setOnAction([weak](MacPreMeetingBriefAction action) {
    if (auto self = weak.lock()) self->handlePreMeetingBriefAction(std::move(action));
  });
  preMeetingCardController_ = PreMeetingCardController::create();
  preMeetingCardController_->onAction = [weak](MacPreMeetingCardAction action) {
    if (auto self = weak.lock()) self->handlePreMeetingCardAction(std::move(action));
  };
}

// Becomes the centre's delegate and registers the categories before anything is scheduled.
void AppDelegate::setUpNotifications() {
  notificationService_.center()->setDelegate(weak_from_this());
  notificationService_.registerCategories();
  // Launch goes on without waiting: the notifications permission reads unknown until this ends.
  spawn(loop_, [self = shared_from_this()]() -> Task<void> {
    return [](std::shared_ptr<AppDelegate> self) -> Task<void> {
      const MacPermissionStatus status = co_await self->notificationService_.authorizationStatus();
      // The state is copied after the await, so any change made while the status was pending is
      // kept.
      MacCaptureState next = self->captureState_;
      next.permissions.notifications = status;
      self->setCaptureState(std::move(next));
    }(self);
  });
}

void AppDelegate::makeUploadCard() {
  const std::weak_ptr<AppDelegate> weak = weak_from_this();
  UploadRecapCardController::Callbacks callbacks;
  callbacks.onRetryUpload = [weak](std::string id) {
    if (auto self = weak.lock()) self->retryUploadCard(id);
  };
  callbacks.onShowInFinder = [weak](std::string id) {
    if (auto self = weak.lock()) self->showUploadInFinder(id);
  };
  auto controller = UploadRecapCardController::create(std::move(callbacks));
  using namespace appkit::NSWindowStyleMask;
  // The panel measures 392 by 220. It is not released when closed, so the card can be shown again,
  // and it stays visible while the application is inactive.
  auto panel =
      appkit::NSPanel::create(appkit::NSRect(0, 0, 392, 220), titled | closable | utilityWindow,
                              appkit::NSBackingStoreType::buffered, false);
  panel->setTitle("Quorvane");
  panel->setReleasedWhenClosed(false);
  panel->setHidesOnDeactivate(false);
  panel->setContentViewController(controller);
  attachUploadCard(std::move(controller), std::move(panel));
}

// The window's sign-in, session-end and new-document events, and the bridge's page requests, all
// come back here weakly.
void AppDelegate::wireWebHooks() {
  const std::weak_ptr<AppDelegate> weak = weak_from_this();
  windowController_->onNeedsSignIn = [weak] {
    if (auto self = weak.lock()) self->signIn();
  };
  windowController_->onSessionGone = [weak] {
    if (auto self = weak.lock()) self->webSessionGone();
  };
  // A new document in the main window ends any recording the previous page was making.
  windowController_->onNewDocument = [weak] {
    if (auto self = weak.lock()) self->endPageRecording();
  };
  bridge_->onRequest = [weak](WebBridge::Request request) {
    if (auto self = weak.lock()) self->handle(std::move(request));
  };
}

void AppDelegate::showMainWindow() {
  assertMainThread();
  windowController_->show();
}

void AppDelegate::newNote() {
  assertMainThread();
  windowController_->show();
  windowController_->open("/meetings/new");
}

void AppDelegate::checkForUpdates() {
  assertMainThread();
  updaterController_->checkForUpdates();
}

// While recording, the capture stops and uploads. Otherwise a capture starts with an empty
// context, marked as not started by the page.
void AppDelegate::toggleRecording() {
  assertMainThread();
  if (conditions().recording) {
    stopCapture(true);
    return;
  }
  requestStartCapture(WebBridge::CaptureStartContext{}, false);
}

void AppDelegate::togglePause() {
  assertMainThread();
  // Flips the pause flag recorded in the conditions.
  setCapturePaused(!conditions().paused);
}

void AppDelegate::menuWillOpen() {
  assertMainThread();
  // Without a dictation controller, which is the case in this build, only the upcoming refresh
  // runs.
  if (dictationController_) {
    dictationController_->refreshPermissions();
    refreshDictationConfig();
  }
  // The refresh task holds the delegate strongly until it finishes.
  spawn(loop_, [self = shared_from_this()] { return self->refreshUpcoming(); });
}

}  // namespace quorvane
