// The page's requests as the bridge hands them over from real messages of the main window's page,
// the Shares and Todolist windows, the session ending, Reload and the other loads of the main
// window.
#include <gtest/gtest.h>

#include <functional>

#include "CaptureRig.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/WebShell/SignInView.hpp"
#include "UpcomingRig.hpp"

namespace quorvane {
namespace {

using test::CaptureRig;
using test::FakeRoute;
using test::UpcomingRig;
using Surface = WebWindowController::Surface;

// The page in `web`, at the web application's address `origin`, posts `json` to the bridge from
// its main frame.
void postFromPage(webkit::WKWebView& web, const URL& origin, std::string_view json) {
  const std::optional<webkit::JSValue> body = webkit::JSValue::fromJSON(json);
  ASSERT_TRUE(body) << json;
  web.postMessageFromPage("quorvane", *body, {true, origin});
}

class PageRequestsTest : public ::testing::Test, public UpcomingRig {
 protected:
  PageRequestsTest() {
    launchSignedIn();
    // The hand-off page arrives: page events reach only a committed page of the web application.
    if (page().provisionalURL()) page().commitNavigation();
    h.loop.settle();
  }

  webkit::WKWebView& page() { return *delegate().windowController()->web(); }

  // The page posts `json` to the bridge from its main frame.
  void post(std::string_view json) {
    postFromPage(page(), h.service.webURL(), json);
    h.loop.settle();
  }

  // The page events sent since `from`, by name ("state", "audio-inputs", …).
  std::vector<std::string> eventsSince(std::size_t from) {
    static const std::vector<std::string> names = {"state", "audio-inputs", "open-settings",
                                                   "mac-settings", "microphone-permission"};
    std::vector<std::string> found;
    const auto& scripts = page().issuedScripts();
    for (std::size_t i = from; i < scripts.size(); ++i) {
      for (const std::string& name : names) {
        if (scripts[i].source.find("quorvane:" + name + "'") != std::string::npos ||
            scripts[i].source.find("quorvane:" + name + "\"") != std::string::npos) {
          found.push_back(name);
        }
      }
    }
    return found;
  }

  std::string signInMessage() {
    const auto& view = delegate().windowController()->signInView();
    return view ? view->error()->stringValue() : "(no sign-in screen)";
  }
};

TEST_F(PageRequestsTest, ReadySendsTheStateThenTheInputsThenTheWaitingSettingsTab) {
  delegate().openSettings();
  const std::size_t before = page().issuedScripts().size();
  post(R"({"kind":"ready"})");
  EXPECT_EQ(eventsSince(before),
            (std::vector<std::string>{"state", "audio-inputs", "open-settings"}));

  // The page confirms the tab: it is forgotten, and the settings count as open.
  post(R"({"kind":"settingsOpened"})");
  EXPECT_FALSE(delegate().windowController()->pendingSettingsTab().has_value());
  EXPECT_TRUE(delegate().captureState().ui.settingsOpen);
  const std::size_t after = page().issuedScripts().size();
  post(R"({"kind":"ready"})");
  EXPECT_EQ(eventsSince(after), (std::vector<std::string>{"state", "audio-inputs"}));
}

TEST_F(PageRequestsTest, EachRequestReachesItsWork) {
  // Conditions: armed alone changes.
  const CaptureConditions before = delegate().conditions();
  post(R"({"kind":"setArmed","armed":true})");
  CaptureConditions armed = before;
  armed.armed = true;
  EXPECT_EQ(delegate().conditions(), armed);

  post(R"({"kind":"setMacSettings","showNextMeetingInMenuBar":false})");
  EXPECT_FALSE(delegate().localSettings().showNextMeetingInMenuBar);
  EXPECT_TRUE(delegate().localSettings().showRecentSharesInMenuBar);

  std::size_t mark = page().issuedScripts().size();
  post(R"({"kind":"requestMacSettings"})");
  EXPECT_EQ(eventsSince(mark), std::vector<std::string>{"mac-settings"});
  mark = page().issuedScripts().size();
  post(R"({"kind":"requestAudioInputs"})");
  EXPECT_EQ(eventsSince(mark), std::vector<std::string>{"audio-inputs"});

  h.workspace.openedURLs.clear();
  post(R"({"kind":"openSystemAudioSettings"})");
  EXPECT_EQ(h.workspace.openedURLs,
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"});

  // Notification settings: the permission is granted, so its pane opens, then the page hears.
  h.workspace.openedURLs.clear();
  mark = page().issuedScripts().size();
  post(R"({"kind":"openNotificationSettings"})");
  EXPECT_EQ(h.workspace.openedURLs,
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.Notifications-Settings.extension"});
  EXPECT_EQ(eventsSince(mark), std::vector<std::string>{"mac-settings"});

  mark = page().issuedScripts().size();
  post(R"({"kind":"requestMicrophoneAccess"})");
  EXPECT_EQ(eventsSince(mark), std::vector<std::string>{"microphone-permission"});

  const std::size_t refreshes = h.service.requestCount(FakeRoute::upcoming);
  answerUpcoming({UpcomingRig::event("later", 3600)});
  post(R"({"kind":"refreshMacPreferences"})");
  ASSERT_TRUE(h.settleUntil([&] { return delegate().captureState().upcoming.events.size() == 1; }));
  h.loop.settle();
  EXPECT_EQ(h.service.requestCount(FakeRoute::upcoming), refreshes + 1);

  post(R"({"kind":"openSettings"})");
  EXPECT_EQ(delegate().windowController()->pendingSettingsTab(), "mac-general");
}

TEST_F(PageRequestsTest, ThePagesOwnRecordingIsMirroredAndBlocksNativeStarts) {
  using Status = MacCaptureState::SourceStatus;
  post(R"({"kind":"setMicrophoneCapture","recording":true})");
  EXPECT_TRUE(delegate().browserMicrophoneRecording());
  EXPECT_EQ(delegate().captureState().requestedSources,
            (MacCaptureState::SourceSelection{.mic = true, .system = false, .browserTab = true}));
  EXPECT_EQ(delegate().captureState().actualSources,
            (MacCaptureState::ActualSources{Status::capturing, Status::inactive,
                                            MacCaptureState::BrowserTabStatus::capturing}));
  EXPECT_TRUE(delegate().conditions().recording);

  // While the page records, a start from the page is dropped without an answer.
  post(R"({"kind":"startCapture","meetingId":"m-1"})");
  EXPECT_FALSE(delegate().captureStartInFlight());
  EXPECT_EQ(h.service.requestCount(FakeRoute::prepareCapture), 0u);

  post(R"({"kind":"setCapturePaused","paused":true})");
  post(R"({"kind":"setMicrophoneCapture","recording":false})");
  EXPECT_FALSE(delegate().conditions().recording);
  EXPECT_FALSE(delegate().conditions().paused);
  EXPECT_EQ(delegate().captureState().actualSources, MacCaptureState::ActualSources{});
  EXPECT_EQ(delegate().captureState().requestedSources,
            (MacCaptureState::SourceSelection{.mic = true, .system = false, .browserTab = true}));
}

TEST_F(PageRequestsTest, AFailedHandOffSignsOutAndSaysWhy) {
  ASSERT_FALSE(delegate().recentShares().empty());
  const std::uint64_t epoch = delegate().accountEpoch();
  post(R"({"kind":"handoffFailed","reason":"The page refused the session."})");
  EXPECT_FALSE(delegate().auth()->isSignedIn());
  EXPECT_FALSE(delegate().conditions().signedIn);
  EXPECT_EQ(delegate().captureState().upcoming.status, "signed-out");
  EXPECT_TRUE(delegate().captureState().upcoming.events.empty());
  EXPECT_TRUE(delegate().recentShares().empty());
  EXPECT_GT(delegate().accountEpoch(), epoch);
  EXPECT_EQ(signInMessage(), "Your session expired. The page refused the session.");
}

// The page that recorded is gone with its session: nothing says it still records, and quitting
// asks nothing about it.
TEST_F(PageRequestsTest, ThePagesRecordingEndsWithItsSession) {
  const struct {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"session gone", [&] { delegate().webSessionGone(); }},
      {"hand-off failed", [&] { post(R"({"kind":"handoffFailed","reason":"Expired."})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate().setMicrophoneCapture(true);
    delegate().setCapturePaused(true);
    ASSERT_TRUE(delegate().conditions().recording);
    c.end();
    EXPECT_FALSE(delegate().browserMicrophoneRecording());
    EXPECT_FALSE(delegate().conditions().recording);
    EXPECT_FALSE(delegate().conditions().paused);
    EXPECT_EQ(delegate().captureState().phase, MacCaptureState::Phase::idle);
    EXPECT_EQ(delegate().captureState().actualSources, MacCaptureState::ActualSources{});
    EXPECT_EQ(delegate().applicationShouldTerminate(h.application),
              appkit::NSApplicationTerminateReply::terminateNow);
  }
}

// ----- loads of the main window while its page records -----

webkit::WKWebView& mainPage(CaptureRig& rig) { return *rig.delegate().windowController()->web(); }

// Launched signed in; the main window shows the web application, whose page records its
// microphone, paused.
void launchWithThePageRecording(CaptureRig& rig) {
  rig.launchSignedIn();
  // The launch's upcoming answer is in: the menu's meetings stay as they are from here on.
  ASSERT_TRUE(rig.h.settleUntilUpcomingAnswered());
  ASSERT_TRUE(rig.delegate().windowController()->web());
  webkit::WKWebView& page = mainPage(rig);
  if (page.provisionalURL()) page.commitNavigation();
  postFromPage(page, rig.h.service.webURL(), R"({"kind":"setMicrophoneCapture","recording":true})");
  postFromPage(page, rig.h.service.webURL(), R"({"kind":"setCapturePaused","paused":true})");
  rig.h.loop.settle();
  ASSERT_TRUE(rig.delegate().conditions().recording);
}

std::string upcomingEventWithAMeetingPage(CaptureRig& rig) {
  for (const MacUpcomingEvent& event : rig.delegate().captureState().upcoming.events) {
    if (event.linkedMeetingID) return event.id;
  }
  ADD_FAILURE() << "no upcoming meeting has a page of its own";
  return {};
}

// The Shares window opens, and its page follows a link out of its section.
void leaveTheSharesWindow(CaptureRig& rig) {
  rig.delegate().openSurfaceWindow(Surface::shares, "/shares");
  const auto& shares = rig.delegate().surfaceWindows().at("/shares\x01/shares")->web();
  shares->commitNavigation();
  shares->simulateNavigationAction({rig.h.service.webURL().resolving("/meetings/m-1"),
                                    {true, shares->url()},
                                    webkit::WKFrameInfo{true, std::nullopt},
                                    false});
}

// Every load of the main window replaces the page that recorded its microphone: once the new
// document (or the failed-load page) commits, nothing says a recording runs, quitting asks nothing
// and a native start records.
TEST(PageLoads, ThePagesRecordingEndsWhenTheMainWindowShowsAnotherDocument) {
  const struct {
    const char* name;
    std::function<void(CaptureRig&)> load;
    bool fails = false;  // the load fails, and the failed-load page takes the page's place
  } cases[] = {
      {"View > Reload", [](CaptureRig& rig) { rig.delegate().reloadWeb(); }},
      {"View > Reload, offline", [](CaptureRig& rig) { rig.delegate().reloadWeb(); }, true},
      {"New note", [](CaptureRig& rig) { rig.delegate().newNote(); }},
      {"a menu meeting row",
       [](CaptureRig& rig) { rig.delegate().openMenuMeeting(upcomingEventWithAMeetingPage(rig)); }},
      {"See all upcoming",
       [](CaptureRig& rig) {
         rig.delegate().handlePopoverAction(MacPopoverAction::seeAllUpcoming());
       }},
      {"a surface window leaving its section", leaveTheSharesWindow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    ASSERT_NO_FATAL_FAILURE(launchWithThePageRecording(rig));
    webkit::WKWebView& page = mainPage(rig);
    const std::size_t loads = page.loads().size();
    c.load(rig);
    ASSERT_EQ(page.loads().size(), loads + 1);
    ASSERT_TRUE(page.provisionalURL());
    if (c.fails) {
      page.failProvisionalNavigation(
          {NSURLErrorDomain, -1009, "The Internet connection appears to be offline.", {}});
    } else {
      page.commitNavigation();
    }
    rig.h.loop.settle();

    EXPECT_FALSE(rig.delegate().browserMicrophoneRecording());
    EXPECT_FALSE(rig.delegate().conditions().recording);
    EXPECT_FALSE(rig.delegate().conditions().paused);
    EXPECT_EQ(rig.delegate().captureState().actualSources, MacCaptureState::ActualSources{});
    EXPECT_FALSE(rig.delegate().status()->conditions().recording);
    EXPECT_EQ(rig.delegate().applicationShouldTerminate(rig.h.application),
              appkit::NSApplicationTerminateReply::terminateNow);
    rig.start({}, false);
    EXPECT_TRUE(rig.delegate().capture());
  }
}

// A load that ends without a new document leaves the page where it was, still recording.
TEST(PageLoads, ALoadThatEndsWithoutANewDocumentLeavesThePageRecording) {
  const struct {
    const char* name;
    std::function<void(webkit::WKWebView&)> end;
  } cases[] = {
      {"cancelled",
       [](webkit::WKWebView& page) {
         page.failProvisionalNavigation({NSURLErrorDomain, NSURLErrorCancelled, "cancelled", {}});
       }},
      {"answered with a file to save",
       [](webkit::WKWebView& page) {
         webkit::WKNavigationResponse answer;
         answer.response.url = page.provisionalURL();
         answer.response.mimeType = "application/pdf";
         answer.canShowMIMEType = false;
         page.receiveResponse(answer);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    ASSERT_NO_FATAL_FAILURE(launchWithThePageRecording(rig));
    webkit::WKWebView& page = mainPage(rig);
    rig.delegate().reloadWeb();
    ASSERT_TRUE(page.provisionalURL());
    c.end(page);
    rig.h.loop.settle();
    ASSERT_FALSE(page.isLoading());
    EXPECT_TRUE(rig.delegate().browserMicrophoneRecording());
    EXPECT_TRUE(rig.delegate().conditions().recording);
    EXPECT_TRUE(rig.delegate().conditions().paused);
  }
}

TEST_F(PageRequestsTest, SurfaceWindowsAreKeyedByTheirChosenPath) {
  struct Case {
    const Surface& surface;
    std::string path;
    std::string key;
    std::vector<std::string> loads;  // the window's loads, relative to the web application
  };
  const Case cases[] = {
      {Surface::shares, "/shares/abc", "/shares\x01/shares/abc", {"shares", "shares/abc"}},
      {Surface::shares, "/shares/abc", "/shares\x01/shares/abc", {"shares", "shares/abc"}},
      {Surface::shares, "/sharesX", "/shares\x01/shares", {"shares"}},
      {Surface::shares, "/todolist", "/shares\x01/shares", {"shares"}},
      {Surface::todolist,
       "/todolist/week",
       "/todolist\x01/todolist/week",
       {"todolist", "todolist/week"}},
      {Surface::todolist, "/todolist", "/todolist\x01/todolist", {"todolist"}},
  };
  const std::string base = h.service.webURL().absoluteString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    post(c.surface.path == "/shares"
             ? R"({"kind":"openSharesWindow","path":")" + c.path + R"("})"
             : R"({"kind":"openTodolistWindow","path":")" + c.path + R"("})");
    ASSERT_EQ(delegate().surfaceWindows().count(c.key), 1u);
    const auto& window = delegate().surfaceWindows().at(c.key);
    EXPECT_TRUE(window->window()->isVisible());
    std::vector<std::string> loads;
    for (const webkit::WKLoad& load : window->web()->loads()) {
      loads.push_back(load.request->url.absoluteString().substr(base.size()));
    }
    EXPECT_EQ(loads, c.loads);
  }
  EXPECT_EQ(delegate().surfaceWindows().size(), 4u);

  // The window's hooks: a page leaving the section goes to the main window, a session that ended
  // brings the sign-in screen there with the window's name.
  const auto& shares = delegate().surfaceWindows().at("/shares\x01/shares");
  shares->onLeaveSurface("/meetings/m-1?tab=notes");
  EXPECT_EQ(page().loads().back().request->url.absoluteString(), base + "meetings/m-1?tab=notes");
  shares->onSessionGone();
  EXPECT_FALSE(delegate().conditions().signedIn);
  EXPECT_EQ(signInMessage(), "Your session expired. Sign in again to open Quorvane Shares.");
}

TEST_F(PageRequestsTest, SessionGoneSignsOutWithoutAMessageAndReloadNeedsAWebView) {
  const std::size_t loads = page().loads().size();
  delegate().reloadWeb();
  ASSERT_EQ(page().loads().size(), loads + 1);
  EXPECT_EQ(page().loads().back().kind, webkit::WKLoad::Kind::reload);

  delegate().webSessionGone();
  EXPECT_FALSE(delegate().auth()->isSignedIn());
  EXPECT_FALSE(delegate().conditions().signedIn);
  EXPECT_EQ(delegate().captureState().upcoming.status, "signed-out");
  delegate().windowController()->showSignIn(std::nullopt);
  ASSERT_FALSE(delegate().windowController()->web());
  delegate().reloadWeb();  // nothing to reload, nothing happens
}

}  // namespace
}  // namespace quorvane
