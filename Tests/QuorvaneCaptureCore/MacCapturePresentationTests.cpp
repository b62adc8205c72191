/*
 * Checks MacCapturePresentation::resolve, which turns a MacCaptureState into what the Mac UI
 * shows: a source-loss warning, derived CaptureConditions, upload card and HUD visibility, the
 * capture path and the recap card. Each test builds a state, either with stateIn or by hand,
 * resolves it and compares one part of the result. resolve is called statically on the state
 * alone, so every case stands on its own.
 */
#include "QuorvaneCaptureCore/MacCapturePresentation.hpp"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using Phase = MacCaptureState::Phase;
using Source = MacCaptureState::SourceStatus;

// Sets only the phase and the two actual source statuses; every other field keeps its default.
// Results therefore come from these three values plus whatever a test sets afterwards.
MacCaptureState stateIn(Phase phase, Source mic = Source::inactive,
                        Source system = Source::inactive) {
  MacCaptureState state;
  state.phase = phase;
  state.actualSources.mic = mic;
  state.actualSources.system = system;
  return state;
}

TEST(MacCapturePresentation, WarnsAboutALostSourceOnlyWhileRecording) {
  struct Case {
    Phase phase;
    Source mic;
    Source system;
    std::optional<std::string> warning;
  };
  // When one source is lost, the warning names it and the source still capturing. A loss paired
  // with an unavailable or also-lost source gets the generic sentence. Nothing lost, or any phase
  // other than recording (paused and idle here), gives no warning.
  const Case cases[] = {
      {Phase::recording, Source::capturing, Source::lost,
       "System audio was lost; microphone is still recording."},
      {Phase::recording, Source::lost, Source::capturing,
       "Microphone was lost; system audio is still recording."},
      {Phase::recording, Source::lost, Source::unavailable,
       "A requested recording source was lost."},
      {Phase::recording, Source::lost, Source::lost, "A requested recording source was lost."},
      {Phase::recording, Source::inactive, Source::inactive, std::nullopt},
      {Phase::paused, Source::lost, Source::unavailable, std::nullopt},
      {Phase::idle, Source::capturing, Source::lost, std::nullopt},
  };
  for (const Case& c : cases) {
    // Enums are cast to int because they have no stream output, so the trace shows their numeric
    // values.
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.phase) << " " << static_cast<int>(c.mic)
                                    << " " << static_cast<int>(c.system));
    EXPECT_EQ(MacCapturePresentation::resolve(stateIn(c.phase, c.mic, c.system)).sourceWarning,
              c.warning);
  }
}

TEST(MacCapturePresentation, DerivesVisibilityAndUploadConditionsFromThePhase) {
  struct Case {
    Phase phase;
    bool upload;
    bool uploadError;
    bool uiHud;
    std::int64_t pending;
    bool failing;
    bool uploadCard;
    bool hud;
  };
  // Columns are the phase, whether an upload record exists, whether it has lastError and the
  // stored HUD flag, then the expected uploadsPending, uploadFailing, upload card and HUD. Per the
  // rows, failed shows the card only with an upload record and reports failing only with an error.
  // uploaded with an error is not failing. Pending is 1 for uploadQueued, transcribing and
  // uploaded. The HUD shows for failed, uploading and uploadQueued, and for idle only when
  // ui.hudVisible is set.
  const Case cases[] = {
      {Phase::failed, true, false, false, 0, false, true, true},
      {Phase::failed, true, true, false, 0, true, true, true},
      {Phase::failed, false, false, false, 0, false, false, true},
      {Phase::uploading, false, false, false, 0, false, false, true},
      {Phase::uploadQueued, true, false, false, 1, false, false, true},
      {Phase::transcribing, true, false, false, 1, false, false, false},
      {Phase::uploaded, true, true, false, 1, false, false, false},
      {Phase::idle, true, true, true, 0, false, false, true},
      {Phase::preparing, false, false, false, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    MacCaptureState state = stateIn(c.phase);
    if (c.upload) {
      state.upload = MacCaptureState::Upload{};
      // Only whether an error is present varies; its text is not checked.
      if (c.uploadError) state.upload->lastError = "network";
    }
    state.ui.hudVisible = c.uiHud;
    const MacCapturePresentation presentation = MacCapturePresentation::resolve(state);
    EXPECT_EQ(presentation.conditions.uploadsPending, c.pending);
    EXPECT_EQ(presentation.conditions.uploadFailing, c.failing);
    EXPECT_EQ(presentation.uploadCardVisible, c.uploadCard);
    EXPECT_EQ(presentation.hudVisible, c.hud);
  }
}

TEST(MacCapturePresentation, ReplacesFiveConditionsAndKeepsTheRest) {
  MacCaptureState state = stateIn(Phase::idle, Source::inactive, Source::lost);
  CaptureConditions stored;
  // Every stored flag is set, so the comparison shows which ones resolve overwrites. recording,
  // paused, uploadFailing and uploadsPending are recomputed from the idle phase, and farEndSilent
  // follows the lost system source. The other flags pass through unchanged.
  stored.signedIn = stored.killedByServer = stored.disabledByPolicy = stored.missingPermission =
      true;
  stored.preRollBuffering = stored.armed = stored.deviceJustChanged = stored.dictating = true;
  stored.recording = stored.paused = stored.uploadFailing = true;
  stored.uploadsPending = 4;
  state.compatibilityConditions = stored;
  CaptureConditions expected = stored;
  expected.recording = expected.paused = expected.uploadFailing = false;
  expected.uploadsPending = 0;
  expected.farEndSilent = true;
  EXPECT_EQ(MacCapturePresentation::resolve(state).conditions, expected);

  // The paused phase sets both paused and recording in the derived conditions.
  state.phase = Phase::paused;
  const CaptureConditions paused = MacCapturePresentation::resolve(state).conditions;
  EXPECT_TRUE(paused.paused);
  EXPECT_TRUE(paused.recording);
}

TEST(MacCapturePresentation, ShowsTheWebTabPathForAnyBrowserSignal) {
  MacCaptureState state;
  // A default state has no browser signal and resolves to nativeProcess. A calendar event without
  // browserCaptureRequired resolves the same way.
  EXPECT_EQ(MacCapturePresentation::resolve(state).capturePath,
            MacResolvedCapturePath::nativeProcess);
  MacCaptureState event = state;
  event.calendarEvent = MacCaptureState::CalendarEvent{};
  EXPECT_EQ(MacCapturePresentation::resolve(event).capturePath,
            MacResolvedCapturePath::nativeProcess);
  // Set only after the check above. From here on, each of the four states carries exactly one
  // browser signal, and each one alone must select webTab.
  event.calendarEvent->browserCaptureRequired = true;
  MacCaptureState requested = state;
  requested.requestedSources.browserTab = true;
  MacCaptureState required = state;
  required.actualSources.browserTab = MacCaptureState::BrowserTabStatus::required;
  MacCaptureState capturing = state;
  capturing.actualSources.browserTab = MacCaptureState::BrowserTabStatus::capturing;
  for (const MacCaptureState& s : {event, requested, required, capturing}) {
    EXPECT_EQ(MacCapturePresentation::resolve(s).capturePath, MacResolvedCapturePath::webTab);
  }
}

// The recap card needs both the recapReady phase and a recap value; either one alone leaves it
// hidden.
TEST(MacCapturePresentation, ShowsTheRecapCardForAReadyRecap) {
  MacCaptureState state = stateIn(Phase::recapReady);
  EXPECT_FALSE(MacCapturePresentation::resolve(state).recapCardVisible);
  state.recap = MacCaptureState::Recap{};
  EXPECT_TRUE(MacCapturePresentation::resolve(state).recapCardVisible);
  state.phase = Phase::transcribing;
  EXPECT_FALSE(MacCapturePresentation::resolve(state).recapCardVisible);
}

}  // namespace
}  // namespace quorvane
