// The coordinator's state: its initial value, the conditions setter, the recording clock, the
// device-local settings and the bundle's version text.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/MainLoopHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using Phase = MacCaptureState::Phase;

// Fixture that builds one coordinator over the harness's clock and a fresh in-memory defaults
// store, so each test starts from the initial state and drives time only through
// `harness.advance`.
class AppDelegateStateTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order before this body runs, so `harness` and
  // `defaults` already exist when they are handed to `create`.
  AppDelegateStateTest() {
    AppDelegate::Dependencies dependencies;
    dependencies.clock = harness.clock();
    dependencies.defaults = defaults;
    delegate = AppDelegate::create(harness.loop(), std::move(dependencies));
  }

  // Starts from the delegate's current conditions and overrides only the two flags, so any other
  // field a test set earlier, such as `signedIn`, carries over.
  CaptureConditions with(bool recording, bool paused) const {
    CaptureConditions conditions = delegate->conditions();
    conditions.recording = recording;
    conditions.paused = paused;
    return conditions;
  }

  // Dereferences the optional record directly, so callers must first put the delegate into a
  // recording or paused phase.
  std::int64_t elapsedMS() const { return delegate->captureState().recording->elapsedMS; }

  test::MainLoopHarness harness;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  std::shared_ptr<AppDelegate> delegate;
};

// Compares the whole state: only `schemaVersion`, the upcoming status and the requested sources
// differ from a default-built `MacCaptureState`, with the browser tab off.
TEST_F(AppDelegateStateTest, StartsFromTheCoordinatorsInitialStateNotTheRecordDefaults) {
  MacCaptureState expected;
  expected.schemaVersion = 1;
  expected.upcoming.status = "unknown";
  expected.requestedSources = {.mic = true, .system = true, .browserTab = false};
  EXPECT_EQ(delegate->captureState(), expected);
  EXPECT_FALSE(delegate->recordingClockRunning());
}

TEST_F(AppDelegateStateTest, ConditionsSetterDerivesPhaseRecordAndSession) {
  // Going from idle straight to recording and paused still creates a record, stamped with the
  // current clock time and zero elapsed, and a session.
  delegate->setConditions(with(true, true));
  const MacCaptureState paused = delegate->captureState();
  EXPECT_EQ(paused.phase, Phase::paused);
  ASSERT_TRUE(paused.recording.has_value());
  EXPECT_EQ(paused.recording->startedAt, harness.clock()->now());
  EXPECT_EQ(paused.recording->elapsedMS, 0);
  ASSERT_TRUE(paused.sessionID.has_value());
  // 36 characters is the hyphenated UUID text; the round trip through `lowercaseString` checks
  // that the id is kept in lower case.
  EXPECT_EQ(paused.sessionID->size(), 36u);
  EXPECT_EQ(*paused.sessionID, UUID::fromString(*paused.sessionID)->lowercaseString());

  // Still recording with a record: the record and the session stay.
  harness.advance(5);
  delegate->setConditions(with(true, false));
  EXPECT_EQ(delegate->captureState().phase, Phase::recording);
  EXPECT_EQ(delegate->captureState().recording, paused.recording);
  EXPECT_EQ(delegate->captureState().sessionID, paused.sessionID);

  // Leaving recording from a recording phase: idle, every actual source inactive.
  MacCaptureState capturing = delegate->captureState();
  // The microphone is marked capturing so the stop below can be seen resetting the actual sources
  // to their default-built value.
  capturing.actualSources.mic = MacCaptureState::SourceStatus::capturing;
  delegate->setCaptureState(capturing);
  delegate->setConditions(with(false, false));
  EXPECT_EQ(delegate->captureState().phase, Phase::idle);
  EXPECT_EQ(delegate->captureState().actualSources, MacCaptureState::ActualSources{});

  // A new recording gets a new session.
  delegate->setConditions(with(true, false));
  EXPECT_NE(delegate->captureState().sessionID, paused.sessionID);
}

// For each phase outside recording and paused, the phase is forced directly while the conditions
// still say recording; clearing the conditions then keeps the phase and only turns the flag off.
TEST_F(AppDelegateStateTest, ConditionsThatStopRecordingLeaveOtherPhasesAlone) {
  for (const Phase phase : {Phase::finalizing, Phase::uploading, Phase::failed}) {
    SCOPED_TRACE(std::string(rawValue(phase)));
    MacCaptureState state = delegate->captureState();
    state.phase = phase;
    state.compatibilityConditions.recording = true;
    delegate->setCaptureState(state);
    delegate->setConditions(with(false, false));
    EXPECT_EQ(delegate->captureState().phase, phase);
    EXPECT_FALSE(delegate->conditions().recording);
  }
}

// One advance unit counts 1000 ms: 3 running ticks give 3000, 2 paused ticks add nothing although
// the clock keeps running, and 1 more gives 4000. Forcing `finalizing` stops the clock, and later
// ticks add nothing.
TEST_F(AppDelegateStateTest, RecordingClockCountsTicksOnlyWhileRecording) {
  delegate->setConditions(with(true, false));
  ASSERT_TRUE(delegate->recordingClockRunning());
  harness.advance(3);
  EXPECT_EQ(elapsedMS(), 3000);

  delegate->setConditions(with(true, true));
  harness.advance(2);
  EXPECT_EQ(elapsedMS(), 3000);
  EXPECT_TRUE(delegate->recordingClockRunning());

  delegate->setConditions(with(true, false));
  harness.advance(1);
  EXPECT_EQ(elapsedMS(), 4000);

  MacCaptureState finishing = delegate->captureState();
  finishing.phase = Phase::finalizing;
  delegate->setCaptureState(finishing);
  EXPECT_FALSE(delegate->recordingClockRunning());
  harness.advance(2);
  EXPECT_EQ(elapsedMS(), 4000);
}

// The expected triples follow the key order below: next meeting, HUD collapsed, recent shares.
// With nothing stored they read true, false, true.
TEST_F(AppDelegateStateTest, LocalSettingsReadTheirAbsentDefaults) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string_view, PropertyListValue>> stored;
    MacLocalSettings expected;
  };
  const Case cases[] = {
      {"nothing stored", {}, {true, false, true}},
      {"all flipped",
       {{AppDelegate::kShowNextMeetingKey, false},
        {AppDelegate::kHudCollapsedKey, true},
        {AppDelegate::kShowRecentSharesKey, false}},
       {false, true, false}},
      {"present but not a Boolean reads false",
       {{AppDelegate::kShowRecentSharesKey, "yes"}},
       {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The defaults store is shared by every case, so all three keys are cleared first; otherwise
    // one case's values would leak into the next.
    for (const std::string_view key :
         {AppDelegate::kShowNextMeetingKey, AppDelegate::kHudCollapsedKey,
          AppDelegate::kShowRecentSharesKey})
      defaults->removeObjectForKey(key);
    for (const auto& [key, value] : c.stored) defaults->set(key, value);
    EXPECT_EQ(delegate->localSettings(), c.expected);
  }
}

// The card input is disabled before any conditions are set; being signed in while recording, here
// paused, turns on both `enabled` and `recording`.
TEST_F(AppDelegateStateTest, PreMeetingCardInputFollowsTheState) {
  EXPECT_FALSE(delegate->preMeetingCardInput().enabled);
  delegate->setConditions([&] {
    CaptureConditions conditions = with(true, true);
    conditions.signedIn = true;
    return conditions;
  }());
  const MacPreMeetingCardInput input = delegate->preMeetingCardInput();
  EXPECT_TRUE(input.enabled);
  EXPECT_TRUE(input.recording);
}

// The short version string is used when it is a string, then `CFBundleVersion`, then "dev": an
// integer short version falls through to "140".
TEST(AppDelegateVersion, ReadsTheShortVersionThenTheBuildThenDev) {
  struct Case {
    const char* name;
    std::string entries;
    std::string expected;
  };
  const Case cases[] = {
      {"both",
       "<key>CFBundleShortVersionString</key><string>1.4</string>"
       "<key>CFBundleVersion</key><string>140</string>",
       "1.4"},
      {"short version not a string",
       "<key>CFBundleShortVersionString</key><integer>2</integer>"
       "<key>CFBundleVersion</key><string>140</string>",
       "140"},
      {"neither", "", "dev"},
  };
  const std::filesystem::path folder = test::makeTemporaryDirectory("bundle");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path plist = folder / "Info.plist";
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // `Bundle` reads the file that each case overwrites.
    std::ofstream(plist)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" << c.entries
        << "</dict></plist>";
    EXPECT_EQ(AppDelegate::appVersionString(Bundle(plist)), c.expected);
  }
}

}  // namespace
}  // namespace quorvane
