/*
 * These tests check how native code reaches the page: WebPageEvents issues scripts into the web
 * view held in its web field, and the tests read them back from that view's issuedScripts. Most
 * events are async calls with a fixed source and the values passed as named arguments, run in the
 * page world's main frame with a completion handler. The state and sidebar events are evaluated
 * inline, and the level is printed as a decimal. Without a web view nothing is issued, but a
 * requested settings tab is kept. That tab is re-sent on every flush until settingsDidOpen clears
 * it.
 */
#include "QuorvaneApp/WebShell/WebPageEvents.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "QuorvaneApp/WebShell/WebBridge.hpp"

namespace quorvane {
namespace {

using webkit::JSValue;
using webkit::WKIssuedScript;
using webkit::WKWebView;

// Each fixture gives its own events object a fresh web view, so scripts from one case never show
// up in another.
struct EventsFixture {
  WebPageEvents events;
  std::shared_ptr<WKWebView> web = WKWebView::create({});
  EventsFixture() { events.web = web; }

  const WKIssuedScript& only() const {
    // Throws unless exactly one script was issued, so a call that issues none or several fails the
    // case.
    if (web->issuedScripts().size() != 1) throw std::runtime_error("expected one script");
    return web->issuedScripts()[0];
  }
};

TEST(WebPageEvents, CallEventsPassValuesAsArguments) {
  // The text holds quotes, a backslash, a newline and a closing script tag; since it travels as an
  // argument, it arrives unchanged and the source never contains it.
  const std::string awkward = "it's \"quoted\"\\\nand </script>";
  const struct {
    const char* name;
    std::function<void(WebPageEvents&)> send;
    const char* source;
    JSValue::Object arguments;
  } cases[] = {
      {"audio",
       [](WebPageEvents& e) { e.publishAudioChunk("AAEC", 16000); },
       "window.dispatchEvent(new CustomEvent('quorvane:audio',{detail:{pcm:p,sampleRate:r}}))",
       {{"p", "AAEC"}, {"r", 16000}}},
      {"audio inputs",
       [](WebPageEvents& e) {
         // Each tuple becomes an object with id, label and isDefault, and the active UID is passed
         // as it stands.
         e.publishAudioInputs({{"uid-1", "Built-in", true}, {"uid-2", "USB", false}}, "uid-2");
       },
       "window.dispatchEvent(new "
       "CustomEvent('quorvane:audio-inputs',{detail:{devices:d,activeId:a}}))",
       {{"d",
         JSValue::Array{
             JSValue::Object{{"id", "uid-1"}, {"label", "Built-in"}, {"isDefault", true}},
             JSValue::Object{{"id", "uid-2"}, {"label", "USB"}, {"isDefault", false}}}},
        {"a", "uid-2"}}},
      {"no audio inputs",
       [](WebPageEvents& e) { e.publishAudioInputs({}, std::nullopt); },
       "window.dispatchEvent(new "
       "CustomEvent('quorvane:audio-inputs',{detail:{devices:d,activeId:a}}))",
       {{"d", JSValue::Array{}}, {"a", nullptr}}},
      {"microphone only",
       [](WebPageEvents& e) {
         e.publishMicrophoneOnlyCapture("m-1", MacCaptureFallback::systemAudioDenied);
       },
       "window.dispatchEvent(new "
       "CustomEvent('quorvane:capture-microphone-only',{detail:{meetingId:m,reason:r}}))",
       {{"m", "m-1"}, {"r", "system-audio-denied"}}},
      {"microphone only without meeting or reason",
       [](WebPageEvents& e) { e.publishMicrophoneOnlyCapture(std::nullopt, std::nullopt); },
       "window.dispatchEvent(new "
       "CustomEvent('quorvane:capture-microphone-only',{detail:{meetingId:m,reason:r}}))",
       {{"m", nullptr}, {"r", nullptr}}},
      {"microphone only paused",
       [](WebPageEvents& e) { e.publishMicrophoneOnlyPause(true); },
       "window.dispatchEvent(new "
       "CustomEvent('quorvane:set-microphone-only-paused',{detail:{paused:p}}))",
       {{"p", true}}},
      {"stop microphone only",
       [](WebPageEvents& e) { e.publishStopMicrophoneOnlyCapture(); },
       "window.dispatchEvent(new CustomEvent(n))",
       {{"n", "quorvane:stop-microphone-only"}}},
      {"discard microphone only",
       [](WebPageEvents& e) { e.publishDiscardMicrophoneOnlyCapture(); },
       "window.dispatchEvent(new CustomEvent(n))",
       {{"n", "quorvane:discard-microphone-only"}}},
      {"capture error",
       [&awkward](WebPageEvents& e) { e.publishCaptureStartFailure(awkward); },
       "window.dispatchEvent(new CustomEvent('quorvane:capture-error',{detail:{message:m}}))",
       {{"m", awkward}}},
      {"upload error",
       [&awkward](WebPageEvents& e) { e.publishCaptureUploadFailure(awkward); },
       "window.dispatchEvent(new "
       "CustomEvent('quorvane:capture-upload-error',{detail:{message:m}}))",
       {{"m", awkward}}},
      {"microphone permission",
       [](WebPageEvents& e) { e.publishMicrophonePermission(MacPermissionStatus::notDetermined); },
       "window.dispatchEvent(new "
       "CustomEvent('quorvane:microphone-permission',{detail:{status:s}}))",
       {{"s", "notDetermined"}}},
      {"mac settings",
       [](WebPageEvents& e) { e.publishMacSettings(true, false, true, "granted"); },
       "window.dispatchEvent(new CustomEvent('quorvane:mac-settings',{detail:s}))",
       {{"s", JSValue::Object{{"local", JSValue::Object{{"showNextMeetingInMenuBar", true},
                                                        {"hudCollapsed", false},
                                                        {"showRecentSharesInMenuBar", true}}},
                              {"permissions", JSValue::Object{{"notifications", "granted"}}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventsFixture f;
    c.send(f.events);
    const WKIssuedScript& script = f.only();
    EXPECT_EQ(script.kind, WKIssuedScript::Kind::callAsync);
    EXPECT_EQ(script.source, c.source);
    EXPECT_EQ(script.arguments, c.arguments);
    EXPECT_EQ(script.world, webkit::WKContentWorld::page);
    EXPECT_TRUE(script.mainFrame);
    EXPECT_TRUE(script.hasCompletionHandler);
  }
}

// State and sidebar toggles are plain evaluations with no completion handler; the state JSON is
// spliced into the source as stateJSON returns it.
TEST(WebPageEvents, InlineEvents) {
  EventsFixture f;
  CaptureConditions conditions;
  conditions.signedIn = true;
  f.events.publish(conditions);
  f.events.publishToggleSidebar();
  const auto& scripts = f.web->issuedScripts();
  ASSERT_EQ(scripts.size(), 2u);
  const std::string prefix = "window.dispatchEvent(new CustomEvent('quorvane:state',{detail:";
  EXPECT_EQ(scripts[0].source, prefix + *WebBridge::stateJSON(conditions) + "}))");
  EXPECT_EQ(scripts[0].kind, WKIssuedScript::Kind::evaluate);
  EXPECT_FALSE(scripts[0].hasCompletionHandler);
  EXPECT_EQ(scripts[1].source, "window.dispatchEvent(new CustomEvent('quorvane:toggle-sidebar'))");
}

// Integral values keep a ".0", small values use exponent form, 0.1f prints as "0.1" rather than
// its full binary expansion, and NaN and both infinities become 0.0, so the source is always valid
// script.
TEST(WebPageEvents, LevelIsTheShortestRoundTripDecimalFloatAndAlwaysValid) {
  const struct {
    float level;
    const char* text;
  } cases[] = {{0.25f, "0.25"},
               {0.0f, "0.0"},
               {1.0f, "1.0"},
               {1e-05f, "1e-05"},
               {0.1f, "0.1"},
               {std::numeric_limits<float>::quiet_NaN(), "0.0"},
               {std::numeric_limits<float>::infinity(), "0.0"},
               {-std::numeric_limits<float>::infinity(), "0.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EventsFixture f;
    f.events.publishLevel(c.level);
    EXPECT_EQ(f.only().source,
              std::string("window.dispatchEvent(new CustomEvent('quorvane:level',{detail:{level:") +
                  c.text + "}}))");
  }
}

// With no web view every publish is a no-op, but requestSettingsTab still records the tab and a
// flush keeps it.
TEST(WebPageEvents, NothingWithoutAWebView) {
  WebPageEvents events;
  events.publish(CaptureConditions{});
  events.publishLevel(0.5f);
  events.publishCaptureStartFailure("x");
  events.requestSettingsTab("mac-general");
  events.flushPendingWebSettings();
  EXPECT_EQ(events.pendingSettingsTab, "mac-general");
}

// Three scripts result: the flush before a web view sends nothing, the first ready and the reload
// each resend mac-general, and the new request replaces the pending tab. requestSettingsTab alone
// sends nothing, since the count would be 4 if it did, and after settingsDidOpen the last flush
// sends nothing.
TEST(WebPageEvents, PendingSettingsTabIsResentUntilConfirmed) {
  WebPageEvents events;
  events.requestSettingsTab("mac-general");  // while the sign-in screen shows
  events.flushPendingWebSettings();

  const auto web = WKWebView::create({});
  events.web = web;
  events.flushPendingWebSettings();  // the page's first "ready"
  events.flushPendingWebSettings();  // a reload
  events.requestSettingsTab("mac-advanced");
  events.flushPendingWebSettings();
  events.settingsDidOpen();
  events.flushPendingWebSettings();

  const auto& scripts = web->issuedScripts();
  ASSERT_EQ(scripts.size(), 3u);
  const std::vector<std::string> tabs = {"mac-general", "mac-general", "mac-advanced"};
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].source,
              "window.__quorvanePendingSettingsTab=t;window.dispatchEvent(new "
              "CustomEvent('quorvane:open-settings',{detail:{tab:t}}))");
    EXPECT_EQ(scripts[i].arguments, (JSValue::Object{{"t", tabs[i]}}));
  }
  EXPECT_FALSE(events.pendingSettingsTab);
}

}  // namespace
}  // namespace quorvane
