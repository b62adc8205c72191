/*
 * Verifies the MenuBarState enums and MenuBarPresentation::resolve. The enum tests pin each
 * CaptureShape, Glyph and CaptureBadge to its raw value, case name and listing order, and check
 * that parsing rejects anything outside that table. The resolve tests build CaptureConditions from
 * the compact Flags struct. They check that one shape is picked by priority, and that the badges
 * come back as one primary badge plus the rest in importance order.
 */
#include "QuorvaneCaptureCore/MenuBarState.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// Cases follow kAllCaptureShapes order with raw values 0 to 8, so −1 and 9 parse to nothing. Only
// listeningLocally and recording look like capture.
TEST(CaptureShape, MapsEveryShapeToItsRawValueNameAndGlyph) {
  struct Case {
    CaptureShape shape;
    int raw;
    const char* name;
    Glyph glyph;
    bool capture;
  };
  const Case cases[] = {
      {CaptureShape::signedOut, 0, "signedOut", Glyph::ringDotted, false},
      {CaptureShape::idle, 1, "idle", Glyph::waveform, false},
      {CaptureShape::armed, 2, "armed", Glyph::ringDot, false},
      {CaptureShape::paused, 3, "paused", Glyph::pauseBars, false},
      {CaptureShape::listeningLocally, 4, "listeningLocally", Glyph::halfFilled, true},
      {CaptureShape::recording, 5, "recording", Glyph::filled, true},
      {CaptureShape::permissionMissing, 6, "permissionMissing", Glyph::triangleBang, false},
      {CaptureShape::policyDisabled, 7, "policyDisabled", Glyph::ringBar, false},
      {CaptureShape::killed, 8, "killed", Glyph::cross, false},
  };
  ASSERT_EQ(std::size(cases), kAllCaptureShapes.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kAllCaptureShapes[i], c.shape);
    EXPECT_EQ(rawValue(c.shape), c.raw);
    EXPECT_EQ(captureShapeFromRaw(c.raw), c.shape);
    EXPECT_EQ(caseName(c.shape), c.name);
    EXPECT_EQ(glyph(c.shape), c.glyph);
    EXPECT_EQ(looksLikeCapture(c.shape), c.capture);
  }
  // The comparison goes by raw value, so recording ranks below permissionMissing.
  EXPECT_LT(CaptureShape::recording, CaptureShape::permissionMissing);
  EXPECT_EQ(captureShapeFromRaw(-1), std::nullopt);
  EXPECT_EQ(captureShapeFromRaw(9), std::nullopt);
}

// Glyph raw values are the case names as strings, listed in kAllGlyphs order, which differs from
// the shape order. Parsing is exact: wrong case, an empty string, a trailing space or a different
// separator all fail.
TEST(Glyph, RawValuesAreTheCaseNamesInListingOrderAndParseExactly) {
  const char* names[] = {"waveform",     "ringDot", "halfFilled", "filled",   "ringDotted",
                         "triangleBang", "ringBar", "cross",      "pauseBars"};
  ASSERT_EQ(std::size(names), kAllGlyphs.size());
  for (std::size_t i = 0; i < kAllGlyphs.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(rawValue(kAllGlyphs[i]), names[i]);
    EXPECT_EQ(glyphFromRaw(names[i]), kAllGlyphs[i]);
  }
  for (const std::string bad : {"Waveform", "", "ringdot", "cross ", "pause_bars"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(glyphFromRaw(bad), std::nullopt);
  }
}

// Badge raw values run 0 to 5 in listing order, so 6 is rejected.
TEST(CaptureBadge, MapsEveryBadgeToItsRawValueAndName) {
  const char* names[] = {"deviceChanged", "uploading",    "uploadFailing",
                         "dictating",     "farEndSilent", "authExpiredWithSpool"};
  ASSERT_EQ(std::size(names), kAllCaptureBadges.size());
  for (int raw = 0; raw < 6; ++raw) {
    SCOPED_TRACE(names[raw]);
    const CaptureBadge badge = kAllCaptureBadges[static_cast<std::size_t>(raw)];
    EXPECT_EQ(rawValue(badge), raw);
    EXPECT_EQ(captureBadgeFromRaw(raw), badge);
    EXPECT_EQ(caseName(badge), names[raw]);
  }
  EXPECT_EQ(captureBadgeFromRaw(-1), std::nullopt);
  EXPECT_EQ(captureBadgeFromRaw(6), std::nullopt);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// Every flag defaults to false, so a case sets only what it tests. The brace initialiser in the
// killed case fills the first eight members, signedIn through armed, in declaration order.
struct Flags {
  bool signedIn = false, paused = false, killed = false, policy = false, permission = false,
       recording = false, preRoll = false, armed = false, farEndSilent = false, failing = false,
       deviceChanged = false, dictating = false;
  // A negative count raises no upload badge, as a case below checks.
  std::int64_t pending = 0;
};

CaptureConditions conditionsOf(const Flags& f) {
  CaptureConditions c;
  c.signedIn = f.signedIn;
  c.paused = f.paused;
  c.killedByServer = f.killed;
  c.disabledByPolicy = f.policy;
  c.missingPermission = f.permission;
  c.recording = f.recording;
  c.preRollBuffering = f.preRoll;
  c.armed = f.armed;
  c.farEndSilent = f.farEndSilent;
  c.uploadsPending = f.pending;
  c.uploadFailing = f.failing;
  c.deviceJustChanged = f.deviceChanged;
  c.dictating = f.dictating;
  return c;
}

// Baseline for most cases: signed in with nothing else set, which resolves to idle.
Flags signedIn() {
  Flags f;
  f.signedIn = true;
  return f;
}

// Killed beats everything, policy beats a missing permission, and a missing permission beats
// recording. Pausing only counts during a recording, so pausing alone stays idle. Recording beats
// pre-roll, pre-roll alone is listeningLocally, and signing out overrides arming.
TEST(MenuBarPresentation, TheHighestCandidateShapeWins) {
  struct Case {
    const char* name;
    Flags flags;
    CaptureShape shape;
  };
  std::vector<Case> cases = {{"nothing", Flags{}, CaptureShape::signedOut},
                             {"signed in", signedIn(), CaptureShape::idle}};
  // Each added case starts from signedIn() and applies its change, so only the named flags differ.
  auto add = [&](const char* name, auto change, CaptureShape shape) {
    Flags f = signedIn();
    change(f);
    cases.push_back({name, f, shape});
  };
  add(
      "recording and paused", [](Flags& f) { f.recording = f.paused = true; },
      CaptureShape::paused);
  add(
      "recording and pre-roll", [](Flags& f) { f.recording = f.preRoll = true; },
      CaptureShape::recording);
  add(
      "pre-roll alone", [](Flags& f) { f.preRoll = true; }, CaptureShape::listeningLocally);
  add(
      "paused alone", [](Flags& f) { f.paused = true; }, CaptureShape::idle);
  add(
      "armed", [](Flags& f) { f.armed = true; }, CaptureShape::armed);
  add(
      "armed while signed out",
      [](Flags& f) {
        f.armed = true;
        f.signedIn = false;
      },
      CaptureShape::signedOut);
  add(
      "permission over recording", [](Flags& f) { f.permission = f.recording = true; },
      CaptureShape::permissionMissing);
  add(
      "policy", [](Flags& f) { f.policy = f.permission = true; }, CaptureShape::policyDisabled);
  add(
      "killed over everything",
      [](Flags& f) { f = Flags{true, true, true, true, true, true, true, true}; },
      CaptureShape::killed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuBarPresentation presentation = MenuBarPresentation::resolve(conditionsOf(c.flags));
    EXPECT_EQ(presentation.shape, c.shape);
    EXPECT_EQ(presentation.glyph(), glyph(c.shape));
  }
}

// When signed out, waiting uploads raise authExpiredWithSpool ahead of the other badges. A failing
// upload replaces the uploading badge instead of joining it, and a negative pending count raises
// nothing. alsoTrue lists the remaining badges in importance order (farEndSilent, dictating,
// uploading, deviceChanged), which is not their raw order.
TEST(MenuBarPresentation, BadgesAreOrderedByImportance) {
  using B = CaptureBadge;
  struct Case {
    const char* name;
    Flags flags;
    std::optional<B> badge;
    std::vector<B> alsoTrue;
  };
  Flags spool;  // signed out with recordings waiting
  spool.pending = 2;
  spool.farEndSilent = spool.deviceChanged = true;
  Flags failing = signedIn();
  failing.pending = 1;
  failing.failing = true;
  Flags all = signedIn();
  all.pending = 1;
  all.farEndSilent = all.deviceChanged = all.dictating = true;
  Flags negative = signedIn();
  negative.pending = -3;
  const Case cases[] = {
      {"none", signedIn(), std::nullopt, {}},
      {"signed out with spool",
       spool,
       B::authExpiredWithSpool,
       {B::farEndSilent, B::uploading, B::deviceChanged}},
      {"failing hides uploading", failing, B::uploadFailing, {}},
      {"every signed-in badge",
       all,
       B::farEndSilent,
       {B::dictating, B::uploading, B::deviceChanged}},
      {"negative pending count", negative, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MenuBarPresentation presentation = MenuBarPresentation::resolve(conditionsOf(c.flags));
    EXPECT_EQ(presentation.badge, c.badge);
    EXPECT_EQ(presentation.alsoTrue, c.alsoTrue);
  }
}

}  // namespace
}  // namespace quorvane
