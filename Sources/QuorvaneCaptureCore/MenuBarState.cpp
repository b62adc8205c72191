/*
 * Turns capture conditions into the status-bar icon: one winning shape, the glyph that draws it,
 * the most important badge and the rest. Each enum's names and glyphs sit in tables indexed by its
 * raw value, so every table must keep the enum's declared order. winningShape collects each shape
 * whose condition holds and takes the highest. resolve collects badges the same way and sorts them
 * most important first.
 */
#include "QuorvaneCaptureCore/MenuBarState.hpp"

#include <algorithm>

#include "Platform/Foundation/RawValue.hpp"

namespace quorvane {
namespace {

constexpr std::array<std::string_view, 9> kGlyphNames = {"waveform", "ringDot",    "halfFilled",
                                                         "filled",   "ringDotted", "triangleBang",
                                                         "ringBar",  "cross",      "pauseBars"};

constexpr std::array<std::string_view, 9> kShapeNames = {
    "signedOut",         "idle",           "armed", "paused", "listeningLocally", "recording",
    "permissionMissing", "policyDisabled", "killed"};

// One glyph per shape in CaptureShape raw-value order: index 3 (paused) draws pauseBars and index
// 5 (recording) draws filled.
constexpr std::array<Glyph, 9> kShapeGlyphs = {
    Glyph::ringDotted, Glyph::waveform,     Glyph::ringDot, Glyph::pauseBars, Glyph::halfFilled,
    Glyph::filled,     Glyph::triangleBang, Glyph::ringBar, Glyph::cross};

constexpr std::array<std::string_view, 6> kBadgeNames = {"deviceChanged", "uploading",
                                                         "uploadFailing", "dictating",
                                                         "farEndSilent",  "authExpiredWithSpool"};

// Each true condition adds its shape and the highest raw value wins, so killed beats everything.
// Idle is never added; it is only the fallback when nothing is, which needs signedIn with no
// blocker, no capture and not armed. Example: signed in, recording and missing permission gives
// [permissionMissing, recording], and permissionMissing (6) beats recording (5).
CaptureShape winningShape(const CaptureConditions& c) {
  std::vector<CaptureShape> candidates;
  if (c.killedByServer) candidates.push_back(CaptureShape::killed);
  if (c.disabledByPolicy) candidates.push_back(CaptureShape::policyDisabled);
  if (c.missingPermission) candidates.push_back(CaptureShape::permissionMissing);
  // A pause only counts while something is being captured.
  if (c.recording || c.preRollBuffering) {
    if (c.paused) {
      candidates.push_back(CaptureShape::paused);
    } else {
      if (c.recording) candidates.push_back(CaptureShape::recording);
      if (c.preRollBuffering) candidates.push_back(CaptureShape::listeningLocally);
    }
  }
  if (c.armed && c.signedIn) candidates.push_back(CaptureShape::armed);
  // signedOut is the lowest shape, so it wins only when no other shape was added.
  if (!c.signedIn) candidates.push_back(CaptureShape::signedOut);
  if (candidates.empty()) return CaptureShape::idle;
  return *std::max_element(candidates.begin(), candidates.end());
}

}  // namespace

std::string_view rawValue(Glyph glyph) { return kGlyphNames[static_cast<std::size_t>(glyph)]; }

std::optional<Glyph> glyphFromRaw(std::string_view raw) {
  return caseWithRawValue(kAllGlyphs, raw);
}

// Values outside 0 to 8 give none; the cast relies on the shapes being numbered 0 to 8 without
// gaps.
std::optional<CaptureShape> captureShapeFromRaw(int raw) {
  if (raw < 0 || raw >= static_cast<int>(kAllCaptureShapes.size())) return std::nullopt;
  return static_cast<CaptureShape>(raw);
}

std::string_view caseName(CaptureShape shape) {
  return kShapeNames[static_cast<std::size_t>(rawValue(shape))];
}

Glyph glyph(CaptureShape shape) { return kShapeGlyphs[static_cast<std::size_t>(rawValue(shape))]; }

bool looksLikeCapture(CaptureShape shape) {
  return shape == CaptureShape::listeningLocally || shape == CaptureShape::recording;
}

std::optional<CaptureBadge> captureBadgeFromRaw(int raw) {
  if (raw < 0 || raw >= static_cast<int>(kAllCaptureBadges.size())) return std::nullopt;
  return static_cast<CaptureBadge>(raw);
}

std::string_view caseName(CaptureBadge badge) {
  return kBadgeNames[static_cast<std::size_t>(rawValue(badge))];
}

MenuBarPresentation MenuBarPresentation::resolve(const CaptureConditions& conditions) {
  // Any count of 1 or more means uploads are waiting; zero or negative means none.
  const bool pending = conditions.uploadsPending >= 1;
  std::vector<CaptureBadge> badges;
  if (conditions.deviceJustChanged) badges.push_back(CaptureBadge::deviceChanged);
  // Failing uploads show only uploadFailing, so uploading and uploadFailing never appear together.
  if (pending && !conditions.uploadFailing) badges.push_back(CaptureBadge::uploading);
  if (conditions.uploadFailing) badges.push_back(CaptureBadge::uploadFailing);
  if (conditions.dictating) badges.push_back(CaptureBadge::dictating);
  if (conditions.farEndSilent) badges.push_back(CaptureBadge::farEndSilent);
  if (!conditions.signedIn && pending) badges.push_back(CaptureBadge::authExpiredWithSpool);
  // Badges are pushed once each in ascending raw-value order, so sorting by greater puts the most
  // important first. Example: device changed, 2 uploads pending and dictating gives [dictating,
  // uploading, deviceChanged]: badge is dictating and alsoTrue is [uploading, deviceChanged].
  std::stable_sort(badges.begin(), badges.end(), std::greater<>());

  MenuBarPresentation presentation;
  presentation.shape = winningShape(conditions);
  if (!badges.empty()) {
    presentation.badge = badges.front();
    presentation.alsoTrue.assign(badges.begin() + 1, badges.end());
  }
  return presentation;
}

}  // namespace quorvane
