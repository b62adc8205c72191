// The contract between the native client and the web application in the main window's web view. The
// bridge supplies the bootstrap script that defines window.quorvane, receives every message the
// page posts to the "quorvane" handler, refuses those not from a trusted frame, turns each accepted
// one into one Request and hands it to the coordinator through onRequest; and it builds the page's
// state JSON. It answers nothing itself: answers are page events. Main thread only; never throws to
// WebKit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/CoreGraphics/CGGeometry.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Service/AppConfig.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {

class WebBridge final : public webkit::WKScriptMessageHandler {
 public:
  static constexpr std::string_view channel = "quorvane";

  // Device-local settings to change; an absent field leaves its setting alone.
  struct MacLocalSettingsPatch {
    std::optional<bool> showNextMeetingInMenuBar;
    std::optional<bool> hudCollapsed;
    std::optional<bool> showRecentSharesInMenuBar;
    bool operator==(const MacLocalSettingsPatch&) const = default;

    // Each key gives its Boolean when it holds one, else stays absent. Never fails.
    static MacLocalSettingsPatch parse(const webkit::JSValue& body);
  };

  struct CaptureStartContext {
    // The calendar event the page chose. Times and the link kind stay the page's texts, unparsed.
    struct Calendar {
      std::string calendarID;
      std::string eventID;
      std::string seriesKey;  // default: calendarID + ":" + eventID
      std::string title = "Untitled event";
      std::optional<std::string> startsAt;
      std::optional<std::string> endsAt;
      std::string meetingURLKind = "unknown";
      bool browserCaptureRequired = false;
      std::optional<std::string> htmlLink;
      std::optional<std::string> agendaText;
      bool operator==(const Calendar&) const = default;
    };

    std::optional<std::string> meetingID;
    std::optional<Calendar> calendar;
    std::optional<std::string> capturePath;
    std::optional<std::string> microphoneUID;  // at most 256 characters
    bool operator==(const CaptureStartContext&) const = default;

    // What is missing or malformed takes its default. Never fails.
    static CaptureStartContext parse(const webkit::JSValue& body);
  };

  // The 23 page requests, in the order their wire kinds are matched.
  struct StartCapture {
    CaptureStartContext context;
    bool operator==(const StartCapture&) const = default;
  };
  struct SetMicrophoneCapture {
    bool recording = false;
    bool operator==(const SetMicrophoneCapture&) const = default;
  };
  struct SetCapturePaused {
    bool paused = false;
    bool operator==(const SetCapturePaused&) const = default;
  };
  struct SetAudioStreaming {
    bool enabled = false;
    bool operator==(const SetAudioStreaming&) const = default;
  };
  // Rectangles in CSS pixels from the viewport's top-left corner, in the page's order.
  struct SetDragExclusions {
    std::vector<cg::CGRect> rects;
    bool operator==(const SetDragExclusions&) const = default;
  };
  struct SetArmed {
    bool armed = false;
    bool operator==(const SetArmed&) const = default;
  };
  struct SetMacSettings {
    MacLocalSettingsPatch patch;
    bool operator==(const SetMacSettings&) const = default;
  };
  struct OpenSharesWindow {
    std::string path;
    bool operator==(const OpenSharesWindow&) const = default;
  };
  struct OpenTodolistWindow {
    std::string path;
    bool operator==(const OpenTodolistWindow&) const = default;
  };
  struct HandoffFailed {
    std::string reason;
    bool operator==(const HandoffFailed&) const = default;
  };
  struct StopCapture {
    bool operator==(const StopCapture&) const = default;
  };
  struct DiscardCapture {
    bool operator==(const DiscardCapture&) const = default;
  };
  struct RequestMacSettings {
    bool operator==(const RequestMacSettings&) const = default;
  };
  struct RefreshMacPreferences {
    bool operator==(const RefreshMacPreferences&) const = default;
  };
  struct OpenNotificationSettings {
    bool operator==(const OpenNotificationSettings&) const = default;
  };
  struct OpenSystemAudioSettings {
    bool operator==(const OpenSystemAudioSettings&) const = default;
  };
  struct RequestMicrophoneAccess {
    bool operator==(const RequestMicrophoneAccess&) const = default;
  };
  struct RequestAudioInputs {
    bool operator==(const RequestAudioInputs&) const = default;
  };
  struct OpenSettings {
    bool operator==(const OpenSettings&) const = default;
  };
  struct SettingsOpened {
    bool operator==(const SettingsOpened&) const = default;
  };
  struct SignOut {
    bool operator==(const SignOut&) const = default;
  };
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct HandoffReady {
    bool operator==(const HandoffReady&) const = default;
  };

  using Request =
      std::variant<StartCapture, SetMicrophoneCapture, SetCapturePaused, SetAudioStreaming,
                   SetDragExclusions, SetArmed, SetMacSettings, OpenSharesWindow,
                   OpenTodolistWindow, HandoffFailed, StopCapture, DiscardCapture,
                   RequestMacSettings, RefreshMacPreferences, OpenNotificationSettings,
                   OpenSystemAudioSettings, RequestMicrophoneAccess, RequestAudioInputs,
                   OpenSettings, SettingsOpened, SignOut, Ready, HandoffReady>;

  // The wire kind of a request ("startCapture", …).
  static std::string_view kind(const Request& request);

  // Set by the coordinator at launch. While unset, accepted messages are parsed and dropped.
  std::function<void(Request)> onRequest;
  // Set by the main window each time it makes a web view: the origin test for a frame's URL. While
  // unset, every message is refused.
  std::function<bool(const std::optional<URL>&)> isTrustedOrigin;
  // The main window's current web view, set with isTrustedOrigin. Only its pages may talk to the
  // bridge: a popup web view sharing the handler is refused whatever its origin.
  std::weak_ptr<webkit::WKWebView> trustedWebView;

  // The origin test the main window installs as isTrustedOrigin, holding a copy of the
  // configuration taken when its web view was made: a URL is trusted when it has the web
  // application's or the backend's origin; no URL is untrusted.
  static std::function<bool(const std::optional<URL>&)> trustRule(AppConfig config);

  // The bootstrap script, to be injected at document start into the main frame only.
  static const std::string& bootstrapJS();

  // The page's state for the conditions: compact JSON; nullopt when it cannot be serialised.
  static std::optional<std::string> stateJSON(const CaptureConditions& conditions);

  // The "path" of the body cut to 512 characters, kept when it equals the prefix or lies below it
  // ("/shares/abc"), else the prefix itself.
  static std::string sharesPath(const webkit::JSValue& body);
  static std::string todolistPath(const webkit::JSValue& body);

  void userContentController(webkit::WKUserContentController& controller,
                             const webkit::WKScriptMessage& message) override;

 private:
  bool isTrusted(const webkit::WKScriptMessage& message) const;
};

}  // namespace quorvane
