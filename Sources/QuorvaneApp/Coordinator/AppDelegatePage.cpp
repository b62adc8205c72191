// What the page and the main window ask of the coordinator: the page's requests, its session
// ending or its page being replaced, the Shares and Todolist windows and the menu's Reload.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"

namespace quorvane {

void AppDelegate::reloadWeb() {
  assertMainThread();
  // Surface windows are not reloaded; the sign-in screen has no web view to reload. The window
  // reloads rather than its web view, so that on the failed-load page Reload retries the address
  // that failed instead of showing the error again.
  if (!windowController_ || !windowController_->web()) return;
  windowController_->reload();
}

// One overload per request kind; a task is a main-actor task nobody awaits.
struct AppDelegate::PageRequestVisitor {
  // Borrowed only for the one std::visit call in handle; the visitor is never stored, so anything
  // that outlives that call must not hold this reference.
  AppDelegate& self;

  void operator()(WebBridge::StartCapture& request) {
    // The page's own start passes true, while the pre-meeting card's actions pass false for the
    // same call.
    self.requestStartCapture(std::move(request.context), true);
  }
  void operator()(WebBridge::SetMicrophoneCapture& request) {
    self.setMicrophoneCapture(request.recording);
  }
  void operator()(WebBridge::SetCapturePaused& request) { self.setCapturePaused(request.paused); }
  void operator()(WebBridge::SetAudioStreaming& request) {
    self.setAudioStreaming(request.enabled);
  }
  void operator()(WebBridge::SetDragExclusions& request) {
    self.windowController_->setDragExclusions(request.rects);
  }
  void operator()(WebBridge::SetArmed& request) {
    // setConditions takes the whole value, so it is read, changed in one field and written back;
    // building a fresh one would reset every other condition.
    CaptureConditions next = self.conditions();
    next.armed = request.armed;
    self.setConditions(next);
  }
  void operator()(WebBridge::SetMacSettings& request) {
    self.applyMacSettings(request.patch.showNextMeetingInMenuBar, request.patch.hudCollapsed,
                          request.patch.showRecentSharesInMenuBar);
  }
  void operator()(WebBridge::OpenSharesWindow& request) {
    self.openSurfaceWindow(WebWindowController::Surface::shares, request.path);
  }
  void operator()(WebBridge::OpenTodolistWindow& request) {
    self.openSurfaceWindow(WebWindowController::Surface::todolist, request.path);
  }
  void operator()(WebBridge::HandoffFailed& request) { self.handoffFailed(request.reason); }
  // The page's Stop passes true; the quit path passes false when it ends the page's recording
  // without uploading it.
  void operator()(WebBridge::StopCapture&) { self.stopCapture(true); }
  void operator()(WebBridge::DiscardCapture&) { self.discardCapture(); }
  void operator()(WebBridge::RequestMacSettings&) { self.publishMacSettings(); }
  void operator()(WebBridge::RefreshMacPreferences&) {
    // The task outlives this visit, so it keeps the delegate alive through shared_from_this rather
    // than through the borrowed reference.
    spawn(self.loop_, [owner = self.shared_from_this()] { return owner->refreshUpcoming(); });
  }
  void operator()(WebBridge::OpenNotificationSettings&) {
    spawn(self.loop_,
          [owner = self.shared_from_this()] { return owner->openNotificationSettingsTask(); });
  }
  void operator()(WebBridge::OpenSystemAudioSettings&) { self.openSystemAudioSettings(); }
  void operator()(WebBridge::RequestMicrophoneAccess&) {
    spawn(self.loop_,
          [owner = self.shared_from_this()] { return owner->requestOrOpenMicrophonePermission(); });
  }
  void operator()(WebBridge::RequestAudioInputs&) {
    self.windowController_->publishAudioInputs(AudioInputDevices::all(), std::nullopt);
  }
  void operator()(WebBridge::OpenSettings&) { self.openSettings(); }
  void operator()(WebBridge::SettingsOpened&) {
    self.windowController_->settingsDidOpen();
    // Capture state is replaced as a whole through setCaptureState, so the copy keeps every field
    // but the one flag.
    MacCaptureState next = self.captureState_;
    next.ui.settingsOpen = true;
    self.setCaptureState(std::move(next));
  }
  void operator()(WebBridge::SignOut&) { self.signOut(); }
  void operator()(WebBridge::Ready&) {
    // The page's bridge just loaded: its state first, then its inputs, then a settings tab waiting.
    self.windowController_->publish(self.conditions());
    self.windowController_->publishAudioInputs(AudioInputDevices::all(), std::nullopt);
    self.windowController_->flushPendingWebSettings();
  }
  void operator()(WebBridge::HandoffReady&) { self.windowController_->deliverPendingSession(); }
};

// The request is taken by value because several overloads move parts out of it, such as a start's
// context.
void AppDelegate::handle(WebBridge::Request request) {
  assertMainThread();
  std::visit(PageRequestVisitor{*this}, request);
}

Task<void> AppDelegate::openNotificationSettingsTask() {
  // The settings are published only after the permission question settles, so the page sees the
  // answer it led to.
  co_await requestOrOpenNotificationPermission();
  publishMacSettings();
}

// Does nothing unless the page's microphone recording is running.
void AppDelegate::endPageRecording() {
  if (browserMicrophoneRecording_) setMicrophoneCapture(false);
}

void AppDelegate::endSession() {
  // The page that recorded its microphone went with the session.
  endPageRecording();
  // The page's recording is ended before the account is forgotten, while that account is still the
  // one it belongs to.
  forgetAccount();
  showSignedOut();
}

void AppDelegate::webSessionGone() {
  assertMainThread();
  endSession();
}

void AppDelegate::handoffFailed(const std::string& message) {
  assertMainThread();
  // endSession shows the signed-out screen first; the sign-in screen with the page's reason then
  // replaces it.
  endSession();
  windowController_->showSignIn("Your session expired. " + message);
}

std::string AppDelegate::surfaceWindowKey(const WebWindowController::Surface& surface,
                                          const std::string& path) {
  // The separator keeps pairs apart that would join to one string, such as "/a" with "b/c" against
  // "/ab" with "/c".
  return surface.pathPrefix + "\x01" + path;
}

void AppDelegate::openSurfaceWindow(const WebWindowController::Surface& surface,
                                    const std::string& path) {
  assertMainThread();
  const std::string& prefix = surface.pathPrefix;
  // With prefix "/shares", both "/shares" and "/shares/abc" are kept, but "/sharesX" falls back to
  // the surface's own path.
  const bool withinSection = path == prefix || path.starts_with(prefix + "/");
  const std::string chosen = withinSection ? path : surface.path;
  const std::string key = surfaceWindowKey(surface, chosen);
  // One window per surface and path: asking again only brings the existing window to the front.
  if (const auto existing = surfaceWindows_.find(key); existing != surfaceWindows_.end()) {
    existing->second->show();
    return;
  }
  const std::shared_ptr<WebWindowController> window = WebWindowController::create(
      loop_, *config_, auth_, bridge_, WebWindowController::Role::surfaceOf(surface), chosen);
  // The delegate holds the window in surfaceWindows_, so the callbacks hold it weakly; a strong
  // capture would form a cycle that keeps both alive.
  const std::weak_ptr<AppDelegate> weak = weak_from_this();
  window->onSessionGone = [weak, title = surface.title] {
    auto self = weak.lock();
    if (!self) return;
    self->webSessionGone();
    // webSessionGone has already shown the signed-out screen; this message replaces it and names
    // the surface that was being opened.
    self->windowController_->showSignIn("Your session expired. Sign in again to open " + title +
                                        ".");
  };
  window->onLeaveSurface = [weak](std::string leftTo) {
    auto self = weak.lock();
    if (!self) return;
    // A link that leaves the surface is opened in the main window, shown first so the page does
    // not load out of sight.
    self->windowController_->show();
    self->windowController_->open(leftTo);
  };
  surfaceWindows_.emplace(key, window);
  window->show();
  if (chosen != surface.path) window->open(chosen);
}

}  // namespace quorvane
