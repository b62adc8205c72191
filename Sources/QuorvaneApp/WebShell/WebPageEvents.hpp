// The fourteen "quorvane:" events the native client dispatches on the main window's page, and the
// pending web-settings tab. The web window owns one and points it at its current web view; with no
// web view every event is dropped (the page catches up from the next state event), except that a
// pending settings tab stays pending until the page confirms it. Values that come from the page,
// the user or the system travel as named arguments of an asynchronous call in the page's content
// world and are never spliced into script text; only the state JSON, the level number and constant
// texts are. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/URL.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneCaptureCore/MacCaptureFallback.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "QuorvaneCaptureKit/AudioInputDevices.hpp"

namespace quorvane {

class WebPageEvents {
 public:
  // The window's web view; null while the sign-in screen shows or before the window was first
  // shown.
  std::shared_ptr<webkit::WKWebView> web;
  // A settings tab the page was asked to open and has not yet confirmed.
  std::optional<std::string> pendingSettingsTab;
  // When set, events go only to a committed main-frame document whose address it accepts; others
  // (a failed-load page, a page that is not the web application) are dropped with a log line, so
  // state, levels and the meeting's audio never reach them.
  std::function<bool(const std::optional<URL>&)> acceptsPage;

  void publish(const CaptureConditions& conditions);
  // A level that is not finite is sent as 0, so the script is always valid.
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
  void publishToggleSidebar();

  // Replaces any earlier pending tab. The web window shows itself and then flushes.
  void requestSettingsTab(std::string tab) { pendingSettingsTab = std::move(tab); }
  // Sends "quorvane:open-settings" when there is a web view and a pending tab; keeps the tab.
  void flushPendingWebSettings();
  // The page confirmed the tab.
  void settingsDidOpen() { pendingSettingsTab.reset(); }

 private:
  bool canSend();
  void evaluate(std::string source);
  void call(std::string body, webkit::JSValue::Object arguments);

  std::optional<std::string> refusedDocument_;  // the address last logged as refused
};

}  // namespace quorvane
