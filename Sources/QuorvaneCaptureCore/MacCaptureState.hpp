// The native capture state: the one value that says what native capture is doing and in which
// calendar context, from which every native surface and the page's state are derived; and the small
// values it holds: the capture and account conditions, the permissions, the upcoming meetings and
// the resolved capture path.
//
// All plain values with field-wise equality and no JSON form. The coordinator holds the one
// instance and is its only writer (main thread); it changes a copy and assigns it back whole,
// re-rendering only when the new value differs. Nothing here performs an operation beyond
// construction, field access and ==.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/URL.hpp"

namespace quorvane {

// Which of the two capture paths the current capture takes. These camel-case words belong to this
// type alone; the web API's "native-process" and "web-tab" are another vocabulary.
enum class MacResolvedCapturePath { nativeProcess, webTab };

std::string_view rawValue(MacResolvedCapturePath path);
std::optional<MacResolvedCapturePath> macResolvedCapturePathFromRaw(std::string_view raw);

// Thirteen facts about capture and the account, from which the status-bar icon, its badges and the
// page's capture state are derived.
struct CaptureConditions {
  bool signedIn = false;
  bool paused = false;          // the running capture is paused
  bool killedByServer = false;  // the service has stopped capture for this client
  bool disabledByPolicy = false;
  bool missingPermission = false;  // a permission that capture needs is missing
  bool recording = false;          // a native recording is running
  bool preRollBuffering = false;   // audio is held locally before recording starts
  bool armed = false;
  bool farEndSilent = false;        // the audio of other apps is silent
  std::int64_t uploadsPending = 0;  // recordings whose upload is under way; never below 0
  bool uploadFailing = false;       // the last upload failed
  bool deviceJustChanged = false;
  bool dictating = false;

  bool operator==(const CaptureConditions&) const = default;
};

enum class MacPermissionStatus { unknown, granted, denied, notDetermined };

inline constexpr std::array<MacPermissionStatus, 4> kAllMacPermissionStatuses = {
    MacPermissionStatus::unknown, MacPermissionStatus::granted, MacPermissionStatus::denied,
    MacPermissionStatus::notDetermined};

std::string_view rawValue(MacPermissionStatus status);
std::optional<MacPermissionStatus> macPermissionStatusFromRaw(std::string_view raw);
constexpr bool isGranted(MacPermissionStatus status) {
  return status == MacPermissionStatus::granted;
}

struct MacPermissionState {
  MacPermissionStatus microphone = MacPermissionStatus::unknown;
  MacPermissionStatus systemAudio = MacPermissionStatus::unknown;
  MacPermissionStatus notifications = MacPermissionStatus::unknown;

  bool operator==(const MacPermissionState&) const = default;
};

// What kind of link an upcoming meeting has. The web API's enumeration of the same name uses other
// words; the coordinator maps them.
enum class MacMeetingURLKind { none, browser, nativeApp, unknown };

inline constexpr std::array<MacMeetingURLKind, 4> kAllMacMeetingURLKinds = {
    MacMeetingURLKind::none, MacMeetingURLKind::browser, MacMeetingURLKind::nativeApp,
    MacMeetingURLKind::unknown};

std::string_view rawValue(MacMeetingURLKind kind);
std::optional<MacMeetingURLKind> macMeetingURLKindFromRaw(std::string_view raw);

// One upcoming calendar meeting as the native surfaces use it. Its identity in lists is `id`;
// equality compares every field.
struct MacUpcomingEvent {
  std::string id;
  std::string calendarID;
  std::string eventID;
  std::string seriesKey;  // shared by the occurrences of a recurring event
  std::string title;
  Date startsAt;
  std::optional<Date> endsAt;
  std::optional<std::int64_t> participantCount;
  std::optional<std::string> platform;  // the meeting platform as the service names it
  MacMeetingURLKind meetingURLKind = MacMeetingURLKind::none;
  bool browserCaptureRequired = false;  // the web application's recorder must record this meeting
  bool hasVideoLink = false;
  std::optional<std::string> linkedMeetingID;  // the service's meeting already linked to the event
  std::optional<std::string> htmlLink;         // the event in the calendar's web interface
  std::optional<std::string> agendaText;
  std::optional<URL> joinURL;  // only a web address is kept

  bool operator==(const MacUpcomingEvent&) const = default;
};

// The device-local preference the menu-bar title of the next meeting depends on.
struct MacUpcomingPreferences {
  bool showNextMeetingInMenuBar = false;

  bool operator==(const MacUpcomingPreferences&) const = default;
};

struct MacCaptureState {
  struct CalendarEvent {
    std::string calendarID;
    std::string eventID;
    std::string seriesKey;
    std::string title;
    Date startsAt;
    std::optional<std::string> platform;  // the coordinator always leaves it absent
    bool browserCaptureRequired = false;

    bool operator==(const CalendarEvent&) const = default;
  };

  enum class Phase {
    idle,
    preparing,
    readyToCapture,
    recording,
    paused,
    finalizing,
    uploadQueued,
    uploading,
    uploaded,
    transcribing,
    recapReady,
    failed,  // the upload failed; the file remains for a retry
    discarded,
  };

  static constexpr std::array<Phase, 13> kAllPhases = {
      Phase::idle,     Phase::preparing,    Phase::readyToCapture, Phase::recording,
      Phase::paused,   Phase::finalizing,   Phase::uploadQueued,   Phase::uploading,
      Phase::uploaded, Phase::transcribing, Phase::recapReady,     Phase::failed,
      Phase::discarded};

  static std::optional<Phase> phaseFromRaw(std::string_view raw);

  struct UpcomingSnapshot {
    // "unknown" before any refresh, "signed-out", the service's word after a refresh ("ok", "none",
    // "expired", "no-calendars", "calendarUnavailable", "error"), or "error" when a refresh failed.
    std::string status;
    std::optional<Date> generatedAt;
    std::vector<MacUpcomingEvent> events;  // in the service's order
    bool f3BriefEnabled = false;           // pre-meeting briefs are in use
    std::set<std::string> nonEmptyBriefEventIDs;

    bool operator==(const UpcomingSnapshot&) const = default;
  };

  struct SourceSelection {
    bool mic = false;
    bool system = false;  // the audio of other apps
    bool browserTab = false;

    bool operator==(const SourceSelection&) const = default;
  };

  enum class SourceStatus { inactive, capturing, unavailable, lost };
  static std::optional<SourceStatus> sourceStatusFromRaw(std::string_view raw);

  enum class BrowserTabStatus { inactive, required, capturing };
  static std::optional<BrowserTabStatus> browserTabStatusFromRaw(std::string_view raw);

  struct ActualSources {
    SourceStatus mic = SourceStatus::inactive;
    SourceStatus system = SourceStatus::inactive;
    BrowserTabStatus browserTab = BrowserTabStatus::inactive;

    bool operator==(const ActualSources&) const = default;
  };

  struct Mark {
    std::string id;
    std::int64_t timestampMS = 0;  // position in the recording
    std::optional<std::string> label;

    bool operator==(const Mark&) const = default;
  };

  struct Recording {
    std::optional<Date> startedAt;
    std::optional<Date> pausedAt;  // when the current pause began
    std::int64_t elapsedMS = 0;    // counted in whole seconds by the recording clock
    std::optional<std::int64_t> durationMS;
    double level = 0;  // the capture session's live input level
    std::optional<std::string> languageHint;

    bool operator==(const Recording&) const = default;
  };

  struct Upload {
    std::string manifestID;  // the spool manifest's UUID in lower case
    std::optional<std::string> audioFilePath;
    std::int64_t bytes = 0;
    std::int64_t uploadedBytes = 0;
    std::int64_t attempt = 0;
    std::optional<std::string> lastError;

    bool operator==(const Upload&) const = default;
  };

  struct Recap {
    std::optional<std::string> summaryRevisionID;
    std::optional<Date> readyAt;

    bool operator==(const Recap&) const = default;
  };

  struct Rect {  // a window frame in screen points
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
  };

  struct UIState {
    bool popoverOpen = false;
    bool hudVisible = false;
    bool hudCollapsed = false;
    std::optional<Rect> hudFrame;
    bool settingsOpen = false;

    bool operator==(const UIState&) const = default;
  };

  std::int64_t schemaVersion = 0;
  std::optional<std::string> sessionID;  // a fresh lower-case UUID each time a recording begins
  std::optional<std::string> meetingID;
  std::optional<std::string> title;
  std::optional<CalendarEvent> calendarEvent;
  UpcomingSnapshot upcoming;
  MacPermissionState permissions;
  CaptureConditions compatibilityConditions;
  Phase phase = Phase::idle;
  SourceSelection requestedSources;
  ActualSources actualSources;
  std::optional<Recording> recording;
  std::vector<Mark> marks;  // in the order placed
  std::optional<Upload> upload;
  std::optional<Recap> recap;
  UIState ui;
  std::optional<std::string> lastError;  // the last capture failure message shown to the user

  bool operator==(const MacCaptureState&) const = default;
};

std::string_view rawValue(MacCaptureState::Phase phase);
std::string_view rawValue(MacCaptureState::SourceStatus status);
std::string_view rawValue(MacCaptureState::BrowserTabStatus status);

}  // namespace quorvane
