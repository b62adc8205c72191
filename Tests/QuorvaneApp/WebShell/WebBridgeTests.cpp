/*
 * These tests check the script message handler that turns page posts into typed requests. A post
 * on the quorvane channel first passes frame checks: it must come from the main frame of the view
 * in trustedWebView, with a URL that the isTrustedOrigin rule accepts. Only then is it parsed into
 * a WebBridge::Request variant and passed to onRequest. Malformed bodies are either dropped
 * silently or logged, and bad fields fall back to defaults with capped lengths. The file also
 * covers the static helpers: the trust rule built from an AppConfig, the state JSON for
 * CaptureConditions, and the bootstrap script the page runs.
 */
#include "QuorvaneApp/WebShell/WebBridge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Bridge/Driver/RequestDescription.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

using test::describe;
using webkit::JSValue;
using webkit::WKFrameInfo;
using webkit::WKWebView;

// The path is taken from the QUORVANE_SOURCE_DIR root; a missing file leaves the stream failed, so
// the result is an empty string and the comparison fails rather than throwing.
std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/" + relative);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A malformed fixture stops the test with the offending text instead of comparing against an empty
// value.
JSValue parse(std::string_view json) {
  auto value = JSValue::fromJSON(json);
  if (!value) throw std::runtime_error("bad test JSON: " + std::string(json));
  return *value;
}

const char* kApp = "https://app.quorvane.test/meetings";

AppConfig config() {
  const URL web = *URL::fromString("https://app.quorvane.test");
  return AppConfig{web, web, *URL::fromString("http://127.0.0.1:54321"), "anon", "quorvane"};
}

// The bridge wired as the main window wires it, with a page that can post from any frame.
struct BridgeFixture {
  std::shared_ptr<WebBridge> bridge = std::make_shared<WebBridge>();
  std::shared_ptr<WKWebView> mainWebView = WKWebView::create({});
  // Requests are appended in arrival order, so tests index into this vector by post order.
  std::vector<WebBridge::Request> received;

  // The wiring repeats what the main window does: the handler is registered on the view's content
  // controller, the trust rule comes from the config, and this view is the one accepted.
  BridgeFixture() {
    mainWebView->configuration().userContentController->add(bridge,
                                                            std::string(WebBridge::channel));
    bridge->onRequest = [this](WebBridge::Request r) { received.push_back(std::move(r)); };
    bridge->isTrustedOrigin = WebBridge::trustRule(config());
    bridge->trustedWebView = mainWebView;
  }

  // By default a post comes from the main frame of the main web view at kApp, which passes every
  // check.
  void post(JSValue body, bool mainFrame = true, const char* url = kApp) {
    post(*mainWebView, std::move(body), mainFrame, url);
  }
  void post(WKWebView& view, JSValue body, bool mainFrame = true, const char* url = kApp) {
    // A null url gives a frame with no request URL at all.
    WKFrameInfo frame{mainFrame, url ? URL::fromString(url) : std::nullopt};
    view.postMessageFromPage(std::string(WebBridge::channel), std::move(body), frame);
  }
};

// The fixture file is a list of cases, each with a name, the body the page posts and the expected
// request description; a fresh fixture per case keeps exactly one request in received.
TEST(WebBridge, ParsesWhatThePageScriptPosts) {
  const JSValue fixture = parse(readSource("Tests/Bridge/Fixtures/page-calls.json"));
  for (const JSValue& c : *fixture.asArray()) {
    SCOPED_TRACE(*c.member("name")->asString());
    BridgeFixture f;
    f.post(*c.member("posted"));
    ASSERT_EQ(f.received.size(), 1u);
    EXPECT_EQ(describe(f.received[0]).toJSON(), c.member("request")->toJSON());
  }
}

TEST(WebBridge, EveryKindWithAValidBody) {
  // The order of these kinds must match the order of the Request variant's alternatives, because
  // each request's index() is checked against its position here.
  const char* kinds[] = {"startCapture",
                         "setMicrophoneCapture",
                         "setCapturePaused",
                         "setAudioStreaming",
                         "setDragExclusions",
                         "setArmed",
                         "setMacSettings",
                         "openSharesWindow",
                         "openTodolistWindow",
                         "handoffFailed",
                         "stopCapture",
                         "discardCapture",
                         "requestMacSettings",
                         "refreshMacPreferences",
                         "openNotificationSettings",
                         "openSystemAudioSettings",
                         "requestMicrophoneAccess",
                         "requestAudioInputs",
                         "openSettings",
                         "settingsOpened",
                         "signOut",
                         "ready",
                         "handoffReady"};
  BridgeFixture f;
  // A body holding only its kind is accepted for every kind, so every field has a default.
  for (const char* kind : kinds) f.post(JSValue::Object{{"kind", kind}});
  ASSERT_EQ(f.received.size(), std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    EXPECT_EQ(f.received[i].index(), i);
    EXPECT_EQ(WebBridge::kind(f.received[i]), kinds[i]);
  }
  // Position 9 is handoffFailed; with no reason posted, its reason defaults to "unknown".
  EXPECT_EQ(std::get<WebBridge::HandoffFailed>(f.received[9]).reason, "unknown");
}

// Six posts, each failing a different check, are all dropped and each logs the same line once;
// none reaches onRequest.
TEST(WebBridge, RefusesUntrustedFramesAndLogs) {
  BridgeFixture f;
  // The popup shares the main view's configuration and so its handler, and it must still be
  // refused because it is not the trustedWebView.
  const auto popup = WKWebView::create(f.mainWebView->configuration());  // shares the handler
  const JSValue ready = JSValue::Object{{"kind", "ready"}};
  Log::Capture log;

  f.post(ready, true, "https://evil.test/");
  f.post(ready, false, kApp);         // an iframe of the application's own origin
  f.post(ready, true, nullptr);       // no request URL
  f.post(*popup, ready, true, kApp);  // a popup web view, even of the application's origin
  // With trustedWebView empty, even the main view's own post is refused; it is restored before the
  // next case.
  f.bridge->trustedWebView.reset();   // the main window's web view is gone
  f.post(ready);
  f.bridge->trustedWebView = f.mainWebView;
  f.bridge->isTrustedOrigin = nullptr;  // no trust check installed yet
  f.post(ready);

  EXPECT_TRUE(f.received.empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>(
                             6, "[quorvane] bridge message refused from an untrusted frame"));
}

// Origins compare by scheme, host and port: the host ignores case, 443 counts as the default https
// port, the host must match exactly rather than as a prefix, and the backend matches only with its
// port 54321.
TEST(WebBridge, TrustRuleComparesOrigins) {
  const auto trusted = WebBridge::trustRule(config());
  const struct {
    const char* url;
    bool trusted;
  } cases[] = {
      {"https://app.quorvane.test/meetings/1", true},
      {"https://app.quorvane.test:443/x", true},
      {"HTTPS://APP.Quorvane.TEST/x", true},
      {"http://app.quorvane.test/x", false},
      {"https://app.quorvane.test:8443/x", false},
      {"https://app.quorvane.test.evil/x", false},
      {"http://127.0.0.1:54321/auth/v1/authorize", true},
      {"http://127.0.0.1/auth", false},
      {"about:blank", false},
      {"/meetings", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(trusted(URL::fromString(c.url)), c.trusted);
  }
  // An absent URL is never accepted.
  EXPECT_FALSE(trusted(std::nullopt));
}

// A body that is not an object, or whose kind is missing or not a string, is dropped without a log
// line; a string kind that matches no request is logged with its text.
TEST(WebBridge, DropsMalformedMessages) {
  BridgeFixture f;
  Log::Capture log;
  f.post(JSValue("ready"));
  f.post(JSValue::Array{JSValue("ready")});
  f.post(JSValue::Object{{"type", "ready"}});
  f.post(JSValue::Object{{"kind", 3}});
  EXPECT_TRUE(log.lines().empty());

  f.post(JSValue::Object{{"kind", "Ready"}});   // kinds are case-sensitive
  f.post(JSValue::Object{{"kind", "%s%n%@"}});  // plain text, never a format
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"[quorvane] ignoring unknown bridge message: Ready",
                                      "[quorvane] ignoring unknown bridge message: %s%n%@"}));

  // With no onRequest set, a valid message is dropped without a call, so received stays empty.
  f.bridge->onRequest = nullptr;
  f.post(JSValue::Object{{"kind", "ready"}});
  EXPECT_TRUE(f.received.empty());
}

// Each bad field takes its default instead of the whole message being dropped, and describe()
// renders the result in its own key spelling (meetingID, calendarID).
TEST(WebBridge, MalformedFieldsTakeTheirDefaults) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto rect = [](JSValue x, JSValue y, JSValue w, JSValue h) {
    return JSValue(JSValue::Object{{"x", x}, {"y", y}, {"w", w}, {"h", h}});
  };
  JSValue::Array hundred;
  // Builds 100 valid rectangles to show the cap of 64 at the end of the test.
  for (int i = 0; i < 100; ++i) hundred.push_back(rect(i, 0, 1, 1));

  const struct {
    const char* name;
    JSValue body;
    const char* expected;
  } cases[] = {
      {"paused as a number", JSValue::Object{{"kind", "setCapturePaused"}, {"paused", 1}},
       R"({"kind":"setCapturePaused","paused":false})"},
      {"paused as text", JSValue::Object{{"kind", "setCapturePaused"}, {"paused", "true"}},
       R"({"kind":"setCapturePaused","paused":false})"},
      {"rects not a list", JSValue::Object{{"kind", "setDragExclusions"}, {"rects", "x"}},
       R"({"kind":"setDragExclusions","rects":[]})"},
      {"one rect not an object",
       JSValue::Object{{"kind", "setDragExclusions"},
                       {"rects", JSValue::Array{rect(0, 0, 5, 5), JSValue(7)}}},
       R"({"kind":"setDragExclusions","rects":[]})"},
      {"bad rects skipped",
       JSValue::Object{
           {"kind", "setDragExclusions"},
           {"rects", JSValue::Array{rect(nan, 0, 5, 5), rect(0, inf, 5, 5), rect(0, 0, 0, 5),
                                    rect(0, 0, 5, -1), rect(0, 0, "5", 5), rect(true, 0, 5, 5),
                                    JSValue(JSValue::Object{{"x", 1}}), rect(1, 2, 3, 4)}}},
       R"({"kind":"setDragExclusions","rects":[[1,2,3,4]]})"},
      {"shares path is the todolist",
       JSValue::Object{{"kind", "openSharesWindow"}, {"path", "/todolist"}},
       R"({"kind":"openSharesWindow","path":"/shares"})"},
      {"shares path with a query",
       JSValue::Object{{"kind", "openSharesWindow"}, {"path", "/shares?x=1"}},
       R"({"kind":"openSharesWindow","path":"/shares"})"},
      {"shares path traversal",
       JSValue::Object{{"kind", "openSharesWindow"}, {"path", "/../shares/x"}},
       R"({"kind":"openSharesWindow","path":"/shares"})"},
      {"todolist path not a string",
       JSValue::Object{{"kind", "openTodolistWindow"}, {"path", JSValue::Array{}}},
       R"({"kind":"openTodolistWindow","path":"/todolist"})"},
      {"reason not a string", JSValue::Object{{"kind", "handoffFailed"}, {"reason", 4}},
       R"({"kind":"handoffFailed","reason":"unknown"})"},
      {"calendar without an event id",
       JSValue::Object{{"kind", "startCapture"},
                       {"meetingId", "m"},
                       {"calendar", JSValue::Object{{"calendarId", "c"}}}},
       R"({"kind":"startCapture","meetingID":"m"})"},
      {"calendar fields of the wrong type",
       JSValue::Object{{"kind", "startCapture"},
                       {"calendar", JSValue::Object{{"calendarId", "c"},
                                                    {"eventId", "e"},
                                                    {"title", 5},
                                                    {"browserCaptureRequired", "yes"},
                                                    {"startsAt", false}}},
                       {"capturePath", 3}},
       R"({"calendar":{"browserCaptureRequired":false,"calendarID":"c","eventID":"e","meetingURLKind":"unknown","seriesKey":"c:e","title":"Untitled event"},"kind":"startCapture"})"},
      {"settings patch of non-Booleans",
       JSValue::Object{
           {"kind", "setMacSettings"}, {"hudCollapsed", 0}, {"showNextMeetingInMenuBar", "false"}},
       R"({"kind":"setMacSettings"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeFixture f;
    f.post(c.body);
    ASSERT_EQ(f.received.size(), 1u);
    EXPECT_EQ(describe(f.received[0]).toJSON(), c.expected);
  }

  BridgeFixture f;
  f.post(JSValue::Object{{"kind", "setDragExclusions"}, {"rects", hundred}});
  EXPECT_EQ(std::get<WebBridge::SetDragExclusions>(f.received.at(0)).rects.size(), 64u);
}

// The microphone UID is cut at 256 characters and the shares path at 512, and a cut never splits a
// character: 256 characters of 3 bytes give 768 bytes, and the 8-byte "/shares/" plus 504 two-byte
// characters give 8 + 1008 bytes.
TEST(WebBridge, LongTextsAreCutOnCharacterBoundaries) {
  std::string uid;
  for (int i = 0; i < 300; ++i)
    uid += "u\xCC\x88";  // u + combining diaeresis: one character, 3 bytes
  std::string path = "/shares/";
  for (int i = 0; i < 600; ++i) path += "\xC3\xA9";  // é

  BridgeFixture f;
  f.post(JSValue::Object{{"kind", "startCapture"}, {"microphoneUid", uid}});
  f.post(JSValue::Object{{"kind", "openSharesWindow"}, {"path", path}});
  const auto cut = *std::get<WebBridge::StartCapture>(f.received.at(0)).context.microphoneUID;
  EXPECT_EQ(Text::graphemeCount(cut), 256u);
  EXPECT_EQ(cut, uid.substr(0, 256 * 3));
  const auto kept = std::get<WebBridge::OpenSharesWindow>(f.received.at(1)).path;
  EXPECT_EQ(Text::graphemeCount(kept), 512u);
  EXPECT_EQ(kept, path.substr(0, 8 + 504 * 2));
}

// stateJSON derives shape, glyph, badge and alsoTrue from the raw flags; uploadFailing becomes the
// badge and deviceJustChanged appears in alsoTrue as "deviceChanged".
TEST(WebBridge, StateJSON) {
  CaptureConditions signedOut;
  signedOut.signedIn = false;
  EXPECT_EQ(parse(*WebBridge::stateJSON(signedOut)),
            parse(R"({"shape":"signedOut","glyph":"ringDotted","looksLikeCapture":false,
                      "recording":false,"paused":false,"armed":false,"signedIn":false,
                      "uploadsPending":0,"badge":null,"alsoTrue":[]})"));

  CaptureConditions busy;
  busy.signedIn = true;
  busy.recording = true;
  busy.armed = true;
  busy.uploadsPending = 2;
  busy.uploadFailing = true;
  busy.deviceJustChanged = true;
  const std::string json = *WebBridge::stateJSON(busy);
  const std::size_t at = json.find("\"uploadsPending\":2");
  ASSERT_NE(at, std::string::npos) << json;
  // The literal `"uploadsPending":2` is 18 characters long, so at + 18 is the character right
  // after the 2; a parsed comparison alone would not tell 2 from 2.0.
  EXPECT_NE(json.at(at + 18), '.') << json;  // an integer, not 2.0
  EXPECT_EQ(parse(json), parse(R"({"shape":"recording","glyph":"filled","looksLikeCapture":true,
                      "recording":true,"paused":false,"armed":true,"signedIn":true,
                      "uploadsPending":2,"badge":"uploadFailing","alsoTrue":["deviceChanged"]})"));
}

// The script must equal the source file byte for byte and post through the handler registered
// under the channel name.
TEST(WebBridge, BootstrapScriptIsTheSourceFile) {
  EXPECT_EQ(WebBridge::bootstrapJS(),
            readSource("Sources/QuorvaneApp/WebShell/BridgeBootstrap.js"));
  EXPECT_NE(WebBridge::bootstrapJS().find("window.webkit.messageHandlers.quorvane.postMessage"),
            std::string::npos);
  EXPECT_EQ(WebBridge::channel, "quorvane");
}

}  // namespace
}  // namespace quorvane
