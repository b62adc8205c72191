/*
 * Turns messages the page posts into typed requests, and builds the state JSON the page receives.
 * userContentController first checks the sender with isTrusted (main frame, the bridge's current
 * web view, an origin the installed rule accepts). It then finds the body's "kind" in kKinds and
 * runs that entry's parser, handing the result to a copy of onRequest. The parsers share the
 * lenient readers below: a missing or wrong-typed value takes a default instead of failing, so a
 * matched kind yields a request whenever onRequest is set. kKinds is positional: kind() maps a
 * Request back to its wire name by the variant index.
 */
#include "QuorvaneApp/WebShell/WebBridge.hpp"

#include <array>
#include <cmath>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneCaptureCore/MenuBarState.hpp"

// bootstrapJS copies this into a function-local static on first use and returns that same string
// afterwards.
extern const char* const
    quorvaneBridgeBootstrapScript;  // embedded by the build from BridgeBootstrap.js

namespace quorvane {
namespace {

using webkit::JSValue;

// A longer microphone UID is cut to this many characters by Text::prefix, not refused.
constexpr std::size_t kMaxMicrophoneUIDCharacters = 256;
// Paths are cut to this many characters before the prefix test, so the test sees the shortened
// path.
constexpr std::size_t kMaxSurfacePathCharacters = 512;
// Only this many leading entries are parsed; later entries are ignored, not rejected.
constexpr std::size_t kMaxDragExclusions = 64;

// Booleans are strict: 1, "true" and a missing key are no Boolean.
std::optional<bool> optionalFlag(const JSValue& body, std::string_view key) {
  // member gives null for an absent key and asBool gives null for a non-Boolean, so both cases
  // become nullopt.
  const JSValue* value = body.member(key);
  const bool* b = value ? value->asBool() : nullptr;
  if (!b) return std::nullopt;
  return *b;
}

// Used for request payloads: a missing or non-Boolean value reads as false, so {"paused": "true"}
// asks to resume.
bool flag(const JSValue& body, std::string_view key) {
  return optionalFlag(body, key).value_or(false);
}

// The pointer refers into body and is valid only while the message body lives; it is null when the
// key is missing or is not a string.
const std::string* string(const JSValue& body, std::string_view key) {
  const JSValue* value = body.member(key);
  return value ? value->asString() : nullptr;
}

std::optional<std::string> optionalString(const JSValue& body, std::string_view key) {
  const std::string* s = string(body, key);
  if (!s) return std::nullopt;
  return *s;
}

// Worked example with prefix "/shares": "/shares" and "/shares/abc" are kept, while "/sharesx",
// "/other" and a missing path all become "/shares".
std::string surfacePath(const JSValue& body, std::string_view prefix) {
  const std::string* raw = string(body, "path");
  // A missing or non-string path opens the surface at its root.
  if (!raw) return std::string(prefix);
  // Cut on character boundaries, never inside a UTF-8 sequence.
  const std::string path = Text::prefix(*raw, kMaxSurfacePathCharacters);
  if (path == prefix) return path;
  // The '/' test after the prefix keeps "/shares/abc" but rejects "/sharesx", which merely begins
  // with the prefix text.
  if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
      path[prefix.size()] == '/') {
    return path;
  }
  return std::string(prefix);
}

// All four keys must be finite numbers; a NaN, an infinity or a string drops just this rectangle,
// not the list.
std::optional<cg::CGRect> dragRect(const JSValue& entry) {
  double values[4];
  const char* keys[4] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i) {
    const JSValue* value = entry.member(keys[i]);
    const double* number = value ? value->asNumber() : nullptr;
    if (!number || !std::isfinite(*number)) return std::nullopt;
    values[i] = *number;
  }
  // Zero or negative width or height drops the rectangle too, but x and y may be negative:
  // {x:-5,y:0,w:10,h:20} is kept.
  if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return cg::CGRect(values[0], values[1], values[2], values[3]);
}

std::vector<cg::CGRect> dragExclusions(const JSValue& body) {
  const JSValue* rects = body.member("rects");
  const JSValue::Array* list = rects ? rects->asArray() : nullptr;
  if (!list) return {};
  for (const JSValue& entry : *list) {
    if (!entry.asObject()) return {};  // one entry that is not an object empties the whole list
  }
  std::vector<cg::CGRect> kept;
  // The cap applies after the type check: a list of 100 objects keeps the valid rectangles among
  // the first 64, in page order.
  const std::size_t considered = std::min(list->size(), kMaxDragExclusions);
  for (std::size_t i = 0; i < considered; ++i) {
    if (auto rect = dragRect((*list)[i])) kept.push_back(*rect);
  }
  return kept;
}

using Parser = WebBridge::Request (*)(const JSValue& body);

// A wire name paired with the parser that builds its Request; userContentController searches the
// table linearly by name.
struct Kind {
  std::string_view name;
  Parser parse;
};

template <class R>
WebBridge::Request withoutPayload(const JSValue&) {
  return R{};
}

// In the order kinds are matched; the index of each entry is its Request alternative.
constexpr std::array<Kind, 23> kKinds = {{
    {"startCapture",
     [](const JSValue& b) -> WebBridge::Request {
       // The whole body goes to the parser, because meetingId, calendar, capturePath and
       // microphoneUid sit at its top level.
       return WebBridge::StartCapture{WebBridge::CaptureStartContext::parse(b)};
     }},
    {"setMicrophoneCapture",
     [](const JSValue& b) -> WebBridge::Request {
       return WebBridge::SetMicrophoneCapture{flag(b, "recording")};
     }},
    {"setCapturePaused",
     [](const JSValue& b) -> WebBridge::Request {
       return WebBridge::SetCapturePaused{flag(b, "paused")};
     }},
    {"setAudioStreaming",
     [](const JSValue& b) -> WebBridge::Request {
       return WebBridge::SetAudioStreaming{flag(b, "enabled")};
     }},
    {"setDragExclusions",
     [](const JSValue& b) -> WebBridge::Request {
       return WebBridge::SetDragExclusions{dragExclusions(b)};
     }},
    {"setArmed",
     [](const JSValue& b) -> WebBridge::Request { return WebBridge::SetArmed{flag(b, "armed")}; }},
    {"setMacSettings",
     [](const JSValue& b) -> WebBridge::Request {
       return WebBridge::SetMacSettings{WebBridge::MacLocalSettingsPatch::parse(b)};
     }},
    {"openSharesWindow",
     [](const JSValue& b) -> WebBridge::Request {
       return WebBridge::OpenSharesWindow{WebBridge::sharesPath(b)};
     }},
    {"openTodolistWindow",
     [](const JSValue& b) -> WebBridge::Request {
       return WebBridge::OpenTodolistWindow{WebBridge::todolistPath(b)};
     }},
    {"handoffFailed",
     [](const JSValue& b) -> WebBridge::Request {
       // A missing or non-string reason becomes "unknown".
       return WebBridge::HandoffFailed{optionalString(b, "reason").value_or("unknown")};
     }},
    {"stopCapture", withoutPayload<WebBridge::StopCapture>},
    {"discardCapture", withoutPayload<WebBridge::DiscardCapture>},
    {"requestMacSettings", withoutPayload<WebBridge::RequestMacSettings>},
    {"refreshMacPreferences", withoutPayload<WebBridge::RefreshMacPreferences>},
    {"openNotificationSettings", withoutPayload<WebBridge::OpenNotificationSettings>},
    {"openSystemAudioSettings", withoutPayload<WebBridge::OpenSystemAudioSettings>},
    {"requestMicrophoneAccess", withoutPayload<WebBridge::RequestMicrophoneAccess>},
    {"requestAudioInputs", withoutPayload<WebBridge::RequestAudioInputs>},
    {"openSettings", withoutPayload<WebBridge::OpenSettings>},
    {"settingsOpened", withoutPayload<WebBridge::SettingsOpened>},
    {"signOut", withoutPayload<WebBridge::SignOut>},
    {"ready", withoutPayload<WebBridge::Ready>},
    {"handoffReady", withoutPayload<WebBridge::HandoffReady>},
}};

// Checks the count only: if an entry moves without its variant alternative, this still compiles,
// but kind() then returns the wrong entry's name.
static_assert(kKinds.size() == std::variant_size_v<WebBridge::Request>);

}  // namespace

// The braced values follow the struct's field order: next meeting, HUD collapsed, recent shares.
WebBridge::MacLocalSettingsPatch WebBridge::MacLocalSettingsPatch::parse(const JSValue& body) {
  return {optionalFlag(body, "showNextMeetingInMenuBar"), optionalFlag(body, "hudCollapsed"),
          optionalFlag(body, "showRecentSharesInMenuBar")};
}

WebBridge::CaptureStartContext WebBridge::CaptureStartContext::parse(const JSValue& body) {
  CaptureStartContext context;
  // A calendar that is not an object, or that lacks a string calendarId or eventId, leaves
  // calendar absent rather than half-filled.
  if (const JSValue* calendar = body.member("calendar"); calendar && calendar->asObject()) {
    const std::string* calendarID = string(*calendar, "calendarId");
    const std::string* eventID = string(*calendar, "eventId");
    if (calendarID && eventID) {
      Calendar c;
      c.calendarID = *calendarID;
      c.eventID = *eventID;
      // Example: calendarId "c1" and eventId "e9" with no seriesKey give the series key "c1:e9".
      c.seriesKey = optionalString(*calendar, "seriesKey").value_or(*calendarID + ":" + *eventID);
      c.title = optionalString(*calendar, "title").value_or("Untitled event");
      c.startsAt = optionalString(*calendar, "startsAt");
      c.endsAt = optionalString(*calendar, "endsAt");
      c.meetingURLKind = optionalString(*calendar, "meetingUrlKind").value_or("unknown");
      c.browserCaptureRequired = flag(*calendar, "browserCaptureRequired");
      c.htmlLink = optionalString(*calendar, "htmlLink");
      c.agendaText = optionalString(*calendar, "agendaText");
      context.calendar = std::move(c);
    }
  }
  context.meetingID = optionalString(body, "meetingId");
  context.capturePath = optionalString(body, "capturePath");
  if (const std::string* uid = string(body, "microphoneUid")) {
    // A longer UID is cut, not refused: it keeps its first 256 characters.
    context.microphoneUID = Text::prefix(*uid, kMaxMicrophoneUIDCharacters);
  }
  return context;
}

// Indexes kKinds by the variant's active alternative, so the table's order is the mapping from
// request to wire name.
std::string_view WebBridge::kind(const Request& request) { return kKinds[request.index()].name; }

const std::string& WebBridge::bootstrapJS() {
  static const std::string script = quorvaneBridgeBootstrapScript;
  return script;
}

std::optional<std::string> WebBridge::stateJSON(const CaptureConditions& conditions) {
  // The derived fields (shape, glyph, badge, alsoTrue) come from MenuBarPresentation; the raw
  // condition flags are sent alongside them.
  const MenuBarPresentation presentation = MenuBarPresentation::resolve(conditions);
  JSValue::Array alsoTrue;
  for (CaptureBadge badge : presentation.alsoTrue)
    alsoTrue.emplace_back(std::string(caseName(badge)));
  // uploadsPending is cast because JSValue numbers are doubles; a missing badge is written as an
  // empty JSValue, so the key is still present.
  JSValue::Object state{
      {"shape", std::string(caseName(presentation.shape))},
      {"glyph", std::string(rawValue(presentation.glyph()))},
      {"looksLikeCapture", looksLikeCapture(presentation.shape)},
      {"recording", conditions.recording},
      {"paused", conditions.paused},
      {"armed", conditions.armed},
      {"signedIn", conditions.signedIn},
      {"uploadsPending", static_cast<double>(conditions.uploadsPending)},
      {"badge",
       presentation.badge ? JSValue(std::string(caseName(*presentation.badge))) : JSValue()},
      {"alsoTrue", std::move(alsoTrue)},
  };
  return JSValue(std::move(state)).toJSON();
}

std::function<bool(const std::optional<URL>&)> WebBridge::trustRule(AppConfig config) {
  // config is moved into the closure; an absent URL returns false before isInternal runs.
  return [config = std::move(config)](const std::optional<URL>& url) {
    return url && config.isInternal(*url);
  };
}

std::string WebBridge::sharesPath(const JSValue& body) { return surfacePath(body, "/shares"); }

std::string WebBridge::todolistPath(const JSValue& body) { return surfacePath(body, "/todolist"); }

// A subframe or a missing isTrustedOrigin refuses before the weak pointer is locked. An expired
// trustedWebView refuses every message, because the locked pointer is null.
bool WebBridge::isTrusted(const webkit::WKScriptMessage& message) const {
  if (!message.frameInfo.isMainFrame || !isTrustedOrigin) return false;
  const auto mainWebView = trustedWebView.lock();
  if (!mainWebView || mainWebView != message.webView.lock()) return false;
  return isTrustedOrigin(message.frameInfo.requestURL);
}

void WebBridge::userContentController(webkit::WKUserContentController&,
                                      const webkit::WKScriptMessage& message) {
  if (!isTrusted(message)) {
    Log::write("bridge message refused from an untrusted frame");
    return;
  }
  // A body that is not an object, or has no string "kind", is dropped silently, while an unknown
  // kind is logged.
  if (!message.body.asObject()) return;
  const std::string* kindName = string(message.body, "kind");
  if (!kindName) return;
  // This is a linear search in table order; the 23 names are distinct, so the first match is the
  // only one.
  const auto match = std::find_if(kKinds.begin(), kKinds.end(),
                                  [kindName](const Kind& k) { return k.name == *kindName; });
  if (match == kKinds.end()) {
    Log::write("ignoring unknown bridge message: " + *kindName);
    return;
  }
  // Returns before parsing, so with no handler the body is never parsed.
  if (!onRequest) return;
  // Copy the callback: the coordinator may replace it while handling this request.
  const auto callback = onRequest;
  callback(match->parse(message.body));
}

}  // namespace quorvane
