// The launch sequence: the order it makes and wires everything in, what it derives from the stored
// session and the platform's permissions, the dictation line, and a configuration that does not
// load.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSPopover.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingBriefController.hpp"
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

using appkit::NSAlertStyle;
using avfaudio::AVAuthorizationStatus;

// Each case builds a fresh harness, so the stored session of one case cannot leak into the other.
TEST(AppDelegateLaunch, SignedInFollowsTheStoredSessionBeforeAnyNetworkCall) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored session" : "no session");
    test::CoordinatorHarness harness;
    if (stored) harness.storeSession();
    harness.launch();
    // Read straight after launch without the test settling the loop, so the value comes from the
    // stored session alone.
    EXPECT_EQ(harness.delegate->conditions().signedIn, stored);
  }
}

TEST(AppDelegateLaunch, MicrophoneAuthorisationMapsIntoTheState) {
  struct Case {
    AVAuthorizationStatus platform;
    MacPermissionStatus expected;
  };
  // Both restricted and denied map to denied. A raw value outside the named cases, here 7, maps to
  // unknown.
  const Case cases[] = {{AVAuthorizationStatus::notDetermined, MacPermissionStatus::notDetermined},
                        {AVAuthorizationStatus::restricted, MacPermissionStatus::denied},
                        {AVAuthorizationStatus::denied, MacPermissionStatus::denied},
                        {AVAuthorizationStatus::authorized, MacPermissionStatus::granted},
                        {static_cast<AVAuthorizationStatus>(7), MacPermissionStatus::unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.platform));
    EXPECT_EQ(AppDelegate::microphonePermission(c.platform), c.expected);
  }
  // The platform status is global. It is set to restricted for this launch and put back to
  // authorized afterwards, which still runs when an EXPECT fails, so later tests see authorized.
  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::restricted);
  test::CoordinatorHarness harness;
  harness.launch();
  EXPECT_EQ(harness.delegate->captureState().permissions.microphone, MacPermissionStatus::denied);
  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::authorized);
}

// A temporary manifest name carries a process id. The file whose process is not running is
// removed; the one naming this test's parent process, which is surely alive, is kept.
TEST(AppDelegateLaunch, RemovesTemporaryManifestsThatACrashedSaveLeft) {
  test::CoordinatorHarness harness;
  const std::filesystem::path folder = harness.delegate->captureDirectory();
  const std::filesystem::path crashed = folder / ".a.json.tmp-4194305-0";  // no such process
  const std::filesystem::path inProgress =
      folder / (".b.json.tmp-" + std::to_string(::getppid()) + "-0");
  // Incomplete JSON, as a save cut short would leave it.
  std::ofstream(crashed) << "{";
  std::ofstream(inProgress) << "{";
  harness.launch();
  EXPECT_FALSE(std::filesystem::exists(crashed));
  EXPECT_TRUE(std::filesystem::exists(inProgress));
}

TEST(AppDelegateLaunch, LogsThatDictationIsSwitchedOff) {
  test::CoordinatorHarness harness;
  const Log::Capture log;
  harness.launch();
  const std::vector<std::string> lines = log.lines();
  // Exactly one line, with the log's prefix, so launch reports the switched-off state once.
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 std::string("[quorvane] ") + std::string(AppDelegate::kDictationSwitchedOffLine)),
      1);
  // Nothing of dictation exists: no controller, so no hotkey and no tap; no pill.
  EXPECT_EQ(harness.delegate->dictationController(), nullptr);
  EXPECT_EQ(harness.delegate->dictationPill(), nullptr);
}

// The stand-ins keep the launch's traces: windows in the order they were made, the status item's
// renders, the notification centre's delegate and categories, the log; the main window's showing,
// the last step, is where the test looks at all of them.
TEST(AppDelegateLaunch, EveryControllerIsMadeInOrderBeforeTheMainWindowShows) {
  using usernotifications::UNAuthorizationStatus;
  test::CoordinatorHarness harness;
  harness.storeSession();
  harness.notifications->setAuthorizationStatus(UNAuthorizationStatus::authorized);
  AppDelegate& delegate = *harness.delegate;
  const Log::Capture log;

  // A snapshot taken when the application first becomes active, which is when the main window
  // shows.
  struct AtMainWindow {
    std::vector<std::string> windows;  // what was made, in order
    bool statusItemSignedIn = false;
    bool popoverSized = false;
    bool notificationDelegate = false;
    bool uploadPanelHidden = false;
    bool dictationLine = false;
    MacPermissionStatus notifications = MacPermissionStatus::unknown;
  };
  std::optional<AtMainWindow> seen;
  const auto activation = harness.application.notificationCenter().addObserver(
      appkit::NSApplicationDidBecomeActiveNotification, [&] {
        AtMainWindow at;
        const std::pair<std::shared_ptr<appkit::NSWindow>, std::string> known[] = {
            {delegate.preMeetingBriefController()->window(), "brief panel"},
            {delegate.preMeetingCardController()->panel(), "card"},
            {delegate.uploadRecapPanel(), "upload card"},
            {delegate.windowController()->window(), "main window"}};
        // Walks the application's windows in creation order and names only the four known ones;
        // any other window is skipped.
        for (const auto& window : harness.application.windows()) {
          for (const auto& [made, name] : known) {
            if (made == window) at.windows.push_back(name);
          }
        }
        at.statusItemSignedIn = delegate.status()->conditions().signedIn;
        // A nonzero height shows that the popover was sized before the window showed.
        at.popoverSized = delegate.comingUpController()->popover()->contentSize().height > 0;
        at.notificationDelegate = harness.notifications->delegate().get() == &delegate;
        at.uploadPanelHidden = !delegate.uploadRecapPanel()->isVisible();
        at.dictationLine = log.contains(std::string(AppDelegate::kDictationSwitchedOffLine));
        at.notifications = delegate.captureState().permissions.notifications;
        // If activation happens more than once, the last snapshot wins.
        seen = at;
      });
  harness.launch();

  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->windows,
            (std::vector<std::string>{"brief panel", "card", "upload card", "main window"}));
  EXPECT_TRUE(seen->statusItemSignedIn);
  EXPECT_TRUE(seen->popoverSized);
  EXPECT_TRUE(seen->notificationDelegate);
  EXPECT_TRUE(seen->uploadPanelHidden);
  EXPECT_TRUE(seen->dictationLine);
  // The launch does not wait for the notification settings; they arrive afterwards.
  EXPECT_EQ(seen->notifications, MacPermissionStatus::unknown);
  // Granted arrives after launch, from the authorized status set on the fake before launch.
  EXPECT_EQ(delegate.captureState().permissions.notifications, MacPermissionStatus::granted);
  EXPECT_TRUE(delegate.updaterController()->updaterStarted());
  EXPECT_TRUE(delegate.windowController()->window()->isVisible());
  EXPECT_TRUE(delegate.status()->item()->menu()->itemWithTitle("Open Quorvane"));

  std::vector<usernotifications::UNNotificationCategory> categories;
  // The categories come back through a callback, so the loop is settled before they are counted.
  harness.notifications->getNotificationCategories([&](auto all) { categories = std::move(all); });
  harness.loop.settle();
  ASSERT_EQ(categories.size(), 1U);
  EXPECT_EQ(categories[0].identifier, PreMeetingBriefNotificationService::categoryIdentifier);
}

// An Info.plist with an empty dict gives no configuration.
TEST(AppDelegateLaunch, AConfigurationThatDoesNotLoadAlertsOnceAndStartsNothing) {
  const std::filesystem::path plist = test::makeTemporaryDirectory("bundle") / "Info.plist";
  std::ofstream(plist)
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict></dict></plist>)";
  test::CoordinatorHarness harness([&](AppDelegate::Dependencies& d) { d.bundle = Bundle(plist); });
  // Queues the answer for the one alert the failed load raises.
  harness.thenChoose("OK");
  harness.launch();

  const auto& alerts = harness.alerts;
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].style, NSAlertStyle::critical);
  EXPECT_EQ(alerts[0].message, "Quorvane is not configured");
  EXPECT_FALSE(alerts[0].informative.empty());
  // Besides terminating, nothing was started: no status item, no window, and no auth.
  EXPECT_TRUE(harness.application.isTerminating());
  EXPECT_TRUE(appkit::NSStatusBar::system().statusItems().empty());
  EXPECT_TRUE(harness.application.windows().empty());
  EXPECT_FALSE(harness.delegate->auth());
}

}  // namespace
}  // namespace quorvane
