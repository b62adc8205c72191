// The dictation wiring: against a fake dictation controller, the server's switch, the access flag,
// the failure path and the one-time Accessibility prompt; with the switch on, the real controller,
// its hotkey and pill.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>

#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Dictation/DictationParts.hpp"
#include "QuorvaneApp/Dictation/DictationPillController.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeAXUIElements.hpp"
#include "Support/FakeDictationAudioSource.hpp"
#include "Support/FakeEventPoster.hpp"
#include "Support/FakeEventTaps.hpp"
#include "Support/FakeInputState.hpp"
#include "Support/FakePasteboard.hpp"
#include "Support/FakeURLSession.hpp"

namespace quorvane {
namespace {

using test::FakeReply;
using test::FakeRoute;

// Records each request from the delegate without acting on it: setEnabled values in order, a count
// of permission refreshes, and the last meeting-capturing flag. Tests read enabledCalls.back() as
// the switch the delegate last set.
class FakeDictation final : public DictationPort {
 public:
  // Appends rather than overwrites, so a test can clear the list and then compare the whole
  // sequence, as the no-session test does with exactly {false}.
  void setEnabled(bool enabled) override { enabledCalls.push_back(enabled); }
  void refreshPermissions() override { ++permissionRefreshes; }
  void setMeetingCapturing(bool capturing) override { capturing_ = capturing; }

  std::vector<bool> enabledCalls;
  int permissionRefreshes = 0;
  // Empty until the delegate first sets it, which tells "never told" apart from "told false".
  std::optional<bool> capturing_;
};

// Every test here starts with a stored session and a launched application, with the fake wired in
// through the harness's dependency hook.
class AppDelegateDictationTest : public ::testing::Test {
 protected:
  // The hook reads `dictation` whenever the harness runs it. Because `dictation` is declared
  // before `harness`, it already exists even if the hook runs while the harness is being built.
  AppDelegateDictationTest()
      : harness([this](AppDelegate::Dependencies& d) { d.dictation = dictation; }) {
    // The session must be stored before launch, or the launch would start signed out.
    harness.storeSession();
    harness.launch();
    // The main window's first showing activates the application, which refreshes dictation.
    EXPECT_TRUE(harness.settleUntil([&] { return !dictation->enabledCalls.empty(); }));
  }

  AppDelegate& delegate() { return *harness.delegate; }

  // Runs one refresh to its end.
  void refresh() {
    // Counting first makes the wait end on this refresh's own setEnabled call, not on the one the
    // launch already made.
    const std::size_t before = dictation->enabledCalls.size();
    // The setEnabled call comes later, so the result is awaited by settling the harness loop
    // rather than checked at once.
    delegate().refreshDictationConfig();
    // ASSERT in a void helper returns only from the helper, so the calling test goes on even after
    // this wait fails.
    ASSERT_TRUE(harness.settleUntil([&] { return dictation->enabledCalls.size() > before; }));
  }

  // Scripts the next config reply. For example, answerConfig(true) sends
  // {"enabled":true,"keyterms":["Quorvane"],"noVerbatim":false}, whose keyterms the first test
  // checks in the cache.
  void answerConfig(bool enabled) {
    harness.service.script(
        FakeRoute::dictationConfig,
        FakeReply::json(200, std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                                 R"(,"keyterms":["Quorvane"],"noVerbatim":false})"));
  }

  // The delegate receives this same object through Dependencies, so the test sees every call the
  // delegate makes on it.
  std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
  test::CoordinatorHarness harness;
};

// Walks through three refreshes. On and untrusted flags access; on and trusted clears the flag;
// off and untrusted clears it too. So the flag needs both the switch on and trust missing.
TEST_F(AppDelegateDictationTest, FollowsTheServerSwitchAndFlagsMissingTrust) {
  answerConfig(true);
  refresh();
  EXPECT_EQ(dictation->enabledCalls.back(), true);
  EXPECT_TRUE(delegate().dictationNeedsAccess());
  // The stored switch is what the failed-fetch test later relies on to keep the access item
  // showing.
  EXPECT_EQ(harness.defaults->boolForKey(AppDelegate::kDictationEnabledKey), true);
  ASSERT_TRUE(delegate().cachedDictationConfig().has_value());
  EXPECT_EQ(delegate().cachedDictationConfig()->keyterms, std::vector<std::string>{"Quorvane"});

  harness.accessibility->setTrusted(true);
  answerConfig(true);
  refresh();
  EXPECT_FALSE(delegate().dictationNeedsAccess());

  harness.accessibility->setTrusted(false);
  answerConfig(false);
  refresh();
  EXPECT_EQ(dictation->enabledCalls.back(), false);
  EXPECT_FALSE(delegate().dictationNeedsAccess());
  EXPECT_EQ(harness.defaults->boolForKey(AppDelegate::kDictationEnabledKey), false);
}

// A good fetch fills the cache first. A failing fetch must then switch the port off, leave the
// cache and the stored switch alone, and log one line.
TEST_F(AppDelegateDictationTest, AFailedFetchSwitchesOffLogsAndKeepsTheCache) {
  answerConfig(true);
  refresh();
  const std::optional<MacDictationConfig> cached = delegate().cachedDictationConfig();

  // The body holds a newline so the test can check that the logged failure still comes out as a
  // single line.
  harness.service.script(FakeRoute::dictationConfig, FakeReply::text(500, "down\nfor maintenance"));
  const Log::Capture log;
  refresh();
  EXPECT_EQ(dictation->enabledCalls.back(), false);
  // The stored switch still says on and trust is missing: the access item stays.
  EXPECT_TRUE(delegate().dictationNeedsAccess());
  EXPECT_EQ(delegate().cachedDictationConfig(), cached);
  ASSERT_TRUE(log.contains("[quorvane] config fetch FAILED: "));
  // Every captured line is checked, so the newline must not reach any line of the log.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find('\n'), std::string::npos);
}

// After sign-out, one refresh must make exactly one call, setEnabled(false). The unchanged request
// count shows that no config fetch was sent.
TEST_F(AppDelegateDictationTest, WithoutASessionDictationIsSwitchedOffWithoutAFetch) {
  harness.delegate->auth()->signOut();
  const std::size_t fetches = harness.service.requestCount(FakeRoute::dictationConfig);
  dictation->enabledCalls.clear();
  refresh();
  EXPECT_EQ(dictation->enabledCalls, std::vector<bool>{false});
  EXPECT_EQ(harness.service.requestCount(FakeRoute::dictationConfig), fetches);
}

TEST_F(AppDelegateDictationTest, PromptsForTrustOnceThenOnlyRefreshesWhenTrusted) {
  // Zeroed so that only the requests below are counted.
  dictation->permissionRefreshes = 0;
  // Two requests while untrusted prompt once and open the Accessibility settings once. Neither
  // refreshes permissions.
  delegate().requestDictationAccess();
  delegate().requestDictationAccess();
  EXPECT_EQ(harness.accessibility->prompts(), 1);
  EXPECT_EQ(harness.workspace.openedURLs,
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
  EXPECT_EQ(dictation->permissionRefreshes, 0);

  // Once trusted, a request only refreshes permissions and adds no prompt.
  harness.accessibility->setTrusted(true);
  delegate().requestDictationAccess();
  EXPECT_EQ(dictation->permissionRefreshes, 1);
  EXPECT_EQ(harness.accessibility->prompts(), 1);
}

// A token source that always throws, so anything in this test that asks for a token fails.
class NoTokens final : public DictationConfigProvider::TokenSource {
 public:
  Task<std::string> token() override {
    throw std::runtime_error("no token in this test");
    // Never reached. It makes the body a coroutine that fits Task<std::string>.
    co_return std::string();
  }
};

// With the switch on: the wired controller reads the permissions at once, arms the hotkey when the
// server switches dictation on, learns of a meeting recording from the render and shows its takes
// on the pill; termination switches it off, which releases the taps, and hides the pill.
TEST(AppDelegateDictationSwitchedOn, WiresTheControllerItsHotkeyPillAndMeetingState) {
  test::CoordinatorHarness harness;
  harness.storeSession();
  harness.launch();
  // Trust is set before wiring, which lets the arming below show that the controller read trust at
  // wiring.
  harness.accessibility->setTrusted(true);
  const auto taps = std::make_shared<test::FakeEventTaps>();
  // Every platform part is a fake. Trust and workspace are shared with the harness, so they agree
  // with what the delegate sees.
  DictationParts parts;
  parts.microphone = std::make_shared<test::FakeDictationAudioSource>();
  parts.tokens = std::make_shared<NoTokens>();
  // The controller's clock follows the harness loop that settleUntil drives.
  parts.platform.clock = harness.loop.clock();
  parts.platform.urlSession = std::make_shared<test::FakeURLSession>();
  parts.platform.trust = harness.accessibility;
  parts.platform.secureInput = std::make_shared<test::FakeSecureEventInput>();
  parts.platform.announcer = std::make_shared<test::FakeAnnouncer>();
  parts.platform.workspace = harness.desktop.workspace;
  // Kept by the test to count created taps and to type key events into them.
  parts.platform.taps = taps;
  parts.platform.preferences = std::make_shared<test::FakePreferences>();
  // Microphone authorized, with no input devices and no default input.
  parts.platform.microphoneAuthorization = [] {
    return avfaudio::AVAuthorizationStatus::authorized;
  };
  parts.platform.inputDevices = [] { return std::vector<AudioInputDevice>(); };
  parts.platform.defaultInputUID = [] { return std::optional<std::string>(); };
  parts.platform.inserter.applications = std::make_shared<test::FakeRunningApplications>();
  parts.platform.inserter.elements = std::make_shared<test::FakeAXUIElements>();
  parts.platform.inserter.pasteboard = std::make_shared<test::FakePasteboard>();
  parts.platform.inserter.poster = std::make_shared<test::FakeEventPoster>();
  harness.delegate->wireDictation(std::move(parts));

  // Checks that the delegate's port really is a DictationController, which has state() and
  // isArmed().
  const auto controller =
      std::dynamic_pointer_cast<DictationController>(harness.delegate->dictationController());
  ASSERT_TRUE(controller);
  const std::shared_ptr<DictationPillController> pill = harness.delegate->dictationPill();
  ASSERT_TRUE(pill);
  // Before any server config, the controller is blocked as notEnabled and has created no tap.
  EXPECT_EQ(controller->state().phase(),
            DictationState::Phase::blocked(DictationState::Block::notEnabled));
  EXPECT_EQ(taps->created(), 0);

  harness.service.script(
      test::FakeRoute::dictationConfig,
      test::FakeReply::json(200, R"({"enabled":true,"keyterms":[],"noVerbatim":false})"));
  harness.delegate->refreshDictationConfig();
  ASSERT_TRUE(harness.settleUntil([&] { return controller->isArmed(); }));
  // Armed, not blocked: the wiring had the controller read the trust it starts without.
  EXPECT_EQ(controller->state().phase(), DictationState::Phase::armed());
  EXPECT_FALSE(harness.delegate->dictationNeedsAccess());

  // Copies the current conditions and flips only `recording`, so the other fields stay as the
  // launch left them.
  CaptureConditions recording = harness.delegate->conditions();
  recording.recording = true;
  harness.delegate->setConditions(recording);
  EXPECT_TRUE(controller->state().meetingCapturing());
  // Types the hotkey: a flags-changed event with the alternate and right-alternate masks set. This
  // moves the armed controller to arming and shows the pill.
  taps->type({input::CGEventType::flagsChanged, 61,
              input::kCGEventFlagMaskAlternate | input::kNXDeviceRightAlternateKeyMask});
  EXPECT_EQ(controller->state().phase().kind, DictationState::Phase::Kind::arming);
  EXPECT_TRUE(pill->panel()->isVisible());
  // The status line and the meeting's recording notice.
  EXPECT_EQ(pill->panel()->frame().size.height, 68);

  // Termination must switch dictation off: disarmed, every tap released, pill hidden.
  harness.delegate->applicationWillTerminate(harness.application);
  EXPECT_FALSE(controller->isArmed());
  EXPECT_TRUE(taps->taps().empty());
  EXPECT_FALSE(pill->panel()->isVisible());
}

}  // namespace
}  // namespace quorvane
