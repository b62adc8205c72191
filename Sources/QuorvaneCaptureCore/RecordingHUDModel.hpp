// The recording heads-up display: a snapshot of a running capture in, everything the panel shows
// out (texts, source chips, buttons, level and size), in its expanded or collapsed form. Also the
// clock text of the menu-bar title while a capture runs. Pure values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

enum class RecordingHUDSourceKind { microphone, systemAudio, browserTab };
inline constexpr std::array<RecordingHUDSourceKind, 3> kAllRecordingHUDSourceKinds = {
    RecordingHUDSourceKind::microphone, RecordingHUDSourceKind::systemAudio,
    RecordingHUDSourceKind::browserTab};
std::string_view rawValue(RecordingHUDSourceKind kind);

// warning and error carry a message; the other cases leave it empty.
struct RecordingHUDSourceState {
  enum class Kind { warning, error, active, silent, unavailable };
  Kind kind = Kind::active;
  std::string message;

  static RecordingHUDSourceState warning(std::string message) {
    return {Kind::warning, std::move(message)};
  }
  static RecordingHUDSourceState error(std::string message) {
    return {Kind::error, std::move(message)};
  }
  static RecordingHUDSourceState active() { return {Kind::active, {}}; }
  static RecordingHUDSourceState silent() { return {Kind::silent, {}}; }
  static RecordingHUDSourceState unavailable() { return {Kind::unavailable, {}}; }
  bool operator==(const RecordingHUDSourceState&) const = default;
};

// error carries a message; recording and paused leave it empty.
struct RecordingHUDCaptureStatus {
  enum class Kind { error, recording, paused };
  Kind kind = Kind::recording;
  std::string message;

  static RecordingHUDCaptureStatus error(std::string message) {
    return {Kind::error, std::move(message)};
  }
  static RecordingHUDCaptureStatus recording() { return {Kind::recording, {}}; }
  static RecordingHUDCaptureStatus paused() { return {Kind::paused, {}}; }
  bool operator==(const RecordingHUDCaptureStatus&) const = default;
};

enum class RecordingHUDAction { pause, resume, stop, mark, addNote, retry, expand, collapse };
inline constexpr std::array<RecordingHUDAction, 8> kAllRecordingHUDActions = {
    RecordingHUDAction::pause,  RecordingHUDAction::resume,  RecordingHUDAction::stop,
    RecordingHUDAction::mark,   RecordingHUDAction::addNote, RecordingHUDAction::retry,
    RecordingHUDAction::expand, RecordingHUDAction::collapse};
std::string_view rawValue(RecordingHUDAction action);

enum class RecordingHUDSeverity { normal, warning, error };
std::string_view rawValue(RecordingHUDSeverity severity);

enum class RecordingHUDAnchor { bottomCenter };
std::string_view rawValue(RecordingHUDAnchor anchor);

struct RecordingHUDSourceSnapshot {
  RecordingHUDSourceKind kind = RecordingHUDSourceKind::microphone;
  RecordingHUDSourceState state;

  bool operator==(const RecordingHUDSourceSnapshot&) const = default;
};

struct RecordingHUDSnapshot {
  std::optional<std::string> meetingTitle;
  double elapsedSeconds = 0;
  RecordingHUDCaptureStatus status;
  std::vector<RecordingHUDSourceSnapshot> sources;  // display order
  double audioLevel = 0;                            // nominally 0 to 1
  std::int64_t markCount = 0;
  bool canMark = false;
  bool canAddNote = false;
  bool retryAvailable = false;
  bool isCollapsed = false;
  bool reduceMotion = false;

  bool operator==(const RecordingHUDSnapshot&) const = default;
};

struct RecordingHUDSourceChip {
  RecordingHUDSourceKind kind = RecordingHUDSourceKind::microphone;
  std::string title;
  std::string detail;
  RecordingHUDSeverity severity = RecordingHUDSeverity::normal;
  std::string accessibilityLabel;

  bool operator==(const RecordingHUDSourceChip&) const = default;
};

struct RecordingHUDActionItem {
  RecordingHUDAction action = RecordingHUDAction::pause;
  std::string title;
  std::string accessibilityLabel;
  bool isEnabled = false;
  bool isPrimary = false;

  bool operator==(const RecordingHUDActionItem&) const = default;
};

struct RecordingHUDPresentation {
  static constexpr double expandedWidth = 520;
  static constexpr double expandedHeight = 212;
  static constexpr double collapsedWidth = 260;
  static constexpr double collapsedHeight = 52;

  std::string meetingTitleText;
  std::string elapsedText;
  std::string markCountText;
  std::string statusText;
  std::string statusAccessibilityLabel;
  std::vector<RecordingHUDSourceChip> sourceChips;
  std::vector<RecordingHUDActionItem> actions;
  double audioLevel = 0;  // within 0...1
  bool isCollapsed = false;
  double preferredWidth = expandedWidth;
  double preferredHeight = expandedHeight;
  RecordingHUDAnchor defaultAnchor = RecordingHUDAnchor::bottomCenter;
  std::optional<std::string> attentionCopy;
  bool allowsAttentionPulse = false;
  bool showsLiveTranscript = false;

  bool operator==(const RecordingHUDPresentation&) const = default;

  static RecordingHUDPresentation resolve(const RecordingHUDSnapshot& snapshot);
  // "m:ss" below one hour, "h:mm:ss" from one hour on; negative reads 0:00, and so does a time that
  // is not finite or too large for a whole number of seconds.
  static std::string formatElapsed(double seconds);
};

}  // namespace quorvane
