#include "QuorvaneCaptureCore/MenuBarState.hpp"

namespace quorvane {
namespace {

constexpr std::array<std::string_view, 9> kGlyphNames = {
    "waveform", "ringDot", "halfFilled", "filled", "ringDotted", "triangleBang", "ringBar", "cross", "pauseBars"};

constexpr std::array<std::string_view, 9> kShapeNames = {
    "signedOut", "idle",      "armed",           "paused", "listeningLocally",
    "recording", "permissionMissing", "policyDisabled", "killed"};

constexpr std::array<Glyph, 9> kShapeGlyphs = {
    Glyph::ringDotted, Glyph::waveform,     Glyph::ringDot, Glyph::pauseBars, Glyph::halfFilled,
    Glyph::filled,     Glyph::triangleBang, Glyph::ringBar, Glyph::cross};

constexpr std::array<std::string_view, 6> kBadgeNames = {
    "deviceChanged", "uploading", "uploadFailing", "dictating", "farEndSilent", "authExpiredWithSpool"};

}  // namespace

std::string_view rawValue(Glyph glyph) { return kGlyphNames[static_cast<std::size_t>(glyph)]; }

std::optional<Glyph> glyphFromRaw(std::string_view raw) {
  for (const Glyph glyph : kAllGlyphs) {
    if (rawValue(glyph) == raw) return glyph;
  }
  return std::nullopt;
}

std::optional<CaptureShape> captureShapeFromRaw(int raw) {
  if (raw < 0 || raw >= static_cast<int>(kAllCaptureShapes.size())) return std::nullopt;
  return static_cast<CaptureShape>(raw);
}

std::string_view caseName(CaptureShape shape) { return kShapeNames[static_cast<std::size_t>(rawValue(shape))]; }

Glyph glyph(CaptureShape shape) { return kShapeGlyphs[static_cast<std::size_t>(rawValue(shape))]; }

bool looksLikeCapture(CaptureShape shape) {
  return shape == CaptureShape::listeningLocally || shape == CaptureShape::recording;
}

std::optional<CaptureBadge> captureBadgeFromRaw(int raw) {
  if (raw < 0 || raw >= static_cast<int>(kAllCaptureBadges.size())) return std::nullopt;
  return static_cast<CaptureBadge>(raw);
}

std::string_view caseName(CaptureBadge badge) { return kBadgeNames[static_cast<std::size_t>(rawValue(badge))]; }

}  // namespace quorvane
