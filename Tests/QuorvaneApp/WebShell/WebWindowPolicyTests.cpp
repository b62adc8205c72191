// The web window's navigation and origin rules, popups, the page's panels and media requests.
#include <gtest/gtest.h>

#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/WebShell/WebWindowFixture.hpp"

namespace quorvane {
namespace {

using test::url;
using webkit::WKFrameInfo;
using webkit::WKNavigationAction;
using webkit::WKNavigationActionPolicy;
using webkit::WKNavigationResponsePolicy;
using Role = WebWindowController::Role;
using Surface = WebWindowController::Surface;

// These origins are the prefixes most cases build their addresses from.
constexpr const char* kApp = "https://app.quorvane.test";
constexpr const char* kBackend = "https://ref.backend.quorvane.test";

// A shares surface opened at "/shares". Committing the navigation gives the web view a current
// address, which the tests use as the source frame.
std::shared_ptr<WebWindowController> shownSurface(test::WebWindowFixture& f) {
  auto surface = f.make(Role::surfaceOf(Surface::shares), "/shares");
  surface->show();
  surface->web()->commitNavigation();
  return surface;
}

// Main window: "/login" on either origin ends the session. Near-misses such as "/loginx" and
// "/Login" stay. Other web origins open in the workspace and are cancelled. Non-web schemes are
// cancelled with nothing opened. Subframes and new-window targets are allowed. A surface keeps
// paths under "/shares"; any other app path is reported through `onLeaveSurface` with its query
// but without its fragment, and a bare origin is reported as "/".
TEST(WebWindowPolicy, NavigationActionsByOriginFrameAndScheme) {
  enum class Frame { main, sub, none };
  struct Case {
    bool surface;
    std::string url;
    Frame frame;
    WKNavigationActionPolicy policy;
    int sessionGone = 0;
    std::vector<std::string> opened = {};
    std::vector<std::string> leftTo = {};
  };
  // Shorthands that keep the table rows short.
  const WKNavigationActionPolicy allow = WKNavigationActionPolicy::allow;
  const WKNavigationActionPolicy cancel = WKNavigationActionPolicy::cancel;
  const std::string app = kApp;
  const Case cases[] = {
      {false, app + "/login", Frame::main, cancel, 1},
      {false, std::string(kBackend) + "/login/callback", Frame::main, cancel, 1},
      {false, app + "/loginx", Frame::main, allow},
      {false, app + "/Login", Frame::main, allow},
      {false, app + "/meetings/1", Frame::main, allow},
      {false, "https://other.test/login", Frame::main, cancel, 0, {"https://other.test/login"}},
      {false, "http://other.test/a", Frame::main, cancel, 0, {"http://other.test/a"}},
      {false, "mailto:ada@example.com", Frame::main, cancel},
      {false, "javascript:alert(1)", Frame::main, cancel},
      {false, "about:blank", Frame::main, cancel},  // only the failed-load page may be blank
      {false, "https://other.test/embed", Frame::sub, allow},
      {false, "https://other.test/new", Frame::none, allow},
      {false, "https://app.quorvane.test@evil.test/", Frame::main, cancel, 0,
       {"https://app.quorvane.test@evil.test/"}},
      {true, app + "/shares", Frame::main, allow},
      {true, app + "/shares/", Frame::main, allow},
      {true, app + "/shares/x?y=1#z", Frame::main, allow},
      {true, app + "/sharesX", Frame::main, cancel, 0, {}, {"/sharesX"}},
      {true, app + "/meetings?id=1#f", Frame::main, cancel, 0, {}, {"/meetings?id=1"}},
      {true, app, Frame::main, cancel, 0, {}, {"/"}},
      {true, app + "/login", Frame::main, cancel, 1},
      {true, app + ":443/meetings", Frame::main, allow},  // internal, not the written origin
      {true, std::string(kBackend) + "/auth/v1/authorize", Frame::main, allow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.surface ? "surface " : "main ") + c.url);
    // A new fixture per row, because `sessionGone`, `openedURLs` and `leftTo` accumulate across
    // navigations.
    test::WebWindowFixture f;
    auto controller = c.surface ? shownSurface(f) : f.signedInMain();
    const auto web = controller->web();
    // The source is always the window's main frame at its current page. The target frame is left
    // empty for `Frame::none`, which models a navigation aimed at a new window.
    WKNavigationAction action{url(c.url), WKFrameInfo{true, web->url()}, std::nullopt, false};
    // The first field of WKFrameInfo marks the main frame, so `Frame::sub` gives a non-main
    // target.
    if (c.frame != Frame::none) action.targetFrame = WKFrameInfo{c.frame == Frame::main, {}};
    EXPECT_EQ(web->simulateNavigationAction(action), c.policy);
    EXPECT_EQ(f.sessionGone, c.sessionGone);
    EXPECT_EQ(f.desktop.workspace->openedURLs, c.opened);
    EXPECT_EQ(f.leftTo, c.leftTo);
    // A refused main-frame navigation leaves the window on its page.
    if (c.policy == cancel && c.sessionGone == 0) {
      EXPECT_FALSE(web->isLoading());
    }
  }
}

// Only the asking frame matters, not where the file lives: every row requests the same third-party
// file. The main frame or any frame on the app's origin gets a download. A third-party frame, or
// one with no address, is cancelled and logged.
TEST(WebWindowPolicy, DownloadsAskedForByTheApplicationOrItsFrames) {
  struct Case {
    const char* name;
    WKFrameInfo source;
    WKNavigationActionPolicy policy;
  };
  const Case cases[] = {
      {"main frame", {true, url(std::string(kApp) + "/files")}, WKNavigationActionPolicy::download},
      {"application frame", {false, url(std::string(kApp) + "/embed")},
       WKNavigationActionPolicy::download},
      {"third-party frame", {false, url("https://ads.test/frame")}, WKNavigationActionPolicy::cancel},
      {"frame without address", {false, std::nullopt}, WKNavigationActionPolicy::cancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WebWindowFixture f;
    auto main = f.signedInMain();
    Log::Capture log;
    const WKNavigationAction action{url("https://ads.test/file.exe"), c.source, c.source, true};
    EXPECT_EQ(main->web()->simulateNavigationAction(action), c.policy);
    const bool refused = c.policy == WKNavigationActionPolicy::cancel;
    // A download object exists only when the policy said download.
    EXPECT_EQ(main->web()->downloads().size(), refused ? 0u : 1u);
    EXPECT_EQ(log.contains("refused a download asked for by a frame outside the web application"),
              refused);
  }
}

// An attachment disposition, matched regardless of case, turns a main-frame response into a
// download. The same header in a subframe is allowed through. A type the view cannot show also
// becomes a download. The app's login page cancels and ends the session even when it is an
// attachment; a login path on another host does not.
TEST(WebWindowPolicy, ResponsesBecomeDownloadsOrEndTheSession) {
  struct Case {
    const char* name;
    bool mainFrame;
    std::string url;
    std::optional<std::string> disposition;  // absent: not an HTTP answer
    bool canShow;
    WKNavigationResponsePolicy policy;
    int sessionGone = 0;
  };
  const std::string app = kApp;
  const Case cases[] = {
      {"attachment in any case", true, app + "/x", "ATTACHMENT; filename=a.pdf", true,
       WKNavigationResponsePolicy::download},
      {"the same in a frame", false, app + "/x", "attachment", true,
       WKNavigationResponsePolicy::allow},
      {"inline", true, app + "/x", "inline", true, WKNavigationResponsePolicy::allow},
      {"no header", true, app + "/x", "", true, WKNavigationResponsePolicy::allow},
      {"a type the view cannot show", true, app + "/x", "", false,
       WKNavigationResponsePolicy::download},
      {"not HTTP, showable", true, "file:///tmp/a", std::nullopt, true,
       WKNavigationResponsePolicy::allow},
      {"the login page", true, app + "/login", "attachment", true,
       WKNavigationResponsePolicy::cancel, 1},
      {"a login page elsewhere", true, "https://other.test/login", "", true,
       WKNavigationResponsePolicy::allow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WebWindowFixture f;
    auto main = f.signedInMain();
    webkit::WKNavigationResponse navigation;
    navigation.isForMainFrame = c.mainFrame;
    navigation.canShowMIMEType = c.canShow;
    navigation.response.url = url(c.url);
    // Absent means the response has no HTTP part at all. An empty string means an HTTP response
    // without a Content-Disposition header.
    if (c.disposition) {
      HTTPURLResponse http{url(c.url), 200, {}};
      if (!c.disposition->empty()) http.allHeaderFields.push_back({"Content-Disposition", *c.disposition});
      navigation.response.http = http;
    }
    const auto web = main->web();
    EXPECT_EQ(web->receiveResponse(navigation), c.policy);
    EXPECT_EQ(f.sessionGone, c.sessionGone);
    const bool download = c.policy == WKNavigationResponsePolicy::download;
    ASSERT_EQ(web->downloads().size(), download ? 1u : 0u);
    if (download) {
      // The download's delegate is the window controller, so destination choice and completion go
      // through it, as the downloads tests rely on.
      EXPECT_EQ(web->downloads()[0]->delegate(), main);
    }
  }
}

// Loading the backend login page hits the navigation policy, which ends the session before
// anything commits. The main window then swaps its web view for the sign-in view.
TEST(WebWindowPolicy, TheMainWindowReachingTheLoginPageShowsTheSignInScreen) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  main->web()->load(URLRequest(url(std::string(kBackend) + "/login")));
  EXPECT_EQ(f.sessionGone, 1);  // cancelled before it loads
  EXPECT_TRUE(main->signInView());
  EXPECT_FALSE(main->web());
}

TEST(WebWindowPolicy, ASurfaceReachingTheLoginPageHidesItself) {
  test::WebWindowFixture g;
  auto surface = shownSurface(g);
  const auto web = surface->web();
  // A main-frame redirect within "/shares" is allowed and committed without ending the session.
  const WKNavigationAction redirect{url(std::string(kApp) + "/shares/a"), {true, web->url()},
                                    WKFrameInfo{true, {}}, false};
  web->simulateNavigationAction(redirect);
  web->commitNavigation();
  EXPECT_EQ(g.sessionGone, 0);
  // A commit at the login page (a server redirect the policy never saw) hides the surface.
  web->simulateNavigationAction({url(std::string(kApp) + "/shares/b"), {}, WKFrameInfo{}, false});
  web->commitNavigation(url(std::string(kApp) + "/login/"));
  EXPECT_EQ(g.sessionGone, 1);
  EXPECT_FALSE(surface->window()->isVisible());
  EXPECT_FALSE(surface->web());
  EXPECT_FALSE(surface->signInView());  // a surface never shows the sign-in screen
}

// Non-web addresses get no popup. A web address gets a titled, closable, resizable key window of
// 560 by 760 whose title is the host and follows each committed page. Navigations inside the popup
// never reach the workspace.
TEST(WebWindowPolicy, PopupsAreMadeForWebAddressesAndFollowTheirPages) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  const auto web = main->web();
  EXPECT_FALSE(web->simulateWindowOpen(url("mailto:ada@example.com"), {}));
  EXPECT_FALSE(web->simulateWindowOpen(url("about:blank"), {}));

  const auto popup = web->simulateWindowOpen(url("https://accounts.test/o/auth"), {});
  ASSERT_TRUE(popup);
  auto windows = main->popupWindows();
  ASSERT_EQ(windows.size(), 1u);
  const auto window = windows[0];
  EXPECT_EQ(window->title(), "accounts.test");
  EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size, appkit::NSSize(560, 760));
  EXPECT_EQ(window->styleMask(), appkit::NSWindowStyleMask::titled |
                                     appkit::NSWindowStyleMask::closable |
                                     appkit::NSWindowStyleMask::resizable);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(window->contentView(), popup);
  // The popup shares the opener's content controller; it has no navigation policy of its own.
  EXPECT_EQ(popup->configuration().userContentController,
            web->configuration().userContentController);
  EXPECT_EQ(popup->provisionalURL(), url("https://accounts.test/o/auth"));
  popup->commitNavigation();
  EXPECT_EQ(window->title(), "accounts.test");
  popup->load(URLRequest(url("https://elsewhere.test/step")));
  popup->commitNavigation();
  EXPECT_EQ(window->title(), "elsewhere.test");
  EXPECT_TRUE(f.desktop.workspace->openedURLs.empty());

  // The page closes itself: the entry goes and the window is ordered out.
  popup->simulateClose();
  EXPECT_TRUE(main->popupWindows().empty());
  EXPECT_FALSE(window->isVisible());

  // A popup without an address, sized by the page, closed by the user.
  const auto second = web->simulateWindowOpen(std::nullopt, {std::nullopt, std::nullopt, 300, 200});
  ASSERT_TRUE(second);
  const auto secondWindow = main->popupWindows().at(0);
  EXPECT_EQ(secondWindow->title(), "Connecting\xe2\x80\xa6");
  EXPECT_EQ(secondWindow->contentRectForFrameRect(secondWindow->frame()).size,
            appkit::NSSize(300, 200));
  // Closing by the user also drops the entry, just as the page closing itself does.
  EXPECT_TRUE(secondWindow->performClose());
  EXPECT_TRUE(main->popupWindows().empty());
}

// The popup is on the app's own origin and posts from its main frame, yet the bridge never sees
// the request, so popups are refused whatever their address.
TEST(WebWindowPolicy, PopupPagesCannotTalkToTheBridge) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  int requests = 0;
  f.bridge->onRequest = [&requests](WebBridge::Request) { ++requests; };
  const auto popup = main->web()->simulateWindowOpen(url(std::string(kApp) + "/x"), {});
  popup->commitNavigation();
  Log::Capture log;
  popup->postMessageFromPage("quorvane", JSONValue(JSONValue::Object{{"kind", "signOut"}}),
                             {true, popup->url()});
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(log.contains("refused from an untrusted frame"));
}

// Responder steps are consumed in queue order by the panels the page runs, and each completion
// fires during `settle`. The count of 5 covers the alert, both confirms and both prompts. Index 3
// is the first prompt, whose dump shows the default text.
TEST(WebWindowPolicy, ScriptPanelsAnswerThePage) {
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  const auto web = main->web();
  auto& responder = *f.desktop.responder;

  bool alerted = false;
  responder.thenChoose("OK");
  web->runAlert("Saved", [&alerted] { alerted = true; });
  f.settle();
  EXPECT_TRUE(alerted);
  EXPECT_EQ(main->window()->attachedSheet(), nullptr);  // dismissed

  std::vector<bool> confirmed;
  responder.thenChoose("OK");
  web->runConfirm("Delete?", [&confirmed](bool ok) { confirmed.push_back(ok); });
  responder.thenChoose("Cancel");
  web->runConfirm("Delete?", [&confirmed](bool ok) { confirmed.push_back(ok); });
  f.settle();
  EXPECT_EQ(confirmed, (std::vector<bool>{true, false}));

  std::vector<std::optional<std::string>> answers;
  responder.thenType("Renamed", "OK");
  web->runPrompt("Name", "Untitled", [&answers](auto text) { answers.push_back(text); });
  responder.thenChoose("Cancel");
  web->runPrompt("Name", std::nullopt, [&answers](auto text) { answers.push_back(text); });
  f.settle();
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"Renamed", std::nullopt}));
  ASSERT_EQ(responder.alertDumps().size(), 5u);
  EXPECT_NE(responder.alertDumps()[3].find("Untitled"), std::string::npos);

  std::vector<std::optional<std::vector<URL>>> files;
  responder.thenPanel([](appkit::NSOpenPanel& panel) {
    EXPECT_TRUE(panel.canChooseFiles());
    EXPECT_TRUE(panel.canChooseDirectories());
    EXPECT_FALSE(panel.allowsMultipleSelection());
    EXPECT_TRUE(panel.resolvesAliases());
    panel.setURLs({url("file:///tmp/a.txt")});
    panel.respond(appkit::NSModalResponseOK);
  });
  // Whatever options the page passes, the panel accepts files and folders, one item at a time, and
  // resolves aliases. A cancelled panel hands the page no list.
  web->runOpenPanel({true, false}, [&files](auto chosen) { files.push_back(chosen); });
  responder.thenPanel([](appkit::NSOpenPanel& panel) { panel.respond(appkit::NSModalResponseCancel); });
  web->runOpenPanel({false, true}, [&files](auto chosen) { files.push_back(chosen); });
  f.settle();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], std::vector<URL>{url("file:///tmp/a.txt")});
  EXPECT_EQ(files[1], std::nullopt);
}

// Only microphone requests from the https app host, or from the backend on port 443, are granted;
// port 0 and an explicit 443 both pass. Camera requests, plain http, another port or another host
// are denied, with a log line naming the type and host.
TEST(WebWindowPolicy, OnlyTheMicrophoneOfTheServiceIsGranted) {
  using webkit::WKMediaCaptureType;
  using webkit::WKPermissionDecision;
  struct Case {
    webkit::WKSecurityOrigin origin;
    WKMediaCaptureType type;
    WKPermissionDecision decision;
    std::string log;
  };
  const Case cases[] = {
      {{"https", "app.quorvane.test", 0}, WKMediaCaptureType::microphone,
       WKPermissionDecision::grant, ""},
      {{"https", "ref.backend.quorvane.test", 443}, WKMediaCaptureType::microphone,
       WKPermissionDecision::grant, ""},
      {{"https", "app.quorvane.test", 0}, WKMediaCaptureType::camera, WKPermissionDecision::deny,
       "[quorvane] refused a camera request from app.quorvane.test"},
      {{"https", "app.quorvane.test", 0}, WKMediaCaptureType::cameraAndMicrophone,
       WKPermissionDecision::deny,
       "[quorvane] refused a cameraAndMicrophone request from app.quorvane.test"},
      {{"http", "app.quorvane.test", 0}, WKMediaCaptureType::microphone,
       WKPermissionDecision::deny, "[quorvane] refused a microphone request from app.quorvane.test"},
      {{"https", "app.quorvane.test", 8443}, WKMediaCaptureType::microphone,
       WKPermissionDecision::deny, "[quorvane] refused a microphone request from app.quorvane.test"},
      {{"https", "meet.test", 0}, WKMediaCaptureType::microphone, WKPermissionDecision::deny,
       "[quorvane] refused a microphone request from meet.test"},
  };
  // One window serves every row. A capture per row keeps each row's log lines separate, and the
  // decision is checked right after the call, so it must arrive synchronously.
  test::WebWindowFixture f;
  auto main = f.signedInMain();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    Log::Capture log;
    std::optional<WKPermissionDecision> decision;
    main->web()->requestMediaCapture(c.origin, c.type, [&decision](auto d) { decision = d; });
    EXPECT_EQ(decision, c.decision);
    EXPECT_EQ(log.lines(), c.log.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.log});
  }
}

}  // namespace
}  // namespace quorvane
