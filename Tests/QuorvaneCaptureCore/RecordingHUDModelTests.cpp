/*
 * Checks `RecordingHUDPresentation::resolve`, which turns a `RecordingHUDSnapshot` into buttons,
 * status texts, preferred size, source chips and formatted values. The `snapshot` helper always
 * allows mark and note, so button cases differ only in status, collapse and retry. Buttons are
 * reduced to a small comparable struct with a gtest `PrintTo`, so a mismatch prints compactly.
 * Later tables check how title, mark count, elapsed time and audio level are cleaned up when given
 * blank, negative, NaN, infinite or very large values.
 */
#include "QuorvaneCaptureCore/RecordingHUDModel.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane {
namespace {

using Action = RecordingHUDAction;
using Status = RecordingHUDCaptureStatus;

// By default the HUD is expanded with no retry, while mark and note stay enabled in every case.
RecordingHUDSnapshot snapshot(Status status, bool collapsed = false, bool retry = false) {
  RecordingHUDSnapshot s;
  s.status = std::move(status);
  s.isCollapsed = collapsed;
  s.retryAvailable = retry;
  s.canMark = true;
  s.canAddNote = true;
  return s;
}

// Keeps only the action, enabled and primary flags of each HUD item; titles and labels are checked
// separately.
struct Button {
  Action action;
  bool enabled;
  bool primary;
};
bool operator==(const Button& a, const Button& b) {
  return a.action == b.action && a.enabled == b.enabled && a.primary == b.primary;
}
// gtest calls `PrintTo` in failure messages. It prints the raw action name, then "+" or "-" for
// enabled, and "!" if primary.
void PrintTo(const Button& b, std::ostream* os) {
  *os << rawValue(b.action) << (b.enabled ? "+" : "-") << (b.primary ? "!" : "");
}

std::vector<Button> buttons(const RecordingHUDPresentation& hud) {
  std::vector<Button> result;
  for (const auto& item : hud.actions)
    result.push_back({item.action, item.isEnabled, item.isPrimary});
  return result;
}

TEST(RecordingHUDPresentation, OffersButtonsByStatusAndForm) {
  struct Case {
    const char* name;
    RecordingHUDSnapshot input;
    std::vector<Button> expected;
    const char* stopLabel;
  };
  // Button order: pause or resume, stop, retry if available, mark, note, collapse. In an error
  // state pause and mark are disabled and retry becomes the primary button. A collapsed HUD shows
  // only expand and stop.
  const Case cases[] = {
      {"recording",
       snapshot(Status::recording()),
       {{Action::pause, true, false},
        {Action::stop, true, false},
        {Action::mark, true, false},
        {Action::addNote, true, false},
        {Action::collapse, true, false}},
       "Stop recording"},
      {"paused",
       snapshot(Status::paused()),
       {{Action::resume, true, false},
        {Action::stop, true, false},
        {Action::mark, true, false},
        {Action::addNote, true, false},
        {Action::collapse, true, false}},
       "Stop recording"},
      {"recording with retry",
       snapshot(Status::recording(), false, true),
       {{Action::pause, true, false},
        {Action::stop, true, false},
        {Action::retry, true, false},
        {Action::mark, true, false},
        {Action::addNote, true, false},
        {Action::collapse, true, false}},
       "Stop recording"},
      {"error with retry",
       snapshot(Status::error("disk"), false, true),
       {{Action::pause, false, false},
        {Action::stop, true, false},
        {Action::retry, true, true},
        {Action::mark, false, false},
        {Action::addNote, true, false},
        {Action::collapse, true, false}},
       "Stop recording after error"},
      {"collapsed error with retry",
       snapshot(Status::error("disk"), true, true),
       {{Action::expand, true, false}, {Action::stop, true, false}},
       "Stop recording after error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hud = RecordingHUDPresentation::resolve(c.input);
    EXPECT_EQ(buttons(hud), c.expected);
    // Only the stop button's label is checked, because its wording changes when the status is an
    // error.
    for (const auto& item : hud.actions) {
      if (item.action == Action::stop) {
        EXPECT_EQ(item.accessibilityLabel, c.stopLabel);
      }
    }
  }
}

TEST(RecordingHUDPresentation, WritesStatusTextsAndSize) {
  // A collapsed error HUD is 260×52 with no pulse. Its attention copy repeats the status label,
  // including the error detail.
  const auto failed = RecordingHUDPresentation::resolve(snapshot(Status::error("Disk full"), true));
  EXPECT_EQ(failed.statusText, "Needs attention");
  EXPECT_EQ(failed.statusAccessibilityLabel, "Recording has an error: Disk full");
  EXPECT_EQ(failed.attentionCopy, "Recording has an error: Disk full");
  EXPECT_EQ(failed.preferredWidth, 260);
  EXPECT_EQ(failed.preferredHeight, 52);
  EXPECT_FALSE(failed.allowsAttentionPulse);

  const auto paused = RecordingHUDPresentation::resolve(snapshot(Status::paused()));
  EXPECT_EQ(paused.statusText, "Paused");
  EXPECT_EQ(paused.statusAccessibilityLabel, "Recording is paused; no audio is being recorded");
  EXPECT_EQ(paused.actions.front().title, "Resume");
  EXPECT_FALSE(paused.allowsAttentionPulse);

  // An expanded recording HUD is 520×212. It allows the pulse unless `reduceMotion` is set and has
  // no attention copy while nothing is wrong.
  RecordingHUDSnapshot calm = snapshot(Status::recording());
  const auto recording = RecordingHUDPresentation::resolve(calm);
  EXPECT_EQ(recording.statusAccessibilityLabel, "Recording is active");
  EXPECT_EQ(recording.preferredWidth, 520);
  EXPECT_EQ(recording.preferredHeight, 212);
  EXPECT_TRUE(recording.allowsAttentionPulse);
  EXPECT_FALSE(recording.showsLiveTranscript);
  EXPECT_EQ(recording.attentionCopy, std::nullopt);
  calm.reduceMotion = true;
  EXPECT_FALSE(RecordingHUDPresentation::resolve(calm).allowsAttentionPulse);
}

TEST(RecordingHUDPresentation, ChipsAndTheFirstOneThatNeedsAttention) {
  RecordingHUDSnapshot input = snapshot(Status::recording());
  // Kinds repeat, which shows that chips are made one per source entry in input order, not merged
  // by kind. "Unavailable" maps to warning severity, while "silent" stays normal.
  input.sources = {
      {RecordingHUDSourceKind::microphone, RecordingHUDSourceState::active()},
      {RecordingHUDSourceKind::systemAudio, RecordingHUDSourceState::unavailable()},
      {RecordingHUDSourceKind::browserTab, RecordingHUDSourceState::warning("Tab muted")},
      {RecordingHUDSourceKind::microphone, RecordingHUDSourceState::silent()},
      {RecordingHUDSourceKind::systemAudio, RecordingHUDSourceState::error("Tap failed")}};
  const auto hud = RecordingHUDPresentation::resolve(input);
  using Severity = RecordingHUDSeverity;
  const std::vector<RecordingHUDSourceChip> chips = {
      {RecordingHUDSourceKind::microphone, "Microphone", "Active", Severity::normal,
       "Microphone: Active"},
      {RecordingHUDSourceKind::systemAudio, "System audio", "Unavailable", Severity::warning,
       "System audio: Unavailable"},
      {RecordingHUDSourceKind::browserTab, "Browser tab", "Tab muted", Severity::warning,
       "Browser tab: Tab muted"},
      {RecordingHUDSourceKind::microphone, "Microphone", "Silent", Severity::normal,
       "Microphone: Silent"},
      {RecordingHUDSourceKind::systemAudio, "System audio", "Tap failed", Severity::error,
       "System audio: Tap failed"}};
  EXPECT_EQ(hud.sourceChips, chips);
  // Attention copy comes from the first chip that is not normal: the unavailable system audio. A
  // later error does not win over an earlier warning.
  EXPECT_EQ(hud.attentionCopy, "System audio: Unavailable");
}

TEST(RecordingHUDPresentation, CleansTitleMarksElapsedTimeAndLevel) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<std::string> title;
    std::int64_t marks;
    double elapsed;
    double level;
    const char* titleText;
    const char* marksText;
    const char* elapsedText;
    double shownLevel;
  };
  // 59.99 s truncates to "0:59" and 3600 s switches to the hour form. Negative, NaN, infinite and
  // 1e30 elapsed values all show "0:00". The level is clamped to [0, 1], with NaN shown as 0. A
  // negative mark count shows as 0. Titles are trimmed, and a blank title falls back to "Current
  // recording".
  const Case cases[] = {
      {std::nullopt, 0, 59.99, 1.5, "Current recording", "0 marks", "0:59", 1},
      {"   \n", 1, 3600, -0.1, "Current recording", "1 mark", "1:00:00", 0},
      {" Standup ", 2, -3, kNaN, "Standup", "2 marks", "0:00", 0},
      {"Standup", -4, kNaN, 0.25, "Standup", "0 marks", "0:00", 0.25},
      {"Standup", 7, std::numeric_limits<double>::infinity(), 1, "Standup", "7 marks", "0:00", 1},
      {"Standup", 7, 1e30, 1, "Standup", "7 marks", "0:00", 1},
  };
  for (const Case& c : cases) {
    // The table has no case names, so the trace uses the expected title and elapsed text to
    // identify a failing row.
    SCOPED_TRACE(c.titleText + std::string(" ") + c.elapsedText);
    RecordingHUDSnapshot input = snapshot(Status::recording());
    input.meetingTitle = c.title;
    input.markCount = c.marks;
    input.elapsedSeconds = c.elapsed;
    input.audioLevel = c.level;
    const auto hud = RecordingHUDPresentation::resolve(input);
    EXPECT_EQ(hud.meetingTitleText, c.titleText);
    EXPECT_EQ(hud.markCountText, c.marksText);
    EXPECT_EQ(hud.elapsedText, c.elapsedText);
    EXPECT_EQ(hud.audioLevel, c.shownLevel);
  }
}

}  // namespace
}  // namespace quorvane
