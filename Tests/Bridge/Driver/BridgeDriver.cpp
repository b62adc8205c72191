// The native half of the browser test of the script bridge. It reads one JSON document on standard
// input and writes one on standard output:
//   in:  {"webURL", "supabaseURL",
//         "messages": [{"webView": "main" | "popup", "isMainFrame", "url" (or null), "body"}],
//         "events": [{"method", "args": [...]}]}
//   out: {"messages": [{"requests": [described requests], "log": [lines]}],
//         "events": [{"scripts": [{"kind": "evaluate" | "callAsync", "source", "arguments",
//                                   "pageWorld", "mainFrame"}]}]}
// Each recorded message is replayed into a WebBridge wired as the main window wires it (the trust
// rule over the configuration, the main web view trusted, a popup web view sharing its handler);
// each event names a WebPageEvents method whose issued scripts the browser then runs in the page.
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "Bridge/Driver/RequestDescription.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/WebKit/JSValue.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneApp/WebShell/WebBridge.hpp"
#include "QuorvaneApp/WebShell/WebPageEvents.hpp"

namespace quorvane {
namespace {

using webkit::JSValue;
using webkit::WKWebView;

// Every malformed input ends here: the exception reaches main, which prints it and exits with
// status 1, so the browser test sees a failure rather than a partial document.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// A required key; its absence is a fault of the input, not a null value.
const JSValue& member(const JSValue& object, std::string_view key) {
  const JSValue* value = object.member(key);
  if (!value) fail("missing key " + std::string(key));
  return *value;
}

// Anything but a string fails the run, so a number or null where text is expected is never
// converted.
const std::string& text(const JSValue& value) {
  if (!value.asString()) fail("expected a string, got " + value.toJSON());
  return *value.asString();
}

// JSON null becomes no value; anything else must still be a string, so a number here fails.
std::optional<std::string> optionalText(const JSValue& value) {
  if (value.isNull()) return std::nullopt;
  return text(value);
}

bool flag(const JSValue& value) {
  if (!value.asBool()) fail("expected a Boolean, got " + value.toJSON());
  return *value.asBool();
}

double number(const JSValue& value) {
  if (!value.asNumber()) fail("expected a number, got " + value.toJSON());
  return *value.asNumber();
}

const JSValue::Array& list(const JSValue& value) {
  if (!value.asArray()) fail("expected a list, got " + value.toJSON());
  return *value.asArray();
}

// A string that does not parse as a URL is refused rather than passed on as empty.
URL url(const JSValue& value) {
  const auto parsed = URL::fromString(text(value));
  if (!parsed) fail("not a URL: " + text(value));
  return *parsed;
}

// The conditions named in the object; absent ones keep their defaults.
CaptureConditions conditions(const JSValue& object) {
  // Pairs each JSON key with the Boolean member it sets, so one loop reads all six flags; a key
  // that is present with a non-Boolean value fails rather than being skipped.
  const std::pair<const char*, bool CaptureConditions::*> flags[] = {
      {"signedIn", &CaptureConditions::signedIn},
      {"recording", &CaptureConditions::recording},
      {"paused", &CaptureConditions::paused},
      {"armed", &CaptureConditions::armed},
      {"uploadFailing", &CaptureConditions::uploadFailing},
      {"deviceJustChanged", &CaptureConditions::deviceJustChanged}};
  CaptureConditions c;
  for (const auto& [key, field] : flags) {
    if (const JSValue* value = object.member(key)) c.*field = flag(*value);
  }
  // The count arrives as a JSON number and is truncated toward zero, so 2.9 becomes 2.
  if (const JSValue* pending = object.member("uploadsPending"))
    c.uploadsPending = static_cast<std::int64_t>(number(*pending));
  return c;
}

std::vector<AudioInputDevice> devices(const JSValue& value) {
  std::vector<AudioInputDevice> out;
  for (const JSValue& d : list(value)) {
    // Each device object must carry uid, name and isDefault, or the whole run fails.
    out.push_back({text(member(d, "uid")), text(member(d, "name")), flag(member(d, "isDefault"))});
  }
  return out;
}

// Null means no fallback; a string must be a raw value the fallback type knows, or the run fails.
std::optional<MacCaptureFallback> fallback(const JSValue& value) {
  const auto raw = optionalText(value);
  if (!raw) return std::nullopt;
  const auto parsed = macCaptureFallbackFromRaw(*raw);
  if (!parsed) fail("unknown fallback " + *raw);
  return parsed;
}

MacPermissionStatus permission(const JSValue& value) {
  const auto parsed = macPermissionStatusFromRaw(text(value));
  if (!parsed) fail("unknown permission status " + text(value));
  return *parsed;
}

using EventCall = std::function<void(WebPageEvents&, const JSValue::Array&)>;

// Every sender of a page event, by method name, with its arguments in order.
const std::map<std::string, EventCall, std::less<>>& eventCalls() {
  // Built once on first use and shared by every event; each entry unpacks the event's argument
  // list by position, so the JSON arguments must follow the method's parameter order.
  static const std::map<std::string, EventCall, std::less<>> calls{
      {"publish",
       [](WebPageEvents& e, const JSValue::Array& a) { e.publish(conditions(a.at(0))); }},
      {"publishLevel",
       [](WebPageEvents& e, const JSValue::Array& a) {
         // JSON numbers are doubles; the level is narrowed to float.
         e.publishLevel(static_cast<float>(number(a.at(0))));
       }},
      {"publishAudioChunk",
       [](WebPageEvents& e, const JSValue::Array& a) {
         // The first argument is the chunk's text; the second is read as a number and truncated to
         // int.
         e.publishAudioChunk(text(a.at(0)), static_cast<int>(number(a.at(1))));
       }},
      {"publishAudioInputs",
       [](WebPageEvents& e, const JSValue::Array& a) {
         e.publishAudioInputs(devices(a.at(0)), optionalText(a.at(1)));
       }},
      {"publishMicrophoneOnlyCapture",
       [](WebPageEvents& e, const JSValue::Array& a) {
         e.publishMicrophoneOnlyCapture(optionalText(a.at(0)), fallback(a.at(1)));
       }},
      {"publishMicrophoneOnlyPause",
       [](WebPageEvents& e, const JSValue::Array& a) {
         e.publishMicrophoneOnlyPause(flag(a.at(0)));
       }},
      {"publishStopMicrophoneOnlyCapture",
       [](WebPageEvents& e, const JSValue::Array&) { e.publishStopMicrophoneOnlyCapture(); }},
      {"publishDiscardMicrophoneOnlyCapture",
       [](WebPageEvents& e, const JSValue::Array&) { e.publishDiscardMicrophoneOnlyCapture(); }},
      {"publishCaptureStartFailure",
       [](WebPageEvents& e, const JSValue::Array& a) {
         e.publishCaptureStartFailure(text(a.at(0)));
       }},
      {"publishCaptureUploadFailure",
       [](WebPageEvents& e, const JSValue::Array& a) {
         e.publishCaptureUploadFailure(text(a.at(0)));
       }},
      {"publishMicrophonePermission",
       [](WebPageEvents& e, const JSValue::Array& a) {
         e.publishMicrophonePermission(permission(a.at(0)));
       }},
      {"publishMacSettings",
       [](WebPageEvents& e, const JSValue::Array& a) {
         // Three Booleans and then a string, all by position.
         e.publishMacSettings(flag(a.at(0)), flag(a.at(1)), flag(a.at(2)), text(a.at(3)));
       }},
      {"flushPendingWebSettings",
       [](WebPageEvents& e, const JSValue::Array& a) {
         // This one entry makes two calls: it requests the settings tab named by its single
         // argument, then flushes, and the scripts both calls issue are reported together.
         e.requestSettingsTab(text(a.at(0)));
         e.flushPendingWebSettings();
       }},
      {"publishToggleSidebar",
       [](WebPageEvents& e, const JSValue::Array&) { e.publishToggleSidebar(); }},
  };
  return calls;
}

// Turns an issued script into the JSON the browser replays: the kind tells whether to evaluate the
// source or call it with arguments, and pageWorld is true only for the page's content world.
JSValue describe(const webkit::WKIssuedScript& script) {
  const bool isCall = script.kind == webkit::WKIssuedScript::Kind::callAsync;
  return JSValue::Object{{"kind", isCall ? "callAsync" : "evaluate"},
                         {"source", script.source},
                         {"arguments", script.arguments},
                         {"pageWorld", script.world == webkit::WKContentWorld::page},
                         {"mainFrame", script.mainFrame}};
}

// Replays each recorded message and reports, per message, the requests the bridge raised and the
// log lines written while it was handled.
JSValue replayMessages(const JSValue& input) {
  const URL webURL = url(member(input, "webURL"));
  const auto bridge = std::make_shared<WebBridge>();
  const auto mainView = WKWebView::create({});
  const auto popup = WKWebView::create(mainView->configuration());  // shares the handler
  // Registered once on the configuration the popup was made from; the popup reaches the handler
  // through that shared configuration.
  mainView->configuration().userContentController->add(bridge, std::string(WebBridge::channel));
  // Only the web and service URLs come from the input; the other configuration values are fixed.
  bridge->isTrustedOrigin = WebBridge::trustRule(
      AppConfig{webURL, webURL, url(member(input, "supabaseURL")), "anon", "quorvane"});
  // The popup is not the trusted view, so messages from it show how the bridge treats a second
  // view on the same handler.
  bridge->trustedWebView = mainView;
  JSValue::Array requests;
  // Requests are described as they arrive, into a list that is cleared before each message so each
  // result holds only that message's requests.
  bridge->onRequest = [&requests](WebBridge::Request r) { requests.push_back(test::describe(r)); };

  JSValue::Array results;
  for (const JSValue& message : list(member(input, "messages"))) {
    const std::string& view = text(member(message, "webView"));
    // Only the two named views exist; any other name fails the run.
    if (view != "main" && view != "popup") fail("unknown web view " + view);
    const auto frameURL = optionalText(member(message, "url"));
    // A frame URL that is present but does not parse becomes an absent URL instead of failing the
    // run.
    const webkit::WKFrameInfo frame{flag(member(message, "isMainFrame")),
                                    frameURL ? URL::fromString(*frameURL) : std::nullopt};
    requests.clear();
    // Made per message, just before the post and read just after it, so the lines gathered belong
    // to that message.
    Log::Capture log;
    (view == "main" ? mainView : popup)
        ->postMessageFromPage(std::string(WebBridge::channel), member(message, "body"), frame);
    JSValue::Array lines;
    for (std::string& line : log.lines()) lines.emplace_back(std::move(line));
    results.emplace_back(JSValue::Object{{"requests", requests}, {"log", std::move(lines)}});
  }
  return results;
}

// One WebPageEvents serves every event in order, so any state it keeps carries from one event to
// the next; only the list of issued scripts is cleared between them.
JSValue issueEvents(const JSValue& input) {
  WebPageEvents events;
  events.web = WKWebView::create({});
  JSValue::Array results;
  for (const JSValue& event : list(member(input, "events"))) {
    const std::string& method = text(member(event, "method"));
    const auto call = eventCalls().find(method);
    // An unknown method name fails the run rather than being skipped.
    if (call == eventCalls().end()) fail("unknown page event method " + method);
    events.web->clearIssuedScripts();
    call->second(events, list(member(event, "args")));
    JSValue::Array scripts;
    for (const auto& script : events.web->issuedScripts()) scripts.push_back(describe(script));
    results.emplace_back(JSValue::Object{{"scripts", std::move(scripts)}});
  }
  return results;
}

}  // namespace
}  // namespace quorvane

// Reads all of standard input, runs both halves on the same document and writes one line of JSON;
// any failure goes to standard error with exit status 1.
int main() {
  using quorvane::webkit::JSValue;
  // Reads until end of input, so the caller must close standard input before the driver can
  // answer.
  const std::string raw{std::istreambuf_iterator<char>(std::cin), {}};
  try {
    const auto input = JSValue::fromJSON(raw);
    if (!input) quorvane::fail("standard input is not JSON");
    // Within the braces the messages are replayed before the events are issued; both read the same
    // document, so it must carry every key either half requires.
    const JSValue output = JSValue::Object{{"messages", quorvane::replayMessages(*input)},
                                           {"events", quorvane::issueEvents(*input)}};
    std::cout << output.toJSON() << '\n';
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "bridge driver: " << e.what() << '\n';
    return 1;
  }
}
