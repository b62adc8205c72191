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

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSModalResponder.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/CoreGraphics/CGGeometry.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "Platform/WebKit/WKDownload.hpp"
#include "Platform/WebKit/WKNavigationDelegate.hpp"
#include "Platform/WebKit/WKUIDelegate.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/Service/StoredSession.hpp"
#include "QuorvaneApp/WebShell/WebPageEvents.hpp"
#include "QuorvaneCaptureCore/MacCaptureFallback.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"

namespace quorvane {

class AuthController;
class DragRegionView;
class MainLoop;
class PopupNavigationDelegate;
class SignInView;
class TitlebarControls;
class WebBridge;

class WebWindowController : public std::enable_shared_from_this<WebWindowController>,
                            public appkit::NSWindowDelegate,
                            public webkit::WKNavigationDelegate,
                            public webkit::WKUIDelegate,
                            public webkit::WKDownloadDelegate {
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
  // The window's web view changed (null: none any more), so others that talk to the page follow it.
  std::function<void(const std::shared_ptr<webkit::WKWebView>&)> onWebViewChange;
  // A new document committed in the main frame of the window's web view: the page that was there
  // is gone, with whatever it was doing. Every load ends here once it replaces the page, whoever
  // started it; a load that is cancelled or saved as a download leaves the page as it was.
  std::function<void()> onNewDocument;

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
                          bool showRecentSharesInMenuBar,
                          const std::string& notificationPermission);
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
  const std::optional<std::string>& pendingSettingsTab() const {
    return events_.pendingSettingsTab;
  }
  std::shared_ptr<DragRegionView> dragRegion() const { return dragRegion_.lock(); }
  // The popup windows, by their web view.
  std::vector<std::shared_ptr<appkit::NSWindow>> popupWindows() const;
  // The file chosen for each running download.
  const std::map<const webkit::WKDownload*, std::filesystem::path>& downloadDestinations() const {
    return downloadDestinations_;
  }

  // --- window delegate: closing hides the window ---
  bool windowShouldClose(appkit::NSWindow& window) override;

  // --- navigation delegate of the controller's own web views ---
  void decidePolicyForNavigationAction(webkit::WKWebView& webView,
                                       const webkit::WKNavigationAction& action,
                                       ActionDecision decisionHandler) override;
  void decidePolicyForNavigationResponse(webkit::WKWebView& webView,
                                         const webkit::WKNavigationResponse& response,
                                         ResponseDecision decisionHandler) override;
  void navigationActionDidBecomeDownload(
      webkit::WKWebView& webView, const webkit::WKNavigationAction& action,
      const std::shared_ptr<webkit::WKDownload>& download) override;
  void navigationResponseDidBecomeDownload(
      webkit::WKWebView& webView, const webkit::WKNavigationResponse& response,
      const std::shared_ptr<webkit::WKDownload>& download) override;
  void didCommitNavigation(webkit::WKWebView& webView) override;
  void didFailProvisionalNavigation(webkit::WKWebView& webView, const NSError& error) override;

  // --- interface delegate of its web views and popups ---
  std::shared_ptr<webkit::WKWebView> createWebView(
      webkit::WKWebView& webView, const webkit::WKWebViewConfiguration& configuration,
      const webkit::WKNavigationAction& action, const webkit::WKWindowFeatures& features) override;
  void webViewDidClose(webkit::WKWebView& webView) override;
  void runJavaScriptAlertPanel(webkit::WKWebView& webView, const std::string& message,
                               const webkit::WKFrameInfo& frame,
                               std::function<void()> completion) override;
  void runJavaScriptConfirmPanel(webkit::WKWebView& webView, const std::string& message,
                                 const webkit::WKFrameInfo& frame,
                                 std::function<void(bool)> completion) override;
  void runJavaScriptTextInputPanel(
      webkit::WKWebView& webView, const std::string& prompt,
      const std::optional<std::string>& defaultText, const webkit::WKFrameInfo& frame,
      std::function<void(std::optional<std::string>)> completion) override;
  void runOpenPanel(webkit::WKWebView& webView, const webkit::WKOpenPanelParameters& parameters,
                    const webkit::WKFrameInfo& frame,
                    std::function<void(std::optional<std::vector<URL>>)> completion) override;
  void requestMediaCapturePermission(
      webkit::WKWebView& webView, const webkit::WKSecurityOrigin& origin,
      const webkit::WKFrameInfo& frame, webkit::WKMediaCaptureType type,
      std::function<void(webkit::WKPermissionDecision)> decision) override;

  // --- download delegate ---
  void decideDestination(webkit::WKDownload& download, const webkit::WKURLResponse& response,
                         const std::string& suggestedFilename,
                         Destination completionHandler) override;
  void downloadDidFinish(webkit::WKDownload& download) override;
  void downloadDidFail(webkit::WKDownload& download, const NSError& error,
                       const std::optional<std::vector<std::uint8_t>>& resumeData) override;

 private:
  // A popup window with its web view; `closeWatch` drops the entry when the user closes it.
  struct Popup {
    std::shared_ptr<webkit::WKWebView> web;
    std::shared_ptr<appkit::NSWindow> window;
    std::shared_ptr<appkit::NSWindowDelegate> closeWatch;
  };

  void createMainWindow();
  void createSurfaceWindow(const Surface& surface);
  void installTitlebarControls(bool sidebar, bool refresh);
  void loadSurface();
  Task<void> handOff(std::uint64_t generation);
  std::shared_ptr<webkit::WKWebView> makeWebView();
  // The one place the window's web view changes: the page events, the bridge's trusted view and
  // origin test, and the titlebar's back and forward observation follow it.
  void setWeb(std::shared_ptr<webkit::WKWebView> web);
  std::shared_ptr<appkit::NSView> wrapped(const std::shared_ptr<webkit::WKWebView>& web);
  void handleSessionGone();
  void openExternally(const std::optional<URL>& url);
  bool isAppOrigin(const URL& url) const;
  void showFailedLoadPage(webkit::WKWebView& webView, const NSError& error);
  std::shared_ptr<PopupNavigationDelegate> popupDelegate();
  void forgetPopup(const webkit::WKWebView* webView);
  void present(const std::shared_ptr<appkit::NSAlert>& alert,
               std::function<void(appkit::NSModalResponse)> completion);
  void reportDownloadFailure(const std::string& description);

  MainLoop& loop_;
  const AppConfig config_;
  const std::shared_ptr<AuthController> auth_;
  const std::shared_ptr<WebBridge> bridge_;
  const Role role_;
  const std::optional<std::string> windowIdentity_;
  std::shared_ptr<appkit::NSWindow> window_;
  std::shared_ptr<webkit::WKWebView> web_;
  std::weak_ptr<DragRegionView> dragRegion_;
  std::shared_ptr<TitlebarControls> titlebarControls_;
  std::shared_ptr<SignInView> signInView_;
  std::map<const webkit::WKWebView*, Popup> popups_;
  std::map<const webkit::WKDownload*, std::filesystem::path> downloadDestinations_;
  std::shared_ptr<PopupNavigationDelegate> popupDelegate_;
  std::optional<StoredSession> pendingSession_;
  WebPageEvents events_;
  // Each load and each sign-in screen starts a new generation; a hand-off that finishes after a
  // newer one started does nothing.
  std::uint64_t loadGeneration_ = 0;
  std::size_t storedObserver_ = 0;
  // A failed-load page was started and not yet decided on: the next main-frame decision lets
  // exactly that about:blank load through.
  bool loadingFailurePage_ = false;
  // The address whose failure the failed-load page shows; reload loads it again.
  std::optional<URL> failedURL_;
};

}  // namespace quorvane
