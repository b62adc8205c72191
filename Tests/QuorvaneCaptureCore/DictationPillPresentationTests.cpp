/*
 * Checks DictationPillPresentation::resolve, which maps a Snapshot of the dictation phase plus
 * level, partial text, warnings, keyterms and meeting flags to everything the pill shows. Tests go
 * phase by phase, then settled outcomes, then listening warnings and the countdown, then level
 * clamping, the meeting-recording notice, and partial text with keyterm marks. keytermMarks is
 * also exercised directly, and glyph raw names are round-tripped. Resolve is pure, so every case
 * builds a fresh snapshot from the helper and overrides only what it probes.
 */
#include "QuorvaneCaptureCore/DictationPillPresentation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "QuorvaneCaptureCore/DictationPrinters.hpp"

namespace quorvane {
namespace {

using Pill = DictationPillPresentation;
using Glyph = Pill::Glyph;
using Severity = Pill::Severity;
using Mark = Pill::Mark;
using Phase = DictationState::Phase;
using Outcome = DictationState::Outcome;
using Block = DictationState::Block;
using HoldBackReason = DictationState::HoldBackReason;
using Warning = DictationState::Warning;

// Fixes the microphone name so the no-sound warning text can be matched exactly; every other field
// keeps its default.
Pill::Snapshot snapshot(Phase phase) {
  Pill::Snapshot input;
  input.phase = std::move(phase);
  input.microphoneName = "Studio Mic";
  return input;
}

TEST(DictationPillPresentation, ShowsWhatEachPhaseIsDoing) {
  struct Case {
    Phase phase;
    bool visible;
    Glyph glyph;
    Severity severity;
    std::string status;
    std::string label;
    bool meter;
  };
  // Blocked, idle and armed phases are invisible but still carry an accessibility label. Only
  // listening uses the waveform glyph, the accent severity and the level meter.
  const Case cases[] = {
      {Phase::blocked(Block::accessibilityNotTrusted), false, Glyph::ring, Severity::neutral, "",
       "Dictation needs Accessibility access to type for you", false},
      {Phase::blocked(Block::secureInputActive), false, Glyph::ring, Severity::neutral, "",
       "Dictation is blocked while a password field is active", false},
      {Phase::blocked(Block::microphoneDenied), false, Glyph::ring, Severity::neutral, "",
       "Dictation needs microphone access", false},
      {Phase::blocked(Block::notEnabled), false, Glyph::ring, Severity::neutral, "",
       "Dictation is off", false},
      {Phase::idle(), false, Glyph::ring, Severity::neutral, "", "Dictation ready", false},
      {Phase::armed(), false, Glyph::ring, Severity::neutral, "", "Dictation ready", false},
      {Phase::arming(), true, Glyph::ring, Severity::neutral, "Getting ready…",
       "Dictation is starting", false},
      {Phase::listening(), true, Glyph::waveform, Severity::accent, "Listening…",
       "Dictation is listening", true},
      {Phase::finalising(), true, Glyph::ring, Severity::neutral, "Finishing…",
       "Dictation is finishing", false},
      {Phase::inserting(), true, Glyph::ring, Severity::neutral, "Typing…", "Dictation is typing",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase.description());
    Pill::Snapshot input = snapshot(c.phase);
    // The level 0.4 lies inside the clamp range, so every phase must pass it through unchanged.
    input.level = 0.4;
    const Pill pill = Pill::resolve(input);
    EXPECT_EQ(pill.isVisible, c.visible);
    EXPECT_EQ(pill.glyph, c.glyph);
    EXPECT_EQ(pill.severity, c.severity);
    EXPECT_EQ(pill.statusText, c.status);
    EXPECT_EQ(pill.accessibilityLabel, c.label);
    EXPECT_EQ(pill.showsLevelMeter, c.meter);
    EXPECT_EQ(pill.level, 0.4);
    EXPECT_EQ(pill.announcement, std::nullopt);
    EXPECT_EQ(pill.dwell, std::nullopt);
    // The helper leaves partial empty, and an empty partial must resolve to no text rather than an
    // empty string.
    EXPECT_EQ(pill.partialText, std::nullopt) << "an empty partial shows no text";
    EXPECT_TRUE(pill.truncatesHead);
  }
}

TEST(DictationPillPresentation, SettledOutcomesAnnounceTheirLabelAndDwell) {
  // Appended to the label of most held-back outcomes to say the words were kept. The
  // password-field case has no suffix, matching the state machine storing nothing when it refuses
  // a secure field.
  const std::string kept = ". What you said is in Recent dictation.";
  struct Case {
    Outcome outcome;
    Glyph glyph;
    Severity severity;
    std::string status;
    std::string label;
    std::optional<double> dwell;
  };
  // Builds a held-back row whose label is its status plus the kept suffix and which has no dwell,
  // for the reasons that share that shape.
  const auto heldBack = [&](HoldBackReason reason, std::string status) {
    return Case{Outcome::heldBack(reason),
                Glyph::bang,
                Severity::warning,
                status,
                status + kept,
                std::nullopt};
  };
  // Dwell times differ by outcome: 1.2 for accessibility, 2.5 for pasteboard, 3.0 at the cap, 1.8
  // for nothing heard and 0.8 for cancelled. Held-back and failed outcomes have none, so they stay
  // until acknowledged. Reaching the cap switches the glyph to bang even though text went in.
  const Case cases[] = {
      {Outcome::inserted(DictationState::Mechanism::accessibility), Glyph::check, Severity::accent,
       "Inserted", "Inserted", 1.2},
      {Outcome::inserted(DictationState::Mechanism::pasteboard), Glyph::check, Severity::accent,
       "Pasted — your clipboard was used", "Pasted — your clipboard was used", 2.5},
      {Outcome::insertedAtCap(DictationState::Mechanism::pasteboard), Glyph::bang,
       Severity::warning, "Stopped at 3 minutes · inserted what it heard",
       "Stopped at 3 minutes · inserted what it heard", 3.0},
      heldBack(HoldBackReason::connectionDropped, "Connection dropped"),
      heldBack(HoldBackReason::commitTimedOut, "The connection was slow"),
      heldBack(HoldBackReason::focusMoved, "The window changed"),
      heldBack(HoldBackReason::targetWindowDied, "That app closed"),
      {Outcome::heldBack(HoldBackReason::secureField), Glyph::bang, Severity::warning,
       "Can't type into a password field", "Can't type into a password field", std::nullopt},
      heldBack(HoldBackReason::notEditable, "That field can't be typed into"),
      heldBack(HoldBackReason::insertionFailed, "Couldn't type into that app"),
      heldBack(HoldBackReason::disabledMidHold, "Dictation was switched off"),
      {Outcome::failed("Microphone access was revoked."), Glyph::bang, Severity::warning,
       "Microphone access was revoked.", "Microphone access was revoked.", std::nullopt},
      {Outcome::nothingHeard(), Glyph::slash, Severity::neutral, "Didn't catch that",
       "Didn't catch that", 1.8},
      {Outcome::cancelled(), Glyph::slash, Severity::neutral, "Cancelled", "Cancelled", 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome.description());
    Pill::Snapshot input = snapshot(Phase::settled(c.outcome));
    // Leftover partial text, a warning and meeting flags are set on purpose; a settled pill must
    // drop all of them except the recording edge.
    input.partial = "left over";
    input.warning = Warning::noSound;
    input.meetingCapturing = true;
    input.isFirstDictationOfMeeting = true;
    const Pill pill = Pill::resolve(input);
    EXPECT_TRUE(pill.isVisible);
    EXPECT_EQ(pill.glyph, c.glyph);
    EXPECT_EQ(pill.severity, c.severity);
    EXPECT_EQ(pill.statusText, c.status);
    EXPECT_EQ(pill.accessibilityLabel, c.label);
    // Every settled outcome announces exactly its accessibility label.
    EXPECT_EQ(pill.announcement, c.label);
    EXPECT_EQ(pill.dwell, c.dwell);
    EXPECT_FALSE(pill.showsLevelMeter);
    EXPECT_EQ(pill.warningText, std::nullopt);
    EXPECT_EQ(pill.countdownText, std::nullopt);
    EXPECT_EQ(pill.partialText, std::nullopt);
    EXPECT_EQ(pill.recordingNotice, std::nullopt);
    EXPECT_TRUE(pill.showsRecordingEdge);
  }
}

TEST(DictationPillPresentation, ListeningShowsTheNoSoundWarningOrTheCountdown) {
  Pill::Snapshot silent = snapshot(Phase::listening());
  silent.warning = Warning::noSound;
  // Held for 170, the cap countdown would normally show, but the no-sound warning takes its place
  // and the countdown stays empty.
  silent.heldFor = 170;
  const Pill noSound = Pill::resolve(silent);
  // The warning names the snapshot's microphone, and the glyph and severity switch to bang and
  // warning while the meter stays on.
  EXPECT_EQ(noSound.warningText, "No sound from Studio Mic");
  EXPECT_EQ(noSound.glyph, Glyph::bang);
  EXPECT_EQ(noSound.severity, Severity::warning);
  EXPECT_EQ(noSound.accessibilityLabel, "Dictation is listening but hears no sound");
  EXPECT_EQ(noSound.countdownText, std::nullopt);
  EXPECT_TRUE(noSound.showsLevelMeter);

  struct Case {
    double heldFor;
    const char* countdown;
  };
  // The shown time is 180 minus heldFor, rounded to the nearest second with halves going up,
  // clamped to 0 through 180, and printed as m:ss. For example 159.6 leaves 20.4, shown as "0:20".
  // 179.5 leaves 0.5, shown as "0:01". 120.5 leaves 59.5, shown as "1:00". A NaN hold shows
  // "0:00".
  const Case cases[] = {{165, "0:15 left"},         {185, "0:00 left"},   {159.6, "0:20 left"},
                        {105, "1:15 left"},         {179.5, "0:01 left"}, {120.5, "1:00 left"},
                        {180, "0:00 left"},         {0, "3:00 left"},     {-1e300, "3:00 left"},
                        {std::nan(""), "0:00 left"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldFor);
    Pill::Snapshot input = snapshot(Phase::listening());
    input.warning = Warning::capApproaching;
    input.heldFor = c.heldFor;
    const Pill pill = Pill::resolve(input);
    EXPECT_EQ(pill.countdownText, c.countdown);
    EXPECT_EQ(pill.warningText, std::nullopt);
    EXPECT_EQ(pill.glyph, Glyph::waveform);
    EXPECT_EQ(pill.accessibilityLabel, "Dictation is listening");
  }
  Pill::Snapshot finishing = snapshot(Phase::finalising());
  finishing.warning = Warning::capApproaching;
  finishing.heldFor = 170;
  // The countdown shows only while listening; finishing with the same warning and hold time shows
  // none.
  EXPECT_EQ(Pill::resolve(finishing).countdownText, std::nullopt);
}

TEST(DictationPillPresentation, ClampsTheLevelInEveryPhase) {
  struct Case {
    double level;
    double shown;
  };
  // The level is clamped to 0 through 1, with NaN shown as 0 and infinity as 1.
  const Case cases[] = {{1.7, 1.0},
                        {-0.2, 0.0},
                        {std::numeric_limits<double>::quiet_NaN(), 0.0},
                        {std::numeric_limits<double>::infinity(), 1.0},
                        {0.25, 0.25}};
  // The armed pill is invisible yet must still clamp its level, hence the two phases.
  for (const Phase& phase : {Phase::armed(), Phase::listening()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(phase.description() + " " + std::to_string(c.level));
      Pill::Snapshot input = snapshot(phase);
      input.level = c.level;
      EXPECT_EQ(Pill::resolve(input).level, c.shown);
    }
  }
}

TEST(DictationPillPresentation, RecordingNoticeShowsOnlyOnTheFirstDictationWhileATakeRuns) {
  const std::string notice = "A meeting is recording — what you say goes into its transcript too";
  struct Case {
    Phase phase;
    bool meeting;
    bool first;
    bool edge;
    bool showsNotice;
  };
  // The notice needs a running meeting capture, the first dictation of that meeting, and an active
  // take: arming, listening, finalising or inserting. The recording edge follows the meeting flag
  // alone, in any phase including idle, blocked and settled.
  const Case cases[] = {
      {Phase::arming(), true, true, true, true},
      {Phase::listening(), true, true, true, true},
      {Phase::finalising(), true, true, true, true},
      {Phase::inserting(), true, true, true, true},
      {Phase::listening(), true, false, true, false},
      {Phase::listening(), false, true, false, false},
      {Phase::armed(), true, true, true, false},
      {Phase::idle(), true, true, true, false},
      {Phase::blocked(Block::notEnabled), true, true, true, false},
      {Phase::settled(Outcome::cancelled()), true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase.description());
    Pill::Snapshot input = snapshot(c.phase);
    input.meetingCapturing = c.meeting;
    input.isFirstDictationOfMeeting = c.first;
    const Pill pill = Pill::resolve(input);
    EXPECT_EQ(pill.showsRecordingEdge, c.edge);
    EXPECT_EQ(pill.recordingNotice, c.showsNotice ? std::optional(notice) : std::nullopt);
  }
}

TEST(DictationPillPresentation, PartialTextCarriesKeytermMarksWhileListeningAndFinishing) {
  // Partial text and its marks are shown while listening and while finalising, and both are
  // dropped once typing starts.
  for (const Phase& phase : {Phase::listening(), Phase::finalising()}) {
    SCOPED_TRACE(phase.description());
    Pill::Snapshot input = snapshot(phase);
    input.partial = "Ask Bob about bobsled";
    input.keyterms = {"bob"};
    const Pill pill = Pill::resolve(input);
    EXPECT_EQ(pill.partialText, "Ask Bob about bobsled");
    // A Mark is an offset and a length in characters: "Bob" starts at 4 and spans 3. "bobsled" is
    // skipped because the word runs on.
    EXPECT_EQ(pill.marks, (std::vector<Mark>{{4, 3}}));
  }
  Pill::Snapshot typing = snapshot(Phase::inserting());
  typing.partial = "Ask Bob";
  typing.keyterms = {"bob"};
  EXPECT_EQ(Pill::resolve(typing).partialText, std::nullopt);
  EXPECT_TRUE(Pill::resolve(typing).marks.empty());
}

TEST(DictationPillPresentation, MarksWholeWordKeytermsInCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> terms;
    std::vector<Mark> marks;
  };
  // Matching ignores case and needs whole words. A preceding letter, accented or not, blocks a
  // match, but a preceding digit does not. Empty and accented terms mark nothing. Offsets count
  // user-perceived characters, so the joined family emoji and the e with its combining accent
  // count as one each, placing "bob" at 4. Overlapping marks are kept and listed in term order,
  // not position order.
  const Case cases[] = {
      {"word, not the start of a longer word", "Ask Bob about bobsled", {"bob"}, {{4, 3}}},
      {"every whole occurrence", "bob, BOB and bob.", {"Bob"}, {{0, 3}, {5, 3}, {13, 3}}},
      {"inside a word", "bobbob", {"bob"}, {}},
      {"after an accented letter", "\u00e9bob", {"bob"}, {}},
      {"after a digit", "1bob", {"bob"}, {{1, 3}}},
      {"accented term ignored", "caf\u00e9 au lait", {"caf\u00e9", ""}, {}},
      {"offsets count characters",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467 e\u0301 bob",
       {"bob"},
       {{4, 3}}},
      {"overlapping terms keep term order",
       "Ask Bob now",
       {"ask bob", "ask", "now"},
       {{0, 7}, {0, 3}, {8, 3}}},
      {"multi-word term", "please ask bob now", {"ask bob"}, {{7, 7}}},
      {"empty text", "", {"bob"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pill::keytermMarks(c.text, c.terms), c.marks);
  }
}

TEST(DictationPillPresentation, BlankIsInvisibleAndGlyphsHaveTheirNames) {
  // Taken by reference, so blank() hands out one shared instance.
  const Pill& blank = Pill::blank();
  EXPECT_FALSE(blank.isVisible);
  EXPECT_EQ(blank.glyph, Glyph::ring);
  EXPECT_TRUE(blank.truncatesHead);
  EXPECT_EQ(blank.accessibilityLabel, "");
  // Every glyph must round-trip through its raw name.
  for (const Glyph glyph : Pill::allGlyphs) {
    EXPECT_EQ(dictationPillGlyphFromRaw(rawValue(glyph)), glyph);
  }
  EXPECT_EQ(rawValue(Glyph::waveform), "waveform");
  // The parse is case-sensitive: "Ring" is rejected although "ring" is a glyph.
  EXPECT_EQ(dictationPillGlyphFromRaw("Ring"), std::nullopt);
}

}  // namespace
}  // namespace quorvane
