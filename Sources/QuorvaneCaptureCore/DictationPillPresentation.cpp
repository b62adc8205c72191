/*
 * Turns a snapshot of the dictation state into what the pill shows and what screen readers hear.
 * resolve copies the blank presentation and then fills fields by phase: listening goes through
 * listening(), settled outcomes through settled(), and partial transcripts through showPartial,
 * which highlights the snapshot's key terms with keytermMarks. No state is kept between calls
 * besides the shared blank presentation.
 */
#include "QuorvaneCaptureCore/DictationPillPresentation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/Foundation/RawValue.hpp"
#include "Platform/Foundation/Text.hpp"

namespace quorvane {
namespace {

using Glyph = DictationPillPresentation::Glyph;
using Severity = DictationPillPresentation::Severity;
using Mark = DictationPillPresentation::Mark;
using Phase = DictationState::Phase;
using Outcome = DictationState::Outcome;
using HoldBackReason = DictationState::HoldBackReason;

// The countdown counts down from the session cap and is clamped to it.
constexpr double kCap = DictationState::sessionCap;
constexpr const char* kRecordingNotice =
    "A meeting is recording — what you say goes into its transcript too";
constexpr const char* kKeptSuffix = ". What you said is in Recent dictation.";

// Levels above full scale are clamped: 1.7 shows as 1.0, while 0.4 passes through.
double clampedLevel(double level) {
  if (!(level > 0)) return 0;  // negative and not-a-number levels alike
  return std::min(level, 1.0);
}

// Seconds rounded half away from zero, floored at 0, as "m:ss left".
std::string countdown(double remaining) {
  const double rounded = std::round(remaining);
  // Not-a-number and negative remainders show 0; the cap keeps any input convertible.
  const long seconds = rounded > 0 ? static_cast<long>(std::min(rounded, kCap)) : 0;
  char text[32];
  // Whole minutes, then seconds padded to two digits: a remainder of 65.4 rounds to 65 and shows
  // "1:05 left"; 12.5 rounds to 13 and shows "0:13 left".
  std::snprintf(text, sizeof text, "%ld:%02ld left", seconds / 60, seconds % 60);
  return text;
}

// Only the accessibility label carries the blocked reason; resolve sets no status text for a
// blocked phase.
std::string blockedLabel(DictationState::Block block) {
  switch (block) {
    case DictationState::Block::accessibilityNotTrusted:
      return "Dictation needs Accessibility access to type for you";
    case DictationState::Block::secureInputActive:
      return "Dictation is blocked while a password field is active";
    case DictationState::Block::microphoneDenied:
      return "Dictation needs microphone access";
    case DictationState::Block::notEnabled:
      return "Dictation is off";
  }
  return {};
}

const char* heldBackText(HoldBackReason reason) {
  switch (reason) {
    case HoldBackReason::connectionDropped:
      return "Connection dropped";
    case HoldBackReason::commitTimedOut:
      return "The connection was slow";
    case HoldBackReason::focusMoved:
      return "The window changed";
    case HoldBackReason::targetWindowDied:
      return "That app closed";
    case HoldBackReason::secureField:
      return "Can't type into a password field";
    case HoldBackReason::notEditable:
      return "That field can't be typed into";
    case HoldBackReason::insertionFailed:
      return "Couldn't type into that app";
    case HoldBackReason::disabledMidHold:
      return "Dictation was switched off";
  }
  return "";
}

// Sets the same five fields for every settled outcome through one lambda, so none is left over
// from the blank presentation; heldBack and failed get no dwell, the others a fixed number.
void settled(const Outcome& outcome, DictationPillPresentation& pill) {
  const auto show = [&pill](Glyph glyph, Severity severity, std::string status, std::string label,
                            std::optional<double> dwell) {
    pill.glyph = glyph;
    pill.severity = severity;
    pill.statusText = std::move(status);
    pill.accessibilityLabel = std::move(label);
    pill.dwell = dwell;
  };
  switch (outcome.kind) {
    case Outcome::Kind::inserted:
      // Only the accessibility mechanism reads "Inserted"; every other mechanism is reported as a
      // paste through the clipboard, with a dwell of 2.5 instead of 1.2.
      if (outcome.via == DictationState::Mechanism::accessibility) {
        show(Glyph::check, Severity::accent, "Inserted", "Inserted", 1.2);
      } else {
        show(Glyph::check, Severity::accent, "Pasted — your clipboard was used",
             "Pasted — your clipboard was used", 2.5);
      }
      break;
    case Outcome::Kind::insertedAtCap:
      show(Glyph::bang, Severity::warning, "Stopped at 3 minutes · inserted what it heard",
           "Stopped at 3 minutes · inserted what it heard", 3.0);
      break;
    case Outcome::Kind::heldBack: {
      const std::string status = heldBackText(outcome.reason);
      // The suffix promises what the state machine does: only a password field's text is dropped.
      const std::string label =
          DictationState::mayKeepText(outcome.reason) ? status + kKeptSuffix : status;
      show(Glyph::bang, Severity::warning, status, label, std::nullopt);
      break;
    }
    case Outcome::Kind::failed:
      // A failure shows the state machine's own message, unchanged, as both status and label.
      show(Glyph::bang, Severity::warning, outcome.message, outcome.message, std::nullopt);
      break;
    case Outcome::Kind::nothingHeard:
      show(Glyph::slash, Severity::neutral, "Didn't catch that", "Didn't catch that", 1.8);
      break;
    case Outcome::Kind::cancelled:
      show(Glyph::slash, Severity::neutral, "Cancelled", "Cancelled", 0.8);
      break;
  }
  // Runs after every case, so each settled outcome announces exactly its accessibility label,
  // including the kept-text suffix when it applies.
  pill.announcement = pill.accessibilityLabel;
}

void showPartial(const DictationPillPresentation::Snapshot& snapshot,
                 DictationPillPresentation& pill) {
  // An empty partial leaves partialText and marks as the blank presentation has them.
  if (snapshot.partial.empty()) return;
  pill.partialText = snapshot.partial;
  pill.marks = DictationPillPresentation::keytermMarks(snapshot.partial, snapshot.keyterms);
}

void listening(const DictationPillPresentation::Snapshot& snapshot,
               DictationPillPresentation& pill) {
  pill.glyph = Glyph::waveform;
  pill.severity = Severity::accent;
  pill.statusText = "Listening…";
  pill.showsLevelMeter = true;
  pill.accessibilityLabel = "Dictation is listening";
  showPartial(snapshot, pill);
  // noSound and capApproaching are exclusive: no sound swaps the glyph, severity and label to the
  // warning form, while an approaching cap keeps the listening look and only adds the countdown.
  if (snapshot.warning == DictationState::Warning::noSound) {
    pill.warningText = "No sound from " + snapshot.microphoneName;
    pill.glyph = Glyph::bang;
    pill.severity = Severity::warning;
    pill.accessibilityLabel = "Dictation is listening but hears no sound";
  } else if (snapshot.warning == DictationState::Warning::capApproaching) {
    pill.countdownText = countdown(kCap - snapshot.heldFor);
  }
}

bool isAsciiOnly(std::string_view text) {
  // The cast matters where char is signed: bytes of multi-byte UTF-8 sequences would otherwise be
  // negative and pass the test.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isLetterCharacter(std::string_view character) {
  // A character counts as a letter by its first code point, so a letter followed by combining
  // marks still counts.
  const std::optional<char32_t> first = Text::firstCodePoint(character);
  return first && Text::isLetter(*first);
}

}  // namespace

std::string_view rawValue(DictationPillPresentation::Glyph glyph) {
  switch (glyph) {
    case Glyph::waveform:
      return "waveform";
    case Glyph::ring:
      return "ring";
    case Glyph::check:
      return "check";
    case Glyph::bang:
      return "bang";
    case Glyph::slash:
      return "slash";
  }
  return {};
}

std::optional<DictationPillPresentation::Glyph> dictationPillGlyphFromRaw(std::string_view raw) {
  return caseWithRawValue(DictationPillPresentation::allGlyphs, raw);
}

const DictationPillPresentation& DictationPillPresentation::blank() {
  // A function-local static is built once, on the first call, and shared; resolve copies it before
  // changing anything.
  static const DictationPillPresentation invisible;
  return invisible;
}

DictationPillPresentation DictationPillPresentation::resolve(const Snapshot& snapshot) {
  // Starting from the blank copy means every field a phase does not set keeps its blank value,
  // while the recording edge and level are set for every phase, blocked and settled included.
  DictationPillPresentation pill = blank();
  pill.showsRecordingEdge = snapshot.meetingCapturing;
  pill.level = clampedLevel(snapshot.level);
  // The meeting notice appears only on the first dictation of a capturing meeting and only in the
  // four in-progress phases; a settled pill never carries it.
  const auto noticeRule = [&] {
    if (snapshot.meetingCapturing && snapshot.isFirstDictationOfMeeting) {
      pill.recordingNotice = kRecordingNotice;
    }
  };
  switch (snapshot.phase.kind) {
    // Blocked, idle and armed set only a label and leave isVisible as blank() has it.
    case Phase::Kind::blocked:
      pill.accessibilityLabel = blockedLabel(snapshot.phase.block);
      break;
    case Phase::Kind::idle:
    case Phase::Kind::armed:
      pill.accessibilityLabel = "Dictation ready";
      break;
    case Phase::Kind::arming:
      pill.isVisible = true;
      pill.statusText = "Getting ready…";
      pill.accessibilityLabel = "Dictation is starting";
      noticeRule();
      break;
    case Phase::Kind::listening:
      pill.isVisible = true;
      listening(snapshot, pill);
      noticeRule();
      break;
    case Phase::Kind::finalising:
      pill.isVisible = true;
      pill.statusText = "Finishing…";
      pill.accessibilityLabel = "Dictation is finishing";
      showPartial(snapshot, pill);
      noticeRule();
      break;
    case Phase::Kind::inserting:
      pill.isVisible = true;
      pill.statusText = "Typing…";
      pill.accessibilityLabel = "Dictation is typing";
      noticeRule();
      break;
    case Phase::Kind::settled:
      pill.isVisible = true;
      settled(snapshot.phase.outcome, pill);
      break;
  }
  return pill;
}

std::vector<Mark> DictationPillPresentation::keytermMarks(std::string_view text,
                                                          const std::vector<std::string>& terms) {
  // Matching works on user-perceived characters lowered one at a time, so each Mark's offset and
  // length count characters, not bytes.
  const std::vector<std::string_view> characters = Text::graphemes(text);
  std::vector<std::string> lowered;
  lowered.reserve(characters.size());
  for (const std::string_view character : characters)
    lowered.push_back(Text::lowercased(character));
  const auto isLetterAt = [&characters](std::size_t index) {
    return index < characters.size() && isLetterCharacter(characters[index]);
  };

  std::vector<Mark> marks;
  for (const std::string& term : terms) {
    // Empty terms and terms with any non-ASCII byte are skipped, so lowering a term never changes
    // its character count.
    if (term.empty() || !isAsciiOnly(term)) continue;
    const std::string lowerTerm = Text::lowercased(term);
    std::vector<std::string> termCharacters;
    for (const std::string_view character : Text::graphemes(lowerTerm)) {
      termCharacters.emplace_back(character);
    }
    const std::size_t n = termCharacters.size();
    // After a match the scan resumes past it, otherwise it moves on by one character: with the
    // term "api" in "API keys, apis", offset 0 is marked and offset 10 is not, because "s"
    // follows.
    for (std::size_t i = 0; i + n <= lowered.size();) {
      const bool matches = std::equal(termCharacters.begin(), termCharacters.end(),
                                      lowered.begin() + static_cast<std::ptrdiff_t>(i));
      // A whole word has no letter directly before or after it; digits, punctuation and either end
      // of the text all count as boundaries.
      const bool wholeWord = matches && !(i > 0 && isLetterAt(i - 1)) && !isLetterAt(i + n);
      if (!wholeWord) {
        ++i;
        continue;
      }
      marks.push_back(Mark{static_cast<int>(i), static_cast<int>(n)});
      i += n;
    }
  }
  // Marks from different terms may overlap; the stable sort orders them by offset and keeps term
  // order among equal offsets.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const Mark& a, const Mark& b) { return a.offset < b.offset; });
  return marks;
}

}  // namespace quorvane
