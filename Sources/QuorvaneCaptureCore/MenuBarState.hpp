// The status-bar icon state: the nine shapes a capture can take (a higher shape wins), the glyph
// that draws each one, the six badges (a higher badge is more important) and the presentation
// resolved from the capture conditions. This is the one definition of the icon state; the glyph
// renderer, the status item and the page state all read it. Values only; callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "QuorvaneCaptureCore/MacCaptureState.hpp"

namespace quorvane {

// The nine icon drawings. The raw values are the case names; the order below is the listing order.
enum class Glyph {
  waveform,
  ringDot,
  halfFilled,
  filled,
  ringDotted,
  triangleBang,
  ringBar,
  cross,
  pauseBars
};

inline constexpr std::array<Glyph, 9> kAllGlyphs = {
    Glyph::waveform,     Glyph::ringDot, Glyph::halfFilled, Glyph::filled,   Glyph::ringDotted,
    Glyph::triangleBang, Glyph::ringBar, Glyph::cross,      Glyph::pauseBars};

std::string_view rawValue(Glyph glyph);
// Exact, case-sensitive match of one of the nine raw values.
std::optional<Glyph> glyphFromRaw(std::string_view raw);

// Ordered by raw value: a higher shape beats a lower one.
enum class CaptureShape : int {
  signedOut = 0,
  idle = 1,
  armed = 2,
  paused = 3,
  listeningLocally = 4,
  recording = 5,
  permissionMissing = 6,
  policyDisabled = 7,
  killed = 8,
};

inline constexpr std::array<CaptureShape, 9> kAllCaptureShapes = {CaptureShape::signedOut,
                                                                  CaptureShape::idle,
                                                                  CaptureShape::armed,
                                                                  CaptureShape::paused,
                                                                  CaptureShape::listeningLocally,
                                                                  CaptureShape::recording,
                                                                  CaptureShape::permissionMissing,
                                                                  CaptureShape::policyDisabled,
                                                                  CaptureShape::killed};

constexpr int rawValue(CaptureShape shape) { return static_cast<int>(shape); }
// Accepts 0 to 8.
std::optional<CaptureShape> captureShapeFromRaw(int raw);
// The declared case name ("signedOut", "listeningLocally", …), as the page state spells it.
std::string_view caseName(CaptureShape shape);
Glyph glyph(CaptureShape shape);
// True for the two shapes that show a running capture: listeningLocally and recording.
bool looksLikeCapture(CaptureShape shape);

// Ordered by raw value: a higher badge is more important.
enum class CaptureBadge : int {
  deviceChanged = 0,
  uploading = 1,
  uploadFailing = 2,
  dictating = 3,
  farEndSilent = 4,
  authExpiredWithSpool = 5,
};

inline constexpr std::array<CaptureBadge, 6> kAllCaptureBadges = {
    CaptureBadge::deviceChanged, CaptureBadge::uploading,    CaptureBadge::uploadFailing,
    CaptureBadge::dictating,     CaptureBadge::farEndSilent, CaptureBadge::authExpiredWithSpool};

constexpr int rawValue(CaptureBadge badge) { return static_cast<int>(badge); }
// Accepts 0 to 5.
std::optional<CaptureBadge> captureBadgeFromRaw(int raw);
// The declared case name ("deviceChanged", …, "authExpiredWithSpool").
std::string_view caseName(CaptureBadge badge);

struct MenuBarPresentation {
  CaptureShape shape = CaptureShape::signedOut;
  std::optional<CaptureBadge> badge;   // the most important badge that holds
  std::vector<CaptureBadge> alsoTrue;  // every other badge that holds, most important first

  Glyph glyph() const { return quorvane::glyph(shape); }
  bool operator==(const MenuBarPresentation&) const = default;

  static MenuBarPresentation resolve(const CaptureConditions& conditions);
};

}  // namespace quorvane
