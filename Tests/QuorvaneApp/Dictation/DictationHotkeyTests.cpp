/*
 * Drives DictationHotkey through FakeEventTaps. Arming installs a listen-only tap for modifier
 * changes and a default tap that can swallow keys. Holding Right Option calls onPress, releasing
 * it calls onRelease, and Escape during a hold calls onAbort. taps->type delivers one event and
 * returns whether it reached applications, so false means the key tap swallowed it. The fixture
 * builds the hotkey only when first asked, after a test has set up its taps, trust and
 * preferences. Every callback appends a short word to calls, so tests compare the exact order of
 * callbacks.
 */
#include "QuorvaneApp/Dictation/DictationHotkey.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/Log.hpp"
#include "Support/FakeAccessibilityTrust.hpp"
#include "Support/FakeEventTaps.hpp"
#include "Support/FakeInputState.hpp"
#include "Support/FakeWorkspace.hpp"

namespace quorvane {
namespace {

using namespace input;

constexpr CGKeyCode kLetterA = 0;
constexpr CGKeyCode kLeftOption = 58;
// Flag words for a flagsChanged event: the generic Option bit plus the device bit for the side
// that is down. kRightDown | kLeftDown means both sides are held.
constexpr CGEventFlags kRightDown = kCGEventFlagMaskAlternate | kNXDeviceRightAlternateKeyMask;
constexpr CGEventFlags kLeftDown = kCGEventFlagMaskAlternate | kNXDeviceLeftAlternateKeyMask;

using test::FakeEventTaps;

// Minimal events: flagsChanged carries a key and flags, and key down and key up carry no flags.
CGEvent flags(CGKeyCode key, CGEventFlags value) { return {CGEventType::flagsChanged, key, value}; }
CGEvent down(CGKeyCode key) { return {CGEventType::keyDown, key, 0}; }
CGEvent up(CGKeyCode key) { return {CGEventType::keyUp, key, 0}; }

class DictationHotkeyTest : public ::testing::Test {
 protected:
  // The fixture's trust starts granted so arm() can succeed; tests that need trust refused build
  // their own.
  DictationHotkeyTest() { trust->setTrusted(true); }

  // Built on first use and kept in hotkey_, so a test can reset it to run the destructor while the
  // taps stay observable.
  DictationHotkey& hotkey() {
    if (!hotkey_) {
      hotkey_ = std::make_unique<DictationHotkey>(
          DictationHotkey::Callbacks{
              .onPress = [this] { calls.push_back("press"); },
              .onRelease = [this] { calls.push_back("release"); },
              .onAbort = [this] { calls.push_back("abort"); },
              .onTapRecovered = [this] { calls.push_back("recovered"); },
              .onLatchModeRequired =
                  [this](bool on) { calls.push_back(on ? "latch on" : "latch off"); }},
          DictationHotkey::Dependencies{taps, trust, preferences});
    }
    return *hotkey_;
  }
  // Clears the latch-mode callback that arm() makes, so a test sees only the calls that follow.
  void armAndForget() {
    ASSERT_TRUE(hotkey().arm());
    calls.clear();
  }
  // The two taps are told apart by their options: the default tap is the one that swallows keys,
  // and the listen-only tap watches modifiers.
  const FakeEventTaps::Tap& keyTap() const { return *taps->tap(CGEventTapOptions::defaultTap); }
  const FakeEventTaps::Tap& modifierTap() const {
    return *taps->tap(CGEventTapOptions::listenOnly);
  }

  const std::shared_ptr<FakeEventTaps> taps = std::make_shared<FakeEventTaps>();
  const std::shared_ptr<test::FakeAccessibilityTrust> trust =
      std::make_shared<test::FakeAccessibilityTrust>();
  const std::shared_ptr<test::FakePreferences> preferences =
      std::make_shared<test::FakePreferences>();
  std::vector<std::string> calls;
  std::unique_ptr<DictationHotkey> hotkey_;
};

// A repeated flagsChanged with the same state presses only once. Keys typed during the hold,
// auto-repeat included, are swallowed. A second release adds no call, and after the release the
// key tap is disabled, so keys pass again.
TEST_F(DictationHotkeyTest, AHoldPressesOnceSwallowsKeysAndReleases) {
  armAndForget();
  // Modifier events themselves pass during a hold; the swallowing applies to key downs and key
  // ups.
  EXPECT_TRUE(taps->type(flags(DictationHotkey::rightOptionKeyCode, kRightDown)));
  EXPECT_TRUE(taps->type(flags(DictationHotkey::rightOptionKeyCode, kRightDown)));  // repeat
  EXPECT_EQ(calls, std::vector<std::string>{"press"});

  EXPECT_FALSE(taps->type(down(kLetterA)));
  EXPECT_FALSE(taps->type(down(kLetterA)));  // auto-repeat
  EXPECT_FALSE(taps->type(up(kLetterA)));

  EXPECT_TRUE(taps->type(flags(DictationHotkey::rightOptionKeyCode, 0)));
  EXPECT_TRUE(taps->type(flags(DictationHotkey::rightOptionKeyCode, 0)));  // a second release
  EXPECT_EQ(calls, (std::vector<std::string>{"press", "release"}));
  EXPECT_FALSE(keyTap().enabled);
  EXPECT_TRUE(taps->type(down(kLetterA)));
  EXPECT_TRUE(taps->type(up(kLetterA)));
}

// The release is read from the right-side device bit: kLeftDown still has the generic Option bit
// set, yet it ends the hold.
TEST_F(DictationHotkeyTest, ReleasingRightOptionWhileLeftOptionIsHeldEndsTheHold) {
  armAndForget();
  taps->type(flags(DictationHotkey::rightOptionKeyCode, kRightDown));
  taps->type(flags(kLeftOption, kRightDown | kLeftDown));
  EXPECT_EQ(calls, std::vector<std::string>{"press"});

  taps->type(flags(DictationHotkey::rightOptionKeyCode, kLeftDown));
  EXPECT_EQ(calls, (std::vector<std::string>{"press", "release"}));
  EXPECT_TRUE(taps->type(down(kLetterA))) << "keys are swallowed after the release";
  // Letting go of Left Option after the hold ended reports nothing more.
  taps->type(flags(kLeftOption, 0));
  EXPECT_EQ(calls.size(), 2u);
}

// Escape while idle passes on and calls nothing. During a hold it is swallowed and aborts, and the
// later Right Option release then adds no release call.
TEST_F(DictationHotkeyTest, EscapeAbortsAHoldAndTheLaterReleaseIsIgnored) {
  armAndForget();
  EXPECT_TRUE(taps->type(down(DictationHotkey::escapeKeyCode)));  // idle: passes untouched
  EXPECT_TRUE(taps->type(up(DictationHotkey::escapeKeyCode)));
  EXPECT_TRUE(calls.empty());

  taps->type(flags(DictationHotkey::rightOptionKeyCode, kRightDown));
  EXPECT_FALSE(taps->type(down(DictationHotkey::escapeKeyCode)));
  EXPECT_EQ(calls, (std::vector<std::string>{"press", "abort"}));
  taps->type(flags(DictationHotkey::rightOptionKeyCode, 0));
  EXPECT_EQ(calls, (std::vector<std::string>{"press", "abort"}));
  // After the abort and the release, keys reach applications again.
  EXPECT_TRUE(taps->type(down(kLetterA)));
}

// A key that was already down before the hold keeps its key-up. Only keys whose down was swallowed
// lose their up, so no application is left seeing a key held.
TEST_F(DictationHotkeyTest, OnlyKeyUpsOfKeysSwallowedDuringTheHoldAreSwallowed) {
  armAndForget();
  constexpr CGKeyCode kLetterS = 1;
  EXPECT_TRUE(taps->type(down(kLetterA)));  // pressed before the hold
  taps->type(flags(DictationHotkey::rightOptionKeyCode, kRightDown));
  EXPECT_FALSE(taps->type(down(kLetterS)));
  EXPECT_TRUE(taps->type(up(kLetterA))) << "the application would keep A down";
  EXPECT_FALSE(taps->type(up(kLetterS)));
  // delivered() lists what reached applications; the down and up of S are both missing from it.
  EXPECT_EQ(
      taps->delivered(),
      (std::vector<CGEvent>{down(kLetterA), flags(DictationHotkey::rightOptionKeyCode, kRightDown),
                            up(kLetterA)}));
}

// When the system turns off a tap through a timeout or user input, the hotkey turns the modifier
// tap back on. It turns the key tap on while a hold lasts and off otherwise, then calls
// onTapRecovered and counts the recovery. The cases share one hotkey, so tapRecoveries() rises by
// one per case.
TEST_F(DictationHotkeyTest, TapsSwitchedOffBySystemComeBackInTheStateTheHoldImplies) {
  armAndForget();
  const CFMachPortRef modifier = modifierTap().port;
  const CFMachPortRef key = keyTap().port;
  struct Case {
    const char* name;
    bool holding;
    CFMachPortRef tap;
    CGEventType reason;
  };
  const Case cases[] = {
      {"idle, modifier tap timed out", false, modifier, CGEventType::tapDisabledByTimeout},
      {"holding, modifier tap timed out", true, modifier, CGEventType::tapDisabledByTimeout},
      {"holding, key tap off by user input", true, key, CGEventType::tapDisabledByUserInput},
  };
  int recoveries = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the hold state for this case. While holding, the repeat press in the third case adds no
    // new press.
    taps->type(flags(DictationHotkey::rightOptionKeyCode, c.holding ? kRightDown : 0));
    calls.clear();
    taps->disableBySystem(c.tap, c.reason);
    EXPECT_EQ(calls, std::vector<std::string>{"recovered"});
    EXPECT_EQ(hotkey().tapRecoveries(), ++recoveries);
    EXPECT_TRUE(modifierTap().enabled);
    EXPECT_EQ(keyTap().enabled, c.holding);
    // type returns false while holding because the restored key tap swallows A.
    EXPECT_EQ(taps->type(down(kLetterA)), !c.holding);
  }
}

// With trust refused, or with the listen-only tap refused, arm() returns false and the hotkey
// stays unarmed. armFailure() gives the reason, the log records it after "dictation not armed: ",
// and no tap stays installed.
TEST_F(DictationHotkeyTest, ArmingFailuresSayWhyAndLeaveNothingInstalled) {
  struct Case {
    const char* name;
    bool trusted;
    bool refuseModifierTap;
    const char* failure;
  };
  const Case cases[] = {
      {"not trusted", false, false,
       "Accessibility is not granted to this binary. If it was just granted in System Settings, "
       "quit and reopen Quorvane: the trust decision is cached per process and does not always "
       "update in place."},
      {"modifier tap refused", true, true,
       "macOS refused to create the keyboard tap even though Accessibility is granted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusingTaps = std::make_shared<FakeEventTaps>();
    if (c.refuseModifierTap) refusingTaps->refuse(CGEventTapOptions::listenOnly);
    const auto fakeTrust = std::make_shared<test::FakeAccessibilityTrust>();
    fakeTrust->setTrusted(c.trusted);
    // Built with no callbacks and with its own taps and trust, separate from the fixture's.
    DictationHotkey failing({}, {refusingTaps, fakeTrust, preferences});
    const Log::Capture capture;
    EXPECT_FALSE(failing.arm());
    EXPECT_FALSE(failing.isArmed());
    EXPECT_EQ(failing.armFailure(), c.failure);
    EXPECT_TRUE(capture.contains(std::string("dictation not armed: ") + c.failure));
    // Even when only the modifier tap was refused, nothing remains installed.
    EXPECT_TRUE(refusingTaps->taps().empty());
  }
}

// Refusing only the default tap still arms the hotkey. The log says the swallow tap is not ready
// and armFailure() stays empty. Holds still press and release, but every key passes, Escape
// included, so Escape aborts nothing.
TEST_F(DictationHotkeyTest, WithoutTheKeyTapItArmsButSwallowsNothing) {
  taps->refuse(CGEventTapOptions::defaultTap);
  const Log::Capture capture;
  ASSERT_TRUE(hotkey().arm());
  EXPECT_TRUE(capture.contains(
      "dictation armed: hold Right Option. swallow tap ready: false, sticky keys: false"));
  EXPECT_EQ(hotkey().armFailure(), std::nullopt);
  taps->type(flags(DictationHotkey::rightOptionKeyCode, kRightDown));
  EXPECT_TRUE(taps->type(down(kLetterA)));
  EXPECT_TRUE(taps->type(down(DictationHotkey::escapeKeyCode)));
  taps->type(flags(DictationHotkey::rightOptionKeyCode, 0));
  // "latch off" comes from arm() itself, since this test did not use armAndForget.
  EXPECT_EQ(calls, (std::vector<std::string>{"latch off", "press", "release"}));
}

// A second arm() creates no more taps, and both taps are on the run loop. disarm() in the middle
// of a hold removes both taps without calling onRelease, and destroying an armed hotkey removes
// its taps as well.
TEST_F(DictationHotkeyTest, ArmingTwiceInstallsOnceAndDisarmingEndsAHoldSilently) {
  const Log::Capture capture;
  ASSERT_TRUE(hotkey().arm());
  EXPECT_TRUE(capture.contains(
      "dictation armed: hold Right Option. swallow tap ready: true, sticky keys: false"));
  ASSERT_TRUE(hotkey().arm());
  // Two taps in all: the first arm made both, and the second arm made none.
  EXPECT_EQ(taps->created(), 2);
  EXPECT_TRUE(modifierTap().onRunLoop);
  EXPECT_TRUE(keyTap().onRunLoop);

  taps->type(flags(DictationHotkey::rightOptionKeyCode, kRightDown));
  hotkey().disarm();
  EXPECT_FALSE(hotkey().isArmed());
  EXPECT_TRUE(taps->taps().empty());
  EXPECT_TRUE(taps->type(down(kLetterA)));
  EXPECT_EQ(calls, (std::vector<std::string>{"latch off", "press"}));

  ASSERT_TRUE(hotkey().arm());  // armed again, then released without a disarm
  hotkey_.reset();
  EXPECT_TRUE(taps->taps().empty());
}

// stickyKey in com.apple.universalaccess counts as on when stored as true or as a non-zero
// integer. A string, a double or a missing value counts as off. arm() passes the result to
// onLatchModeRequired and logs a line only when it is on.
TEST_F(DictationHotkeyTest, StickyKeysSettingIsReadFromItsStoredKind) {
  struct Case {
    const char* name;
    std::optional<PropertyListValue> value;
    bool on;
  };
  const Case cases[] = {
      {"true", true, true},         {"false", false, false},         {"0", std::int64_t{0}, false},
      {"1", std::int64_t{1}, true}, {"7", std::int64_t{7}, true},    {"text 1", "1", false},
      {"double", 1.0, false},       {"absent", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the stored domains so each case starts with nothing stored.
    preferences->domains.clear();
    if (c.value) preferences->domains["com.apple.universalaccess"].emplace("stickyKey", *c.value);
    EXPECT_EQ(DictationHotkey::stickyKeysEnabled(*preferences), c.on);

    DictationHotkey::Callbacks callbacks;
    callbacks.onLatchModeRequired = [&](bool on) { calls.push_back(on ? "on" : "off"); };
    // Each case gets its own tap set so its arm installs taps afresh.
    DictationHotkey armed(callbacks, {std::make_shared<FakeEventTaps>(), trust, preferences});
    calls.clear();
    const Log::Capture capture;
    ASSERT_TRUE(armed.arm());
    EXPECT_EQ(calls, std::vector<std::string>{c.on ? "on" : "off"});
    EXPECT_EQ(capture.contains("dictation: Sticky Keys is on"), c.on);
  }
}

// promptForTrustOnce asks the system once and returns the trust as it was at that moment.
// isTrusted checks without prompting, so the prompt count stays at 1. openAccessibilityPane asks
// the workspace to open the privacy URL shown.
TEST(DictationHotkeyTrust, ThePromptAsksTheSystemOnceAndThePaneOpensAccessibilityPrivacy) {
  test::FakeAccessibilityTrust trust;
  EXPECT_FALSE(DictationHotkey::promptForTrustOnce(trust));
  EXPECT_EQ(trust.prompts(), 1);
  trust.setTrusted(true);
  EXPECT_TRUE(DictationHotkey::isTrusted(trust));
  EXPECT_EQ(trust.prompts(), 1);

  test::FakeWorkspace workspace;
  EXPECT_TRUE(DictationHotkey::openAccessibilityPane(workspace));
  EXPECT_EQ(workspace.openedURLs,
            std::vector<std::string>{
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"});
}

}  // namespace
}  // namespace quorvane
