/*
 * Builds the script for each page event and sends it through one of two paths, both gated by
 * canSend. canSend requires a web view and, when acceptsPage is set, an accepted current address.
 * evaluate puts text straight into the source and is used only for the state JSON, the level
 * number and fixed events. call passes values as named arguments of callAsyncJavaScript in the
 * page world. canSend also tracks refusedDocument_, so a withheld document is logged once until
 * some page is accepted again.
 */
#include "QuorvaneApp/WebShell/WebPageEvents.hpp"

#include <charconv>
#include <cmath>

#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/WebShell/WebBridge.hpp"

namespace quorvane {
namespace {

using webkit::JSValue;

// An absent text becomes an empty JSValue, so the key still reaches the page instead of being left
// out.
JSValue optionalText(const std::optional<std::string>& text) {
  return text ? JSValue(*text) : JSValue();
}

// The shortest decimal that reads back as the same 32-bit value, written as a float even when it
// is whole ("0.0", not "0").
std::string levelText(float level) {
  // to_chars would print "nan" or "inf", which are not JavaScript numbers and would break the
  // spliced script.
  if (!std::isfinite(level)) level = 0;
  char buffer[32];
  // With no format argument, to_chars gives the shortest round-trip form, e.g. 0.1f gives "0.1"
  // and 1e-7f gives "1e-07".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, level);
  std::string text(buffer, result.ptr);
  // Example: 1.0f prints "1" and becomes "1.0"; "0.5" and "1e-07" already have a point or exponent
  // and stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// These whole event names go to the page as argument n, so the script bodies that use them stay
// fixed.
constexpr const char* kStopMicrophoneOnly = "quorvane:stop-microphone-only";
constexpr const char* kDiscardMicrophoneOnly = "quorvane:discard-microphone-only";

}  // namespace

// A success clears refusedDocument_, so a page refused after an accepted one logs again even if it
// is the same address.
bool WebPageEvents::canSend() {
  if (!web) return false;
  // An unset acceptsPage lets every page through; acceptsPage also receives a URL that is absent.
  if (!acceptsPage || acceptsPage(web->url())) {
    refusedDocument_.reset();
    return true;
  }
  // One line per refused document: the level pump sends twenty events a second.
  const std::string address = web->url() ? web->url()->absoluteString() : "";
  if (refusedDocument_ != address) {
    Log::write("page events withheld from a page that is not the web application");
    refusedDocument_ = address;
  }
  return false;
}

void WebPageEvents::evaluate(std::string source) {
  if (!canSend()) return;
  web->evaluateJavaScript(std::move(source));
}

void WebPageEvents::call(std::string body, JSValue::Object arguments) {
  if (!canSend()) return;
  // The page's own script errors are not ours to report.
  web->callAsyncJavaScript(std::move(body), std::move(arguments), true,
                           webkit::WKContentWorld::page, [] {});
}

void WebPageEvents::publish(const CaptureConditions& conditions) {
  // Checks web before building the JSON to skip serialisation when there is no view; evaluate
  // still runs canSend.
  if (!web) return;
  const auto json = WebBridge::stateJSON(conditions);
  // A failed serialisation sends nothing, and the page keeps its last state.
  if (!json) return;
  evaluate("window.dispatchEvent(new CustomEvent('quorvane:state',{detail:" + *json + "}))");
}

void WebPageEvents::publishLevel(float level) {
  evaluate("window.dispatchEvent(new CustomEvent('quorvane:level',{detail:{level:" +
           levelText(level) + "}}))");
}

// Both values go as arguments: the base64 text unchanged as p, and the rate as a number r.
void WebPageEvents::publishAudioChunk(const std::string& pcmBase64, int sampleRate) {
  call("window.dispatchEvent(new CustomEvent('quorvane:audio',{detail:{pcm:p,sampleRate:r}}))",
       {{"p", pcmBase64}, {"r", sampleRate}});
}

// Renames fields for the page: uid becomes id and name becomes label; the device order is kept.
void WebPageEvents::publishAudioInputs(const std::vector<AudioInputDevice>& devices,
                                       const std::optional<std::string>& activeUID) {
  JSValue::Array list;
  for (const AudioInputDevice& device : devices) {
    list.emplace_back(JSValue::Object{
        {"id", device.uid}, {"label", device.name}, {"isDefault", device.isDefault}});
  }
  call(
      "window.dispatchEvent(new CustomEvent('quorvane:audio-inputs',{detail:{devices:d,activeId:a}"
      "}))",
      {{"d", std::move(list)}, {"a", optionalText(activeUID)}});
}

void WebPageEvents::publishMicrophoneOnlyCapture(const std::optional<std::string>& meetingID,
                                                 std::optional<MacCaptureFallback> fallback) {
  // No fallback sends reason as an empty value; otherwise it sends the fallback's raw text.
  const JSValue reason = fallback ? JSValue(std::string(rawValue(*fallback))) : JSValue();
  call(
      "window.dispatchEvent(new "
      "CustomEvent('quorvane:capture-microphone-only',{detail:{meetingId:m,reason:r}}))",
      {{"m", optionalText(meetingID)}, {"r", reason}});
}

void WebPageEvents::publishMicrophoneOnlyPause(bool paused) {
  call(
      "window.dispatchEvent(new "
      "CustomEvent('quorvane:set-microphone-only-paused',{detail:{paused:p}}))",
      {{"p", paused}});
}

void WebPageEvents::publishStopMicrophoneOnlyCapture() {
  call("window.dispatchEvent(new CustomEvent(n))", {{"n", kStopMicrophoneOnly}});
}

void WebPageEvents::publishDiscardMicrophoneOnlyCapture() {
  call("window.dispatchEvent(new CustomEvent(n))", {{"n", kDiscardMicrophoneOnly}});
}

void WebPageEvents::publishCaptureStartFailure(const std::string& message) {
  call("window.dispatchEvent(new CustomEvent('quorvane:capture-error',{detail:{message:m}}))",
       {{"m", message}});
}

void WebPageEvents::publishCaptureUploadFailure(const std::string& message) {
  call(
      "window.dispatchEvent(new CustomEvent('quorvane:capture-upload-error',{detail:{message:m}}))",
      {{"m", message}});
}

void WebPageEvents::publishMicrophonePermission(MacPermissionStatus status) {
  call(
      "window.dispatchEvent(new CustomEvent('quorvane:microphone-permission',{detail:{status:s}}))",
      {{"s", std::string(rawValue(status))}});
}

void WebPageEvents::publishMacSettings(bool showNextMeetingInMenuBar, bool hudCollapsed,
                                       bool showRecentSharesInMenuBar,
                                       const std::string& notificationPermission) {
  JSValue::Object settings{
      {"local", JSValue::Object{{"showNextMeetingInMenuBar", showNextMeetingInMenuBar},
                                {"hudCollapsed", hudCollapsed},
                                {"showRecentSharesInMenuBar", showRecentSharesInMenuBar}}},
      {"permissions", JSValue::Object{{"notifications", notificationPermission}}}};
  call("window.dispatchEvent(new CustomEvent('quorvane:mac-settings',{detail:s}))",
       {{"s", std::move(settings)}});
}

void WebPageEvents::publishToggleSidebar() {
  evaluate("window.dispatchEvent(new CustomEvent('quorvane:toggle-sidebar'))");
}

// Does not clear the tab: it is resent on every flush until settingsDidOpen. It is also left on
// window.__quorvanePendingSettingsTab after the event fires.
void WebPageEvents::flushPendingWebSettings() {
  if (!web || !pendingSettingsTab) return;
  call(
      "window.__quorvanePendingSettingsTab=t;window.dispatchEvent(new "
      "CustomEvent('quorvane:open-settings',{detail:{tab:t}}))",
      {{"t", *pendingSettingsTab}});
}

}  // namespace quorvane
