// One application window that hosts the service's web application in a web view. The main window
// (role main) carries the script bridge, the session hand-off with the native sign-in screen and
// the drag strip; a surface window (Shares, Todolist) shows one section of the application without
// a bridge. The controller makes its window on the first `show`, builds its web views, keeps each
// main-frame navigation to the service's own pages, opens popups, answers the page's panels and
// media requests, saves downloads and shows a plain page when a load fails. It also sends the page
// events of the main window.
//
// Created by the coordinator, which holds it for the whole run (the main window) or in its table of
// surface windows; held by `std::shared_ptr`. Every callback it installs holds it weakly. Main
// thread only; throws nothing to its callers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreGraphics/CGGeometry.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/Service/StoredSession.hpp"
#include "QuorvaneApp/WebShell/WebPageEvents.hpp"
#include "QuorvaneCaptureCore/MacCaptureFallback.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"

namespace quorvane {

class AuthController;
class MainLoop;
class SignInView;
class TitlebarControls;
class WebBridge;

namespace appkit {
class DragRegionView;
class NSView;
class NSWindow;
}  // namespace appkit

class WebWindowController : public std::enable_shared_from_this<WebWindowController> {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  // A section of the web application shown in a window of its own.
  struct Surface {
    struct Size {
      double width = 0;
      double height = 0;
      bool operator==(const Size&) const = default;
    };
    std::string path;          // the page opened first
    std::string pathPrefix;    // the section the window may show
    std::string title;         // the window title
    std::string autosaveName;  // frame autosave name and tabbing identifier
    Size size;                 // initial content size in points
    Size minSize;              // minimum size in points
    bool operator==(const Surface&) const = default;

    static const Surface shares;
    static const Surface todolist;
  };

  struct Role {
    std::optional<Surface> surface;  // absent: the main window
    static Role main() { return {}; }
    static Role surfaceOf(Surface surface) { return {std::move(surface)}; }
    bool isMain() const { return !surface.has_value(); }
    bool operator==(const Role&) const = default;
  };

  // `loop` runs the main window's hand-off (it awaits the session refresh) and must outlive the
  // controller. The window is made by the first `show`.
  static std::shared_ptr<WebWindowController> create(MainLoop& loop, AppConfig config,
                                                     std::shared_ptr<AuthController> auth,
                                                     std::shared_ptr<WebBridge> bridge, Role role,
                                                     std::optional<std::string> windowIdentity);
  WebWindowController(PrivateTag, MainLoop& loop, AppConfig config,
                      std::shared_ptr<AuthController> auth, std::shared_ptr<WebBridge> bridge,
                      Role role, std::optional<std::string> windowIdentity);
  ~WebWindowController();
  WebWindowController(const WebWindowController&) = delete;
  WebWindowController& operator=(const WebWindowController&) = delete;

  // --- hooks the coordinator installs ---
  std::function<void()> onNeedsSignIn;  // the sign-in button was pressed
  std::function<void()> onSessionGone;  // the page's session ended
  // A surface window was asked to leave its section: the path and, when there is one, "?" and the
  // query.
  std::function<void(std::string)> onLeaveSurface;

  // --- windows and content ---
  // Makes the window on first use and brings it to the front, activating the application; loads
  // the content when the window has neither a web view nor a sign-in screen.
  void show();
  // Chooses the content again: the main window loads the session hand-off page with a stored
  // session, else shows the sign-in screen; a surface window loads its first page once.
  void load();
  // Loads a page of the web application, the path resolved against the configured address, in the
  // current web view; nothing without one. A path that begins with "//" is refused (it would name
  // another host); the path and query are used as given.
  void open(const std::string& path);
  // Reloads the current web view; while the failed-load page shows, loads the address that failed.
  void reload();
  // Hands the page-reported rectangles (points from the top-left corner) to the drag strip.
  void setDragExclusions(const std::vector<cg::CGRect>& rects);

  // --- session ---
  // Makes the sign-in screen the content with the message as its error line; drops the web view.
  void showSignIn(const std::optional<std::string>& message);
  // The outcome of a sign-in attempt for the sign-in screen; nullopt: success or cancelled.
  void signInFinished(const std::optional<std::string>& error);
  // Hands the pending session to the page once (the page posted handoffReady).
  void deliverPendingSession();
  // Forgets the session waiting for the hand-off page (the page refused it, or the user signed
  // out), so it can never be handed over later.
  void clearPendingSession();
  // Removes the website data of the web application's host and its parent domains.
  void clearWebSession();

  // --- page events (main window) ---
  void publish(const CaptureConditions& conditions);
  void publishLevel(float level);
  void publishAudioChunk(const std::string& pcmBase64, int sampleRate);
  void publishAudioInputs(const std::vector<AudioInputDevice>& devices,
                          const std::optional<std::string>& activeUID);
  void publishMicrophoneOnlyCapture(const std::optional<std::string>& meetingID,
                                    std::optional<MacCaptureFallback> fallback);
  void publishMicrophoneOnlyPause(bool paused);
  void publishStopMicrophoneOnlyCapture();
  void publishDiscardMicrophoneOnlyCapture();
  void publishCaptureStartFailure(const std::string& message);
  void publishCaptureUploadFailure(const std::string& message);
  void publishMicrophonePermission(MacPermissionStatus status);
  void publishMacSettings(bool showNextMeetingInMenuBar, bool hudCollapsed,
                          bool showRecentSharesInMenuBar, const std::string& notificationPermission);
  // Keeps the tab pending, shows the window and sends it to the page when there is one.
  void openWebSettings(std::string tab);
  // Sends the pending tab again (after every "ready"); the tab stays pending.
  void flushPendingWebSettings();
  // The page confirmed the settings tab.
  void settingsDidOpen();

  // --- state ---
  const Role& role() const { return role_; }
  const std::optional<std::string>& windowIdentity() const { return windowIdentity_; }
  const std::shared_ptr<appkit::NSWindow>& window() const { return window_; }
  const std::shared_ptr<webkit::WKWebView>& web() const { return web_; }
  const std::shared_ptr<SignInView>& signInView() const { return signInView_; }
  const std::shared_ptr<TitlebarControls>& titlebarControls() const { return titlebarControls_; }
  const std::optional<StoredSession>& pendingSession() const { return pendingSession_; }
  const std::optional<std::string>& pendingSettingsTab() const { return events_.pendingSettingsTab; }
  std::shared_ptr<appkit::DragRegionView> dragRegion() const { return dragRegion_.lock(); }

 private:
  MainLoop& loop_;
  const AppConfig config_;
  const std::shared_ptr<AuthController> auth_;
  const std::shared_ptr<WebBridge> bridge_;
  const Role role_;
  const std::optional<std::string> windowIdentity_;
  std::shared_ptr<appkit::NSWindow> window_;
  std::shared_ptr<webkit::WKWebView> web_;
  std::weak_ptr<appkit::DragRegionView> dragRegion_;
  std::shared_ptr<TitlebarControls> titlebarControls_;
  std::shared_ptr<SignInView> signInView_;
  std::optional<StoredSession> pendingSession_;
  WebPageEvents events_;
};

}  // namespace quorvane
