/*
 * Owns one web window, main or surface, and what it shows: a sign-in view or a web view. show
 * creates the window once and calls load. For the main role, load numbers the attempt in
 * loadGeneration_ and spawns handOff, which refreshes the session and, if still current, loads the
 * hand-off page and keeps the session in pendingSession_ until deliverPendingSession hands it
 * over. showSignIn also bumps the number, so an older handOff finishing later does nothing. setWeb
 * is where events_, the bridge and the titlebar buttons are pointed at the current web view; the
 * publish methods only forward to events_.
 */
#include "QuorvaneApp/WebShell/WebWindowController.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "Platform/WebKit/WKWebsiteDataStore.hpp"
#include "QuorvaneApp/Service/AuthController.hpp"
#include "QuorvaneApp/WebShell/DragRegionView.hpp"
#include "QuorvaneApp/WebShell/PopupNavigationDelegate.hpp"
#include "QuorvaneApp/WebShell/SignInView.hpp"
#include "QuorvaneApp/WebShell/TitlebarControls.hpp"
#include "QuorvaneApp/WebShell/WebBridge.hpp"

namespace quorvane {
namespace {

using appkit::NSRect;
namespace Style = appkit::NSWindowStyleMask;

constexpr const char* kHandOffPath = "auth/native-handoff";
constexpr const char* kOffline =
    "Could not reach Quorvane. You are still signed in \xe2\x80\x94 try again when you are back "
    "online.";

// shared() may return null, in which case activation is skipped.
void activateApplication() {
  if (const auto application = appkit::NSApplication::shared()) application->activate(true);
}

}  // namespace

// createSurfaceWindow reads each surface's path, title, autosave and tabbing name, default size
// and minimum size.
const WebWindowController::Surface WebWindowController::Surface::shares{
    "/shares", "/shares", "Quorvane Shares", "QuorvaneShares", {1080, 760}, {900, 520}};
const WebWindowController::Surface WebWindowController::Surface::todolist{
    "/todolist", "/todolist", "Quorvane Todolist", "QuorvaneTodolist", {1180, 800}, {940, 560}};

std::shared_ptr<WebWindowController> WebWindowController::create(
    MainLoop& loop, AppConfig config, std::shared_ptr<AuthController> auth,
    std::shared_ptr<WebBridge> bridge, Role role, std::optional<std::string> windowIdentity) {
  // Built through make_shared first so weak_from_this works; the observer cannot be registered in
  // the constructor, where no shared owner exists yet.
  auto controller = std::make_shared<WebWindowController>(
      PrivateTag{}, loop, std::move(config), std::move(auth), std::move(bridge), std::move(role),
      std::move(windowIdentity));
  // A session that ends (sign-out, or the hand-off page refused it and the coordinator deleted it)
  // must never be handed to a page later.
  controller->storedObserver_ = controller->auth_->addStoredObserver(
      [weak = controller->weak_from_this()](const std::optional<StoredSession>& stored) {
        // Captured weakly so the observer does not keep the controller alive; the destructor
        // removes the registration.
        const auto self = weak.lock();
        // Only an ended session (nullopt) clears the pending one; a new or refreshed session
        // leaves it as it is.
        if (self && !stored) self->clearPendingSession();
      });
  return controller;
}

WebWindowController::WebWindowController(PrivateTag, MainLoop& loop, AppConfig config,
                                         std::shared_ptr<AuthController> auth,
                                         std::shared_ptr<WebBridge> bridge, Role role,
                                         std::optional<std::string> windowIdentity)
    : loop_(loop),
      config_(std::move(config)),
      auth_(std::move(auth)),
      bridge_(std::move(bridge)),
      role_(std::move(role)),
      windowIdentity_(std::move(windowIdentity)) {
  // Only the web application's own pages get events; the failed-load page is the one foreign
  // document that can sit in the main frame.
  events_.acceptsPage = WebBridge::trustRule(config_);
}

WebWindowController::~WebWindowController() { auth_->removeStoredObserver(storedObserver_); }

// --- windows ---

void WebWindowController::show() {
  assertMainThread();
  // A repeated show reuses the window and loads only when neither a page nor sign-in is showing,
  // e.g. a surface after handleSessionGone dropped its web view.
  if (window_) {
    window_->makeKeyAndOrderFront();
    activateApplication();
    if (!web_ && !signInView_) load();
    return;
  }
  if (role_.isMain()) {
    createMainWindow();
  } else {
    createSurfaceWindow(*role_.surface);
  }
  window_->makeKeyAndOrderFront();
  activateApplication();
  // load comes after window_ is set, because load returns early without a window.
  load();
}

void WebWindowController::createMainWindow() {
  auto window = appkit::NSWindow::create(NSRect(0, 0, 1180, 780),
                                         Style::titled | Style::closable | Style::miniaturizable |
                                             Style::resizable | Style::fullSizeContentView);
  window->setTitle("Quorvane");
  window->setTitlebarAppearsTransparent(true);
  window->setTitleVisibility(appkit::NSWindowTitleVisibility::hidden);
  window->setMinSize({820, 520});
  window->setMovableByWindowBackground(true);
  // With the controller as delegate, windowShouldClose below decides what the close button does.
  window->setDelegate(shared_from_this());
  // Named before centring, so a saved size comes back and the window is still centred.
  window->setFrameAutosaveName("QuorvaneMain");
  window->center();
  window_ = window;
  // The main window gets the sidebar button but no Reload; surface windows get the reverse.
  installTitlebarControls(true, false);
}

void WebWindowController::createSurfaceWindow(const Surface& surface) {
  auto window = appkit::NSWindow::create(
      NSRect(0, 0, surface.size.width, surface.size.height),
      Style::titled | Style::closable | Style::miniaturizable | Style::resizable);
  window->setTitle(surface.title);
  window->setMinSize({surface.minSize.width, surface.minSize.height});
  window->setDelegate(shared_from_this());
  // Windows of one surface kind share a tabbing identifier, so they can merge as tabs.
  window->setTabbingIdentifier(surface.autosaveName);
  window->setTabbingMode(appkit::NSWindowTabbingMode::automatic);
  // Example: a shares window with identity "2" saves its frame under "QuorvaneShares.2", so
  // several shares windows keep separate frames.
  window->setFrameAutosaveName(windowIdentity_ ? surface.autosaveName + "." + *windowIdentity_
                                               : surface.autosaveName);
  window->center();
  window_ = window;
  installTitlebarControls(false, true);
}

void WebWindowController::installTitlebarControls(bool sidebar, bool refresh) {
  // Installed once per controller; later calls keep the first set of buttons.
  if (titlebarControls_) return;
  auto controls = TitlebarControls::create({sidebar, refresh});
  const std::weak_ptr<WebWindowController> weak = weak_from_this();
  // Each button holds only a weak controller and does nothing while there is no web view, e.g.
  // while sign-in shows.
  const auto withWeb = [weak](void (*action)(WebWindowController&, webkit::WKWebView&)) {
    return [weak, action] {
      const auto self = weak.lock();
      if (self && self->web_) action(*self, *self->web_);
    };
  };
  controls->onBack = withWeb([](WebWindowController&, webkit::WKWebView& web) { web.goBack(); });
  controls->onForward =
      withWeb([](WebWindowController&, webkit::WKWebView& web) { web.goForward(); });
  // Goes through reload() rather than the web view, so a failed load is retried at the address
  // that failed.
  controls->onReload =
      withWeb([](WebWindowController& self, webkit::WKWebView&) { self.reload(); });
  controls->onToggleSidebar = withWeb(
      [](WebWindowController& self, webkit::WKWebView&) { self.events_.publishToggleSidebar(); });
  window_->addTitlebarAccessoryViewController(controls);
  titlebarControls_ = std::move(controls);
}

bool WebWindowController::windowShouldClose(appkit::NSWindow& window) {
  // Closing hides: the page, its state and its popups stay for the next show.
  window.orderOut();
  // Returning false keeps the window object, and show brings back that same window.
  return false;
}

void WebWindowController::open(const std::string& path) {
  if (!web_) return;
  // A protocol-relative path such as "//other.test/x" would resolve against webURL to another
  // host.
  if (path.starts_with("//")) {
    Log::write("refused to open a path that names another host");
    return;
  }
  const auto url = config_.webURL.resolving(path);
  if (!url) return;
  web_->load(URLRequest(*url));
}

void WebWindowController::reload() {
  if (!web_) return;
  // The failed-load page has no address of its own: reloading it would show it again.
  if (failedURL_ && web_->url() == webkit::WKWebView::aboutBlank()) {
    // Loading failedURL_ retries the address that failed instead of reloading the blank document.
    web_->load(URLRequest(*failedURL_));
    return;
  }
  web_->reload();
}

void WebWindowController::setDragExclusions(const std::vector<cg::CGRect>& rects) {
  // The strip exists only inside wrapped's container; once it is gone, the rectangles are dropped.
  if (const auto strip = dragRegion_.lock()) strip->setExclusions(rects);
}

std::vector<std::shared_ptr<appkit::NSWindow>> WebWindowController::popupWindows() const {
  std::vector<std::shared_ptr<appkit::NSWindow>> windows;
  // Returns a copy of the popup window pointers, so callers never touch popups_ itself.
  for (const auto& [key, popup] : popups_) windows.push_back(popup.window);
  return windows;
}

// --- content ---

std::shared_ptr<webkit::WKWebView> WebWindowController::makeWebView() {
  webkit::WKWebViewConfiguration configuration;
  // Only the main role gets the bridge handler and bootstrap script, so surface pages have no
  // channel to the bridge.
  if (role_.isMain()) {
    configuration.userContentController->add(bridge_, std::string(WebBridge::channel));
    configuration.userContentController->addUserScript(
        {WebBridge::bootstrapJS(), webkit::WKUserScriptInjectionTime::atDocumentStart, true});
  }
  auto web = webkit::WKWebView::create(std::move(configuration));
  web->setNavigationDelegate(shared_from_this());
  web->setUIDelegate(shared_from_this());
  web->setAllowsBackForwardNavigationGestures(true);
  // Main windows use a transparent full-size title bar, and an undrawn background lets the page
  // show beneath it.
  if (role_.isMain()) web->setDrawsBackground(false);
  return web;
}

void WebWindowController::setWeb(std::shared_ptr<webkit::WKWebView> web) {
  // events_, the owner's callback and the bridge switch to the same view here. With null, the
  // bridge's weak pointer is empty, so every message is refused; isTrustedOrigin is left as it
  // was.
  web_ = web;
  events_.web = web;
  if (onWebViewChange) onWebViewChange(web);
  if (role_.isMain()) {
    bridge_->trustedWebView = web;
    // A fresh rule is built from config_ each time a view is installed.
    if (web) bridge_->isTrustedOrigin = WebBridge::trustRule(config_);
  }
  if (!titlebarControls_) return;
  // observe drops the old view's observations before following the new view's history.
  titlebarControls_->observe(web);
  if (web) return;
  // With no view, nothing observes history, so the buttons are switched off here.
  titlebarControls_->backButton()->setEnabled(false);
  titlebarControls_->forwardButton()->setEnabled(false);
}

std::shared_ptr<appkit::NSView> WebWindowController::wrapped(
    const std::shared_ptr<webkit::WKWebView>& web) {
  auto container = appkit::NSView::create();
  container->addSubview(web);
  // The drag strip is added after the web view, so it sits above it along the top edge, kHeight
  // tall.
  web->pinToSuperview();
  auto strip = std::make_shared<DragRegionView>();
  container->addSubview(strip);
  strip->constraints().top = 0;
  strip->constraints().leading = 0;
  strip->constraints().trailing = 0;
  strip->constraints().height = DragRegionView::kHeight;
  // Held weakly: the container owns the strip, and replacing the content view releases it.
  dragRegion_ = strip;
  return container;
}

void WebWindowController::load() {
  assertMainThread();
  if (!window_) return;
  if (!role_.isMain()) {
    loadSurface();
    return;
  }
  // Each load takes a new number; a handOff whose number is no longer current returns without
  // touching the window.
  const std::uint64_t generation = ++loadGeneration_;
  // The task captures a strong self, so the controller lives until handOff returns.
  spawn(loop_, [self = shared_from_this(), generation] { return self->handOff(generation); });
}

void WebWindowController::loadSurface() {
  // A surface reuses its web view across shows; a new one is made only after setWeb(nullptr)
  // cleared it.
  if (!web_) setWeb(makeWebView());
  window_->setContentView(web_);
  // A surface already showing a page is not reloaded.
  if (web_->url() || web_->isLoading()) return;
  const auto url = config_.webURL.resolving(role_.surface->path);
  if (!url) return;
  web_->load(URLRequest(*url));
}

Task<void> WebWindowController::handOff(std::uint64_t generation) {
  // A newer load or sign-in screen came before this task first ran: it decides the content.
  if (generation != loadGeneration_) co_return;
  if (!auth_->stored()) {
    showSignIn(std::nullopt);
    co_return;
  }
  std::optional<StoredSession> session;
  bool failed = false;
  try {
    // Suspends; during the wait, another load or showSignIn may bump loadGeneration_ or the window
    // may change.
    session = co_await auth_->refreshIfNeeded();
  } catch (const std::exception& error) {
    // Whether the user is still signed in decides the message below.
    Log::write(std::string("session refresh before the hand-off failed: ") + error.what());
    failed = true;
  }
  // A later load or sign-in screen took over: this answer would bring back a dropped web view and
  // hand over old tokens.
  if (generation != loadGeneration_ || !window_) co_return;
  if (failed) {
    // If a session is still stored, the refresh failed but the sign-in was kept, so the offline
    // message shows; otherwise a plain sign-in screen shows.
    showSignIn(auth_->stored() ? std::optional<std::string>(kOffline) : std::nullopt);
    co_return;
  }
  if (!session) {
    showSignIn(std::nullopt);
    co_return;
  }
  // An existing web view is reused, so its back-forward history survives a repeated hand-off.
  auto web = web_ ? web_ : makeWebView();
  setWeb(web);
  signInView_.reset();
  window_->setContentView(wrapped(web));
  // Set before the load starts, so the session is waiting when the hand-off page asks for it.
  pendingSession_ = std::move(session);
  web->load(URLRequest(config_.webURL.appendingPathComponent(kHandOffPath)));
}

// --- session ---

void WebWindowController::showSignIn(const std::optional<std::string>& message) {
  assertMainThread();
  if (!window_) return;
  // Bumped so that a handOff in flight sees it is stale and leaves this screen up.
  ++loadGeneration_;
  if (!signInView_) {
    // Created once and reused; its action reaches the owner through onNeedsSignIn, looked up when
    // the action runs.
    signInView_ = SignInView::create([weak = weak_from_this()] {
      const auto self = weak.lock();
      if (self && self->onNeedsSignIn) self->onNeedsSignIn();
    });
  }
  window_->setContentView(signInView_);
  signInView_->finished(message);
  // Runs after the sign-in view replaced the content; it detaches events, the bridge and the
  // buttons from the old view and empties web_, so the next hand-off makes a new view.
  setWeb(nullptr);
}

void WebWindowController::signInFinished(const std::optional<std::string>& error) {
  if (signInView_) signInView_->finished(error);
}

void WebWindowController::deliverPendingSession() {
  if (!web_) return;
  if (!pendingSession_) {
    // Handed over once per load: a page asking again gets nothing, and the log says so.
    Log::write("the page is ready for a hand-off, but no session waits to be handed over");
    return;
  }
  // Cleared first: the session is handed over at most once per load.
  const StoredSession session = std::move(*pendingSession_);
  pendingSession_.reset();
  // Tokens travel as call arguments, never in the script text; the optional call does nothing on a
  // page without __quorvaneApplySession.
  web_->callAsyncJavaScript(
      "window.__quorvaneApplySession?.(a, r, n)",
      {{"a", session.accessToken}, {"r", session.refreshToken}, {"n", std::string("/meetings")}},
      true, webkit::WKContentWorld::page, [] {});
}

void WebWindowController::clearPendingSession() { pendingSession_.reset(); }

void WebWindowController::clearWebSession() {
  const auto host = config_.webURL.host();
  // Without a host there is nothing to match, so no website data is touched.
  if (!host || host->empty()) return;
  // Lowercased before the exact name comparisons below.
  const std::string name = Text::lowercased(*host);
  const auto store = webkit::WKWebsiteDataStore::defaultDataStore();
  const auto types = webkit::WKWebsiteDataStore::allWebsiteDataTypes();
  store->fetchDataRecords(
      types, [store, types, name](std::vector<webkit::WKWebsiteDataRecord> all) {
        // The host itself and its parent domains, on label boundaries: "rvane.test" is not a parent
        // of "app.quorvane.test".
        std::erase_if(all, [&name](const webkit::WKWebsiteDataRecord& record) {
          // For app.quorvane.test, a record named quorvane.test is removed because the name ends
          // with ".quorvane.test", while other.test is kept.
          return record.displayName != name && !name.ends_with("." + record.displayName);
        });
        // The removal call is skipped when no record matched.
        if (!all.empty()) store->removeData(types, all, nullptr);
      });
}

void WebWindowController::handleSessionGone() {
  // The main window stays up and shows sign-in, calling onSessionGone first; a surface hides,
  // drops its web view so its next show loads afresh, then calls onSessionGone.
  if (role_.isMain()) {
    if (onSessionGone) onSessionGone();
    showSignIn(std::nullopt);
    return;
  }
  if (window_) window_->orderOut();
  setWeb(nullptr);
  if (onSessionGone) onSessionGone();
}

// --- page events ---

void WebWindowController::publish(const CaptureConditions& conditions) {
  // Each publish below forwards to events_, which drops the event unless an accepted page is
  // showing.
  events_.publish(conditions);
}
void WebWindowController::publishLevel(float level) { events_.publishLevel(level); }
void WebWindowController::publishAudioChunk(const std::string& pcmBase64, int sampleRate) {
  events_.publishAudioChunk(pcmBase64, sampleRate);
}
void WebWindowController::publishAudioInputs(const std::vector<AudioInputDevice>& devices,
                                             const std::optional<std::string>& activeUID) {
  events_.publishAudioInputs(devices, activeUID);
}
void WebWindowController::publishMicrophoneOnlyCapture(const std::optional<std::string>& meetingID,
                                                       std::optional<MacCaptureFallback> fallback) {
  events_.publishMicrophoneOnlyCapture(meetingID, fallback);
}
void WebWindowController::publishMicrophoneOnlyPause(bool paused) {
  events_.publishMicrophoneOnlyPause(paused);
}
void WebWindowController::publishStopMicrophoneOnlyCapture() {
  events_.publishStopMicrophoneOnlyCapture();
}
void WebWindowController::publishDiscardMicrophoneOnlyCapture() {
  events_.publishDiscardMicrophoneOnlyCapture();
}
void WebWindowController::publishCaptureStartFailure(const std::string& message) {
  events_.publishCaptureStartFailure(message);
}
void WebWindowController::publishCaptureUploadFailure(const std::string& message) {
  events_.publishCaptureUploadFailure(message);
}
void WebWindowController::publishMicrophonePermission(MacPermissionStatus status) {
  events_.publishMicrophonePermission(status);
}
void WebWindowController::publishMacSettings(bool showNextMeetingInMenuBar, bool hudCollapsed,
                                             bool showRecentSharesInMenuBar,
                                             const std::string& notificationPermission) {
  events_.publishMacSettings(showNextMeetingInMenuBar, hudCollapsed, showRecentSharesInMenuBar,
                             notificationPermission);
}

void WebWindowController::openWebSettings(std::string tab) {
  // Order matters: the tab is queued, show may create the window and start a load, and the flush
  // sends at once if a web view exists; otherwise the tab waits.
  events_.requestSettingsTab(std::move(tab));
  show();
  events_.flushPendingWebSettings();
}

// Resends the pending tab, if any, each time it is called.
void WebWindowController::flushPendingWebSettings() { events_.flushPendingWebSettings(); }

// Clears the pending tab, which ends the resends.
void WebWindowController::settingsDidOpen() { events_.settingsDidOpen(); }

}  // namespace quorvane
