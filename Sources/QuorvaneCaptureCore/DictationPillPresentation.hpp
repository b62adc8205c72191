// What the dictation pill shows, as a pure value: the small floating bar near the bottom of the
// screen that tells what dictation is doing. resolve() turns a snapshot of the dictation state and
// the microphone into every text the user reads and every text given to assistive technologies;
// the pill window only draws it. Pure functions and constants; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaneCaptureCore/DictationState.hpp"

namespace quorvane {

struct DictationPillPresentation {
  static constexpr double width = 520;        // points
  static constexpr double cornerRadius = 14;  // points
  static constexpr double bottomInset = 28;   // points above the bottom of the visible screen area

  // The symbol at the pill's leading edge.
  enum class Glyph { waveform, ring, check, bang, slash };
  static constexpr std::array<Glyph, 5> allGlyphs = {Glyph::waveform, Glyph::ring, Glyph::check,
                                                     Glyph::bang, Glyph::slash};
  // The tint of the glyph and the status text.
  enum class Severity { neutral, warning, accent };

  // A highlighted keyterm of the partial text, counted in user-perceived characters (not bytes or
  // UTF-16 code units: a drawing layer converts before underlining).
  struct Mark {
    int offset = 0;
    int length = 0;
    bool operator==(const Mark&) const = default;
  };

  struct Snapshot {
    DictationState::Phase phase = DictationState::Phase::idle();
    std::string partial{};
    std::optional<DictationState::Warning> warning{};
    bool meetingCapturing = false;
    bool isFirstDictationOfMeeting = false;  // the recording notice is not yet shown this meeting
    std::string microphoneName{};
    double level = 0;    // live microphone peak, nominally 0 to 1
    double heldFor = 0;  // seconds the key has been held
    std::vector<std::string> keyterms{};
    bool reduceMotion = false;  // resolve takes no decision from it

    bool operator==(const Snapshot&) const = default;
  };

  Glyph glyph = Glyph::ring;
  std::string statusText{};
  Severity severity = Severity::neutral;
  std::optional<std::string> warningText{};
  std::optional<std::string> countdownText{};  // time left before the cap
  std::optional<std::string> partialText{};
  std::vector<Mark> marks{};  // keyterms in partialText, by ascending offset
  bool truncatesHead = true;  // a partial text too long for the pill keeps its end visible
  bool showsRecordingEdge = false;
  std::optional<std::string> recordingNotice{};
  bool showsLevelMeter = false;
  double level = 0;  // 0 to 1
  std::string accessibilityLabel{};
  std::optional<std::string> announcement{};  // to be announced once
  // How long an outcome stays shown before the pill hides and the outcome is acknowledged; absent:
  // until the next presentation.
  std::optional<double> dwell{};
  bool isVisible = false;

  bool operator==(const DictationPillPresentation&) const = default;

  // The invisible pill.
  static const DictationPillPresentation& blank();
  static DictationPillPresentation resolve(const Snapshot& snapshot);
  // Whole-word, case-insensitive occurrences of each ASCII term in `text`; terms that are empty or
  // hold any character beyond ASCII are skipped. Matches of one term never overlap; marks of
  // different terms may, and stay in term order at equal offsets.
  static std::vector<Mark> keytermMarks(std::string_view text,
                                        const std::vector<std::string>& terms);
};

std::string_view rawValue(DictationPillPresentation::Glyph glyph);
std::optional<DictationPillPresentation::Glyph> dictationPillGlyphFromRaw(std::string_view raw);

}  // namespace quorvane
