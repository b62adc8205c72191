// The launch sequence: what it derives from the stored session and the platform's permissions, the
// dictation line, and a configuration that does not load.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using appkit::NSAlertStyle;
using avfaudio::AVAuthorizationStatus;

TEST(AppDelegateLaunch, SignedInFollowsTheStoredSessionBeforeAnyNetworkCall) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored session" : "no session");
    test::CoordinatorHarness harness;
    if (stored) harness.storeSession();
    harness.launch();
    EXPECT_EQ(harness.delegate->conditions().signedIn, stored);
  }
}

TEST(AppDelegateLaunch, MicrophoneAuthorisationMapsIntoTheState) {
  struct Case {
    AVAuthorizationStatus platform;
    MacPermissionStatus expected;
  };
  const Case cases[] = {{AVAuthorizationStatus::notDetermined, MacPermissionStatus::notDetermined},
                        {AVAuthorizationStatus::restricted, MacPermissionStatus::denied},
                        {AVAuthorizationStatus::denied, MacPermissionStatus::denied},
                        {AVAuthorizationStatus::authorized, MacPermissionStatus::granted},
                        {static_cast<AVAuthorizationStatus>(7), MacPermissionStatus::unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.platform));
    EXPECT_EQ(AppDelegate::microphonePermission(c.platform), c.expected);
  }
  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::restricted);
  test::CoordinatorHarness harness;
  harness.launch();
  EXPECT_EQ(harness.delegate->captureState().permissions.microphone, MacPermissionStatus::denied);
  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::authorized);
}

TEST(AppDelegateLaunch, LogsThatDictationIsSwitchedOff) {
  test::CoordinatorHarness harness;
  const Log::Capture log;
  harness.launch();
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 std::string("[quorvane] ") + std::string(AppDelegate::kDictationSwitchedOffLine)),
      1);
  // Nothing of dictation exists: no controller, so no hotkey and no tap; no pill.
  EXPECT_EQ(harness.delegate->dictationController(), nullptr);
  EXPECT_EQ(harness.delegate->dictationPill(), nullptr);
}

TEST(AppDelegateLaunch, AConfigurationThatDoesNotLoadAlertsOnceAndStartsNothing) {
  const std::filesystem::path plist = test::makeTemporaryDirectory("bundle") / "Info.plist";
  std::ofstream(plist)
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict></dict></plist>)";
  test::CoordinatorHarness harness([&](AppDelegate::Dependencies& d) { d.bundle = Bundle(plist); });
  harness.thenChoose("OK");
  harness.launch();

  const auto& alerts = harness.alerts;
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].style, NSAlertStyle::critical);
  EXPECT_EQ(alerts[0].message, "Quorvane is not configured");
  EXPECT_FALSE(alerts[0].informative.empty());
  EXPECT_TRUE(harness.application.isTerminating());
  EXPECT_TRUE(appkit::NSStatusBar::system().statusItems().empty());
  EXPECT_TRUE(harness.application.windows().empty());
  EXPECT_FALSE(harness.delegate->auth());
}

}  // namespace
}  // namespace quorvane
