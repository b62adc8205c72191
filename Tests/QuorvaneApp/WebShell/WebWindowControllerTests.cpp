#include "QuorvaneApp/WebShell/WebWindowController.hpp"

#include <gtest/gtest.h>

#include "Platform/AppKit/WindowPainter.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/WebShell/DragRegionView.hpp"
#include "QuorvaneApp/WebShell/SignInView.hpp"
#include "QuorvaneApp/WebShell/TitlebarControls.hpp"
#include "QuorvaneApp/WebShell/WebWindowFixture.hpp"

namespace quorvane {
namespace {

using test::url;
using webkit::WKWebView;
using Role = WebWindowController::Role;
using Surface = WebWindowController::Surface;
namespace Style = appkit::NSWindowStyleMask;

// The requests a web view loaded, as absolute addresses.
std::vector<std::string> loadedURLs(const WKWebView& web) {
  std::vector<std::string> urls;
  for (const auto& load : web.loads()) {
    // Loads without a request are skipped, so only addressed loads are listed.
    if (load.request) urls.push_back(load.request->url.absoluteString());
  }
  return urls;
}

// The main window is built once with a hidden title over a transparent titlebar, and its first
// load is the native hand-off page; closing it only hides it.
TEST(WebWindowController, MainWindowIsMadeOnceAndClosingOnlyHidesIt) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  const auto window = main->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Quorvane");
  EXPECT_EQ(window->styleMask(), Style::titled | Style::closable | Style::miniaturizable |
                                     Style::resizable | Style::fullSizeContentView);
  EXPECT_EQ(window->titleVisibility(), appkit::NSWindowTitleVisibility::hidden);
  EXPECT_TRUE(window->titlebarAppearsTransparent());
  EXPECT_TRUE(window->isMovableByWindowBackground());
  EXPECT_EQ(window->minSize(), appkit::NSSize(820, 520));
  EXPECT_EQ(window->frameAutosaveName(), "QuorvaneMain");
  EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size, appkit::NSSize(1180, 780));
  EXPECT_TRUE(window->isVisible());
  // Each show activates the application, so the count goes from 1 here to 2 after the second show.
  EXPECT_EQ(f.desktop.app->activationCount(), 1);
  EXPECT_EQ(window->titlebarAccessoryViewControllers().size(), 1u);

  const auto web = main->web();
  EXPECT_EQ(loadedURLs(*web),
            std::vector<std::string>{"https://app.quorvane.test/auth/native-handoff"});
  // The hand-off request carries a 60-second timeout.
  EXPECT_EQ(web->loads()[0].request->timeoutInterval, 60);

  main->show();  // brings it forward, loads nothing
  f.settle();
  EXPECT_EQ(f.desktop.app->windows().size(), 1u);
  EXPECT_EQ(web->loads().size(), 1u);
  EXPECT_EQ(f.desktop.app->activationCount(), 2);

  // performClose returns false: the window is hidden, not closed, and the later show brings back
  // the same web view without a new load.
  EXPECT_FALSE(window->performClose());
  EXPECT_FALSE(window->isVisible());
  main->show();
  f.settle();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(main->web(), web);
  EXPECT_EQ(web->loads().size(), 1u);
}

// The main web view carries the bridge handler and its bootstrap script, injected at document
// start, and the bridge accepts posts only from this view.
TEST(WebWindowController, MainWebViewCarriesTheBridgeAndTheStrip) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  const auto web = main->web();
  const auto& content = *web->configuration().userContentController;
  EXPECT_TRUE(content.hasHandler("quorvane"));
  ASSERT_EQ(content.userScripts().size(), 1u);
  EXPECT_EQ(content.userScripts()[0],
            (webkit::WKUserScript{WebBridge::bootstrapJS(),
                                  webkit::WKUserScriptInjectionTime::atDocumentStart, true}));
  EXPECT_FALSE(web->drawsBackground());
  EXPECT_TRUE(web->allowsBackForwardNavigationGestures());
  EXPECT_EQ(f.bridge->trustedWebView.lock(), web);
  ASSERT_TRUE(f.bridge->isTrustedOrigin);
  EXPECT_TRUE(f.bridge->isTrustedOrigin(url("https://app.quorvane.test/x")));

  // The web view fills its container; the strip lies over its top 36 points.
  const auto container = main->window()->contentView();
  container->layoutSubtreeIfNeeded();
  const auto strip = main->dragRegion();
  ASSERT_TRUE(strip);
  EXPECT_EQ(web->superview(), container);
  EXPECT_EQ(strip->superview(), container);
  EXPECT_EQ(web->frame(), container->bounds());
  EXPECT_EQ(strip->frame().height(), 36);
  EXPECT_EQ(strip->frame().width(), container->bounds().width());
  EXPECT_EQ(strip->frame().maxY(), container->bounds().maxY());

  main->setDragExclusions({cg::CGRect(10, 4, 30, 80)});
  // The exclusion is clipped to the strip: starting at y 4 and 80 high, it is cut to 32 so that it
  // ends at the strip's height of 36.
  EXPECT_EQ(strip->exclusions(), std::vector<cg::CGRect>{cg::CGRect(10, 4, 30, 32)});
}

// The main window is movable by its background, so a press the page did not take would drag it:
// only the strip's rules move the window, and the page takes every press that reaches it.
TEST(WebWindowController, PressesOnThePageNeverDragTheMainWindow) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  const auto window = main->window();
  window->contentView()->layoutSubtreeIfNeeded();
  // The exclusion spans x 10 to 40 and y 4 to 32 of the strip.
  main->setDragExclusions({cg::CGRect(10, 4, 30, 28)});  // a page control in the top strip
  const auto web = main->web();
  const auto strip = main->dragRegion();
  const appkit::CGFloat top = window->contentView()->bounds().maxY();
  struct Case {
    const char* name;
    appkit::NSPoint inWindow;
    bool onStrip;
  };
  // The point (20, top - 10) lies 26 points up the 36-point strip, inside the exclusion, so it
  // goes to the page; at x 600 it lies on open strip; 300 points down it lies below the strip.
  const Case cases[] = {
      {"a control the page reported", {20, top - 10}, false},
      {"the page below the strip", {600, top - 300}, false},
      {"the open strip", {600, top - 10}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int drags = window->dragCount();
    const auto hit = window->sendMouseDown(appkit::NSEvent::mouseDown(c.inWindow));
    EXPECT_EQ(hit, c.onStrip ? std::static_pointer_cast<appkit::NSView>(strip)
                             : std::static_pointer_cast<appkit::NSView>(web));
    // Only a press on open strip adds a window drag; presses that reach the page add none.
    EXPECT_EQ(window->dragCount() - drags, c.onStrip ? 1 : 0);
  }
}

// Surface windows have no full-size content view; their autosave name is the surface's, followed
// by "." and the identity when one is given, and their tabbing identifier is the plain autosave
// name.
TEST(WebWindowController, SurfaceWindowsShowTheirSectionAtOnce) {
  struct Case {
    Surface surface;
    std::optional<std::string> identity;
    std::string autosave;
    std::string firstPage;
  };
  const Case cases[] = {
      {Surface::shares, std::nullopt, "QuorvaneShares", "https://app.quorvane.test/shares"},
      {Surface::shares, "/shares/abc", "QuorvaneShares./shares/abc",
       "https://app.quorvane.test/shares"},
      {Surface::todolist, "/todolist", "QuorvaneTodolist./todolist",
       "https://app.quorvane.test/todolist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.autosave);
    test::WebWindowFixture f;
    auto surface = f.make(Role::surfaceOf(c.surface), c.identity);
    surface->show();
    const auto window = surface->window();
    EXPECT_EQ(window->title(), c.surface.title);
    EXPECT_EQ(window->frameAutosaveName(), c.autosave);
    EXPECT_EQ(window->tabbingIdentifier(), c.surface.autosaveName);
    EXPECT_EQ(window->styleMask(),
              Style::titled | Style::closable | Style::miniaturizable | Style::resizable);
    EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size,
              appkit::NSSize(c.surface.size.width, c.surface.size.height));
    EXPECT_EQ(window->minSize(), appkit::NSSize(c.surface.minSize.width, c.surface.minSize.height));

    // The web view exists as soon as show returns: a page opened right after loads.
    const auto web = surface->web();
    ASSERT_TRUE(web);
    // The web view is the content view itself, with no strip, bridge handler or user scripts, and
    // it draws its own background.
    EXPECT_EQ(window->contentView(), web);
    EXPECT_FALSE(web->configuration().userContentController->hasHandler("quorvane"));
    EXPECT_TRUE(web->configuration().userContentController->userScripts().empty());
    EXPECT_TRUE(web->drawsBackground());
    // open appends the path as given to the web origin, keeping the query.
    surface->open(c.surface.path + "/x?y=1");
    EXPECT_EQ(loadedURLs(*web), (std::vector<std::string>{c.firstPage, c.firstPage + "/x?y=1"}));
  }
}

// open loads a path only on the web origin and only once a web view exists; the path must parse as
// it stands and is never re-encoded.
TEST(WebWindowController, OpenUsesThePathAsGivenAndStaysOnTheOrigin) {
  test::WebWindowFixture f;
  auto main = f.make(Role::main());
  main->show();
  main->open("/meetings/1");  // the web view comes with the hand-off: nothing to load into yet
  main = f.signedInMain();
  const auto web = main->web();
  Log::Capture log;
  // A path beginning with two slashes names another host, so it is refused and logged.
  main->open("//evil.test/meetings");
  main->open("/meetings/new?draft=m%201&mode=record");
  main->open("/has space");  // not a URL: nothing
  EXPECT_EQ(
      loadedURLs(*web),
      (std::vector<std::string>{"https://app.quorvane.test/auth/native-handoff",
                                "https://app.quorvane.test/meetings/new?draft=m%201&mode=record"}));
  EXPECT_TRUE(log.contains("refused to open a path that names another host"));
}

class HandOffTest : public ::testing::Test {
 protected:
  // service is declared before f, so it is built first and config() can read its URLs; its
  // requests are cleared so each test counts only its own.
  HandOffTest() : f(config()) { service.clearRequests(); }

  AppConfig config() const {
    return AppConfig{service.webURL(), service.webURL(), service.backendURL(),
                     test::FakeQuorvaneService::Options{}.anonKey, "quorvane"};
  }
  // A session the service knows, due for refresh.
  void storeKnownSession(double secondsLeft = 30) {
    const auto known = service.currentSession();
    f.storeSession(f.session(secondsLeft, known.accessToken, known.refreshToken));
  }
  std::shared_ptr<WebWindowController> showMain() {
    auto main = f.make(Role::main());
    main->onNeedsSignIn = [this] { ++signInPresses; };
    main->show();
    return main;
  }
  // The sign-in screen counts as shown only when it is the content view and no web view exists.
  bool signInShown(const WebWindowController& main) const {
    return main.signInView() && main.window()->contentView() == main.signInView() && !main.web();
  }

  test::FakeQuorvaneService service;
  test::WebWindowFixture f;
  int signInPresses = 0;
};

// With nothing stored, the service gets no request at all, and the button reaches onNeedsSignIn.
TEST_F(HandOffTest, NoStoredSessionShowsTheSignInScreenWithoutARequest) {
  auto main = showMain();
  f.settle();
  ASSERT_TRUE(signInShown(*main));
  EXPECT_TRUE(main->signInView()->error()->isHidden());
  EXPECT_TRUE(service.requests().empty());
  main->signInView()->button()->performClick();
  EXPECT_EQ(signInPresses, 1);
}

TEST_F(HandOffTest, TheRefreshedSessionIsHandedToThePageOnceWithItsTokensUnchanged) {
  storeKnownSession();
  auto main = showMain();
  // The web view only appears once the refresh has finished.
  ASSERT_TRUE(f.pollUntil([&] { return main->web() != nullptr; }));
  const auto refreshed = f.auth->stored();
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->accessToken, service.currentSession().accessToken);
  EXPECT_EQ(main->pendingSession(), refreshed);
  // The content view holds the web view and the strip.
  EXPECT_EQ(main->window()->contentView()->subviews().size(), 2u);  // web view and strip
  const auto web = main->web();
  EXPECT_EQ(loadedURLs(*web),
            std::vector<std::string>{service.webURL().absoluteString() + "auth/native-handoff"});
  web->commitNavigation();

  // The page asks for the session through the bridge; the coordinator hands it over.
  f.bridge->onRequest = [&main](WebBridge::Request request) {
    if (std::holds_alternative<WebBridge::HandoffReady>(request)) main->deliverPendingSession();
  };
  const webkit::WKFrameInfo frame{true, web->url()};
  web->postMessageFromPage("quorvane", JSONValue(JSONValue::Object{{"kind", "handoffReady"}}),
                           frame);
  // The first handoffReady delivers the session and clears it, so the second one sends nothing and
  // exactly one call results.
  EXPECT_FALSE(main->pendingSession());
  web->postMessageFromPage("quorvane", JSONValue(JSONValue::Object{{"kind", "handoffReady"}}),
                           frame);
  const auto sent = test::calls(*web);
  ASSERT_EQ(sent.size(), 1u);
  // The optional call makes the script do nothing if the page has not defined the function; the
  // tokens and the next path travel as arguments a, r and n.
  EXPECT_EQ(sent[0].source, "window.__quorvaneApplySession?.(a, r, n)");
  EXPECT_EQ(sent[0].world, webkit::WKContentWorld::page);
  EXPECT_EQ(sent[0].arguments, (JSONValue::Object{{"a", refreshed->accessToken},
                                                  {"r", refreshed->refreshToken},
                                                  {"n", "/meetings"}}));
}

// Quotes, a newline, a closing script tag and a backslash sequence in tokens arrive unchanged,
// because they are never placed in the source.
TEST_F(HandOffTest, TokensWithAnyCharactersTravelAsArguments) {
  f.storeSession(f.session(3600, "a'\");\n</script>", "r\\u0000"));
  auto main = showMain();
  f.settle();
  ASSERT_TRUE(main->web());
  main->deliverPendingSession();
  const auto sent = test::calls(*main->web());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].arguments.at("a"), JSONValue("a'\");\n</script>"));
  EXPECT_EQ(sent[0].arguments.at("r"), JSONValue("r\\u0000"));
}

// A dropped connection and a 503 keep the session and explain it on the sign-in screen; a 400
// invalid_grant signs out and shows the screen with no message. No case leaves a session pending.
TEST_F(HandOffTest, FailedRefreshesShowTheSignInScreen) {
  struct Case {
    const char* name;
    test::FakeReply reply;
    std::optional<std::string> message;
    bool signedIn;
  };
  test::FakeReply dropped = test::FakeReply::json(200, R"({"access_token":"a"})");
  dropped.dropAfterBytes = 0;
  const Case cases[] = {
      {"a dropped connection keeps the session", dropped,
       "Could not reach Quorvane. You are still signed in \xe2\x80\x94 try again when you are "
       "back online.",
       true},
      {"server busy keeps the session", test::FakeReply::text(503, "busy"),
       "Could not reach Quorvane. You are still signed in \xe2\x80\x94 try again when you are "
       "back online.",
       true},
      {"a refusal signs out", test::FakeReply::json(400, R"({"error":"invalid_grant"})"),
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh item store and a new auth, so the previous case's sign-out or
    // refresh does not carry over.
    f.items = std::make_shared<test::FakeSecItemStore>();
    storeKnownSession();
    f.makeAuth();
    service.script(test::FakeRoute::token, c.reply);
    auto main = showMain();
    ASSERT_TRUE(f.pollUntil([&] { return main->signInView() != nullptr; }));
    EXPECT_TRUE(signInShown(*main));
    EXPECT_EQ(main->signInView()->error()->isHidden(), !c.message.has_value());
    EXPECT_EQ(main->signInView()->error()->stringValue(), c.message.value_or(""));
    EXPECT_EQ(f.auth->isSignedIn(), c.signedIn);
    EXPECT_FALSE(main->pendingSession());
  }
}

// The gate holds the refresh reply open while the sign-in screen is asked for.
TEST_F(HandOffTest, ARefreshThatEndsAfterANewerSignInScreenIsDropped) {
  storeKnownSession();
  auto gate = std::make_shared<test::FakeGate>();
  auto reply = test::FakeReply::json(
      200, R"({"access_token":"late","refresh_token":"late-r","expires_in":3600})");
  reply.gate = gate;
  service.script(test::FakeRoute::token, reply);
  auto main = showMain();
  ASSERT_TRUE(f.pollUntil([&] { return service.requestCount(test::FakeRoute::token) == 1; }));
  main->showSignIn("Your session expired. Sign in again to open Quorvane Shares.");
  gate->open();
  // The late refresh still updates the stored session, but it must neither replace the newer
  // sign-in screen nor leave a session pending.
  ASSERT_TRUE(f.pollUntil([&] { return f.auth->stored()->accessToken == "late"; }));
  f.settle();
  EXPECT_TRUE(signInShown(*main));
  EXPECT_EQ(main->signInView()->error()->stringValue(),
            "Your session expired. Sign in again to open Quorvane Shares.");
  EXPECT_FALSE(main->pendingSession());
}

// showSignIn called before the queued hand-off task runs keeps its message after that task runs.
TEST_F(HandOffTest, ASignInScreenAskedForBeforeTheHandOffRunsKeepsItsMessage) {
  auto main = showMain();  // its hand-off task waits for the loop
  main->showSignIn("Your session expired. Sign in again to open Quorvane Todolist.");
  f.settle();
  ASSERT_TRUE(signInShown(*main));
  EXPECT_EQ(main->signInView()->error()->stringValue(),
            "Your session expired. Sign in again to open Quorvane Todolist.");
  EXPECT_FALSE(main->signInView()->error()->isHidden());
}

TEST(WebWindowController, TheSignInScreenCutsTheOldWebViewOff) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  int newDocuments = 0;
  main->onNewDocument = [&newDocuments] { ++newDocuments; };
  const auto old = main->web();
  old->load(URLRequest(url("https://app.quorvane.test/meetings")));
  old->commitNavigation();
  EXPECT_EQ(newDocuments, 1);
  const auto controls = main->titlebarControls();
  EXPECT_TRUE(controls->backButton()->isEnabled());

  int requests = 0;
  f.bridge->onRequest = [&requests](WebBridge::Request) { ++requests; };
  // Showing the sign-in screen drops the web view, and the titlebar buttons then observe nothing,
  // so both go disabled.
  main->showSignIn(std::nullopt);
  EXPECT_FALSE(main->web());
  EXPECT_FALSE(controls->backButton()->isEnabled());
  EXPECT_FALSE(controls->forwardButton()->isEnabled());

  Log::Capture log;
  // The old view is no longer the bridge's accepted view, so its post is refused and logged.
  old->postMessageFromPage("quorvane", JSONValue(JSONValue::Object{{"kind", "ready"}}),
                           {true, old->url()});
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(log.contains("bridge message refused from an untrusted frame"));
  old->clearIssuedScripts();
  // Publishing goes only to the current web view, and there is none now, so the old view gets no
  // scripts.
  main->publish(CaptureConditions{});
  main->publishLevel(0.5f);
  main->publishCaptureStartFailure("x");
  EXPECT_TRUE(old->issuedScripts().empty());
  // A document the old view still commits replaces nothing the window shows.
  old->load(URLRequest(url("https://app.quorvane.test/meetings/new")));
  old->commitNavigation();
  // onNewDocument still counts 1, because the old view's commit is no longer followed.
  EXPECT_EQ(newDocuments, 1);

  // Going back to the application makes a new web view: the old one stays cut off.
  main->load();
  f.settle();
  ASSERT_TRUE(main->web());
  EXPECT_NE(main->web(), old);
  EXPECT_FALSE(main->signInView());
}

TEST(WebWindowController, AnEndedSessionIsNeverHandedOverLater) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  ASSERT_TRUE(main->pendingSession());
  // Signing out clears the pending session, so a later deliverPendingSession sends nothing.
  f.auth->signOut();  // the page refused the session, or the user signed out
  EXPECT_FALSE(main->pendingSession());
  main->deliverPendingSession();
  EXPECT_TRUE(test::calls(*main->web()).empty());
}

// The settings tab is kept while no page exists; once a page is up, each flush re-sends it until
// settingsDidOpen.
TEST(WebWindowController, ThePendingSettingsTabWaitsForThePage) {
  test::WebWindowFixture f;
  f.storeSession(f.session(3600));
  auto main = f.make(Role::main());
  f.auth->signOut();
  main->openWebSettings("mac-general");  // the sign-in screen: nothing to send to
  f.settle();
  ASSERT_TRUE(main->signInView());
  EXPECT_EQ(main->pendingSettingsTab(), "mac-general");

  f.storeSession(f.session(3600));
  f.makeAuth();
  main = f.make(Role::main());
  main->openWebSettings("mac-general");
  f.settle();
  const auto web = main->web();
  ASSERT_TRUE(web);
  web->commitNavigation();
  // Two flushes send two calls, and after settingsDidOpen the third flush sends nothing.
  for (int ready = 0; ready < 2; ++ready) main->flushPendingWebSettings();
  main->settingsDidOpen();
  main->flushPendingWebSettings();
  const auto sent = test::calls(*web);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].arguments, (JSONValue::Object{{"t", "mac-general"}}));
  EXPECT_FALSE(main->pendingSettingsTab());

  // With the page up in a hidden window, the window comes back and the tab goes at once.
  main->window()->performClose();
  main->openWebSettings("mac-general");
  EXPECT_TRUE(main->window()->isVisible());
  EXPECT_EQ(test::calls(*web).size(), 3u);
}

TEST(WebWindowController, FailedLoadPageIsEscapedAndReloadRetriesTheAddress) {
  test::WebWindowFixture f;
  f.config.webURL = url("https://app.quorvane.test/?a=1&b='2'");
  auto main = f.signedInMain();
  const auto web = main->web();
  const URL meetings = url("https://app.quorvane.test/meetings");
  web->load(URLRequest(meetings));
  // A cancelled load leaves the page alone and no failure HTML is set.
  web->failProvisionalNavigation({NSURLErrorDomain, NSURLErrorCancelled, "cancelled", {}});
  EXPECT_FALSE(web->htmlContent());  // a cancelled load leaves the page alone

  web->load(URLRequest(meetings));
  web->failProvisionalNavigation(
      {NSURLErrorDomain, -1004, "Could not connect <script>alert('x')</script> & \"so on\"", {}});
  ASSERT_TRUE(web->htmlContent());
  EXPECT_EQ(web->url(), WKWebView::aboutBlank());  // the policy let the page through
  // The error text and the configured address are both HTML-escaped: <, >, &, ' and " become
  // entities, so the query's & and quotes show as text.
  EXPECT_EQ(*web->htmlContent(),
            "<body style=\"font:13px -apple-system;padding:48px;color:#444\"><h2 "
            "style=\"font-size:15px\">Quorvane could not load</h2><p>Could not connect "
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;so on&quot;</p><p "
            "style=\"color:#888\">Pointed at <code>https://app.quorvane.test/?a=1&amp;b=&#39;2&#39;"
            "</code>.</p></body>");

  // State and levels never reach the failure page.
  Log::Capture log;
  web->clearIssuedScripts();
  main->publish(CaptureConditions{});
  main->publishAudioChunk("AAAA", 16000);
  EXPECT_TRUE(web->issuedScripts().empty());
  // The state and the audio chunk issue no scripts while the failure page shows, and the two calls
  // together log one line.
  EXPECT_EQ(log.lines().size(), 1u);

  main->reload();
  // After a failure, reload loads the failed address again rather than reloading the blank page.
  EXPECT_EQ(web->provisionalURL(), meetings);
  web->commitNavigation();
  main->reload();  // an ordinary page reloads itself
  // Once a page has committed, reload is an ordinary reload of it.
  EXPECT_EQ(web->loads().back().kind, webkit::WKLoad::Kind::reload);
  main->publishLevel(0.25f);
  EXPECT_EQ(web->issuedScripts().size(), 1u);
}

// Sign-out removes records for the web host and its parent domain only, in one call. Names that
// merely end in the same letters survive, and a file URL with no host removes nothing.
TEST(WebWindowController, SignOutRemovesTheApplicationsSiteDataOnly) {
  struct Case {
    std::string webURL;
    std::vector<std::string> records;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"https://app.quorvane.test/",
       {"app.quorvane.test", "quorvane.test", "google.test", "evilquorvane.test", "rvane.test"},
       {"google.test", "evilquorvane.test", "rvane.test"}},
      {"https://APP.Quorvane.test/", {"quorvane.test", "other.test"}, {"other.test"}},
      {"file:///tmp/app", {"quorvane.test"}, {"quorvane.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.webURL);
    test::WebWindowFixture f;
    f.config.webURL = url(c.webURL);
    const auto store = webkit::WKWebsiteDataStore::defaultDataStore();
    const int removalsBefore = store->removeCallCount();
    for (const auto& name : c.records) {
      store->addRecord({name, webkit::WKWebsiteDataStore::allWebsiteDataTypes()});
    }
    f.make(Role::main())->clearWebSession();
    std::vector<std::string> kept;
    for (const auto& record : store->records()) kept.push_back(record.displayName);
    EXPECT_EQ(kept, c.kept);
    // A removal call is made only when something is removed; a file URL's case makes none.
    EXPECT_EQ(store->removeCallCount() - removalsBefore, kept.size() == c.records.size() ? 0 : 1);
  }
}

// Writes pictures of the sign-in screen with a visible error and of the signed-in main window to
// the artifacts directory.
TEST(WebWindowController, PicturesOfTheSignInScreenAndTheMainWindow) {
  test::WebWindowFixture f;
  auto signIn = f.make(Role::main());
  signIn->show();
  f.settle();
  // Finishing with a message makes the picture include the error line.
  signIn->signInFinished("The browser could not be opened.");
  ASSERT_TRUE(signIn->signInView());
  signIn->window()->contentView()->layoutSubtreeIfNeeded();
  EXPECT_TRUE(appkit::WindowPainter::writePNG(
      *signIn->window(), std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / "web-sign-in.png", 1));

  auto main = f.signedInMain();
  EXPECT_TRUE(appkit::WindowPainter::writePNG(
      *main->window(), std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / "web-main-window.png", 1));
}

}  // namespace
}  // namespace quorvane
