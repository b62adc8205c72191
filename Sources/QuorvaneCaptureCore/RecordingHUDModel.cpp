/*
 * Builds the recording HUD's display state from one snapshot: title, elapsed clock, mark count,
 * status texts, source chips, buttons, size and attention cues. resolve fills the fields in an
 * order that matters, since the attention copy reads the status label and chips it has already
 * stored. The name tables are indexed by their enum's declared order.
 */
#include "QuorvaneCaptureCore/RecordingHUDModel.hpp"

#include "QuorvaneCaptureCore/PresentationText.hpp"

namespace quorvane {
namespace {

using Status = RecordingHUDCaptureStatus::Kind;

constexpr std::array<std::string_view, 3> kSourceKindNames = {"microphone", "systemAudio",
                                                              "browserTab"};
constexpr std::array<std::string_view, 3> kSourceTitles = {"Microphone", "System audio",
                                                           "Browser tab"};
constexpr std::array<std::string_view, 8> kActionNames = {
    "pause", "resume", "stop", "mark", "addNote", "retry", "expand", "collapse"};
constexpr std::array<std::string_view, 3> kSeverityNames = {"normal", "warning", "error"};

std::string statusLabelFor(const RecordingHUDCaptureStatus& status) {
  switch (status.kind) {
    case Status::recording:
      return "Recording is active";
    case Status::paused:
      return "Recording is paused; no audio is being recorded";
    case Status::error:
      // Only the error label carries the status message.
      return "Recording has an error: " + status.message;
  }
  return {};
}

std::string statusTextFor(const RecordingHUDCaptureStatus& status) {
  switch (status.kind) {
    case Status::recording:
      return "Recording";
    case Status::paused:
      return "Paused";
    case Status::error:
      return "Needs attention";
  }
  return {};
}

// A paused capture offers Resume; otherwise the item is Pause, whose first flag is false while the
// status is an error.
RecordingHUDActionItem firstButton(const RecordingHUDCaptureStatus& status) {
  if (status.kind == Status::paused)
    return {RecordingHUDAction::resume, "Resume", "Resume recording", true, false};
  return {RecordingHUDAction::pause, "Pause", "Pause recording", status.kind != Status::error,
          false};
}

RecordingHUDActionItem stopButton(const RecordingHUDCaptureStatus& status) {
  const bool failed = status.kind == Status::error;
  // Stop is offered in every state; only its accessibility label changes after an error.
  return {RecordingHUDAction::stop, "Stop",
          failed ? "Stop recording after error" : "Stop recording", true, false};
}

std::vector<RecordingHUDActionItem> actionsFor(const RecordingHUDSnapshot& snapshot) {
  const bool failed = snapshot.status.kind == Status::error;
  // Collapsed, the HUD offers only Expand and Stop.
  if (snapshot.isCollapsed) {
    return {{RecordingHUDAction::expand, "Expand", "Expand recording controls", true, false},
            stopButton(snapshot.status)};
  }
  // Expanded order: Pause or Resume, Stop, Retry when available, Mark, Add note, Collapse.
  std::vector<RecordingHUDActionItem> items = {firstButton(snapshot.status),
                                               stopButton(snapshot.status)};
  if (snapshot.retryAvailable) {
    // Retry's second flag is set only while the status is an error.
    items.push_back({RecordingHUDAction::retry, "Retry", "Retry recording recovery", true, failed});
  }
  items.push_back(
      {RecordingHUDAction::mark, "Mark", "Add timestamp mark", snapshot.canMark && !failed, false});
  items.push_back({RecordingHUDAction::addNote, "Add note", "Open Quorvane to add a note",
                   snapshot.canAddNote, false});
  items.push_back(
      {RecordingHUDAction::collapse, "Collapse", "Collapse recording controls", true, false});
  return items;
}

RecordingHUDSourceChip chip(const RecordingHUDSourceSnapshot& source) {
  using State = RecordingHUDSourceState::Kind;
  RecordingHUDSourceChip chip;
  chip.kind = source.kind;
  chip.title = kSourceTitles[static_cast<std::size_t>(source.kind)];
  // Warning and error chips show the source's own message; unavailable shows fixed text at warning
  // severity; active and silent keep the chip's default severity.
  switch (source.state.kind) {
    case State::warning:
      chip.detail = source.state.message;
      chip.severity = RecordingHUDSeverity::warning;
      break;
    case State::error:
      chip.detail = source.state.message;
      chip.severity = RecordingHUDSeverity::error;
      break;
    case State::active:
      chip.detail = "Active";
      break;
    case State::silent:
      chip.detail = "Silent";
      break;
    case State::unavailable:
      chip.detail = "Unavailable";
      chip.severity = RecordingHUDSeverity::warning;
      break;
  }
  // Example: "Microphone: Silent".
  chip.accessibilityLabel = chip.title + ": " + chip.detail;
  return chip;
}

std::optional<std::string> attentionCopyFor(const RecordingHUDPresentation& hud,
                                            const RecordingHUDCaptureStatus& status) {
  // An error status wins over any chip; otherwise the first chip in source order whose severity is
  // not normal gives "title: detail"; with neither there is no copy.
  if (status.kind == Status::error) return hud.statusAccessibilityLabel;
  for (const RecordingHUDSourceChip& chip : hud.sourceChips) {
    if (chip.severity != RecordingHUDSeverity::normal) return chip.title + ": " + chip.detail;
  }
  return std::nullopt;
}

std::string markCountTextFor(std::int64_t count) {
  if (count == 1) return "1 mark";
  // Example: 1 gives "1 mark", 3 gives "3 marks" and a negative count gives "0 marks".
  return std::to_string(count < 0 ? 0 : count) + " marks";
}

}  // namespace

std::string_view rawValue(RecordingHUDSourceKind kind) {
  return kSourceKindNames[static_cast<std::size_t>(kind)];
}
std::string_view rawValue(RecordingHUDAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}
std::string_view rawValue(RecordingHUDSeverity severity) {
  return kSeverityNames[static_cast<std::size_t>(severity)];
}
// Every anchor value maps to the same raw value.
std::string_view rawValue(RecordingHUDAnchor) { return "bottomCenter"; }

std::string RecordingHUDPresentation::formatElapsed(double seconds) {
  // A clock that cannot be read as whole seconds shows zero rather than a made-up time.
  return presentation::clockText(presentation::wholeSeconds(seconds).value_or(0));
}

RecordingHUDPresentation RecordingHUDPresentation::resolve(const RecordingHUDSnapshot& snapshot) {
  RecordingHUDPresentation hud;
  // A missing, empty or blank title falls back to "Current recording"; any other title is trimmed.
  hud.meetingTitleText =
      presentation::sanitized(snapshot.meetingTitle.value_or(""), "Current recording");
  hud.elapsedText = formatElapsed(snapshot.elapsedSeconds);
  hud.markCountText = markCountTextFor(snapshot.markCount);
  hud.statusText = statusTextFor(snapshot.status);
  hud.statusAccessibilityLabel = statusLabelFor(snapshot.status);
  for (const RecordingHUDSourceSnapshot& source : snapshot.sources)
    hud.sourceChips.push_back(chip(source));
  hud.actions = actionsFor(snapshot);
  hud.audioLevel = presentation::clampUnit(snapshot.audioLevel);
  hud.isCollapsed = snapshot.isCollapsed;
  hud.preferredWidth = snapshot.isCollapsed ? collapsedWidth : expandedWidth;
  hud.preferredHeight = snapshot.isCollapsed ? collapsedHeight : expandedHeight;
  // Must follow the status label and chips, because it reads them from hud.
  hud.attentionCopy = attentionCopyFor(hud, snapshot.status);
  // The pulse needs an active recording in the expanded HUD with reduce motion off.
  hud.allowsAttentionPulse =
      !snapshot.reduceMotion && snapshot.status.kind == Status::recording && !snapshot.isCollapsed;
  // Always false, whatever the snapshot holds.
  hud.showsLiveTranscript = false;
  return hud;
}

}  // namespace quorvane
