// The application's side of the coordinator: the main menu, the termination answer and shutdown,
// Restart, and the server switch with its prompts.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/NSError.hpp"
#include "Support/CoordinatorHarness.hpp"

namespace quorvane {
namespace {

using appkit::NSAlert;
using appkit::NSAlertStyle;
using appkit::NSEventModifierFlags;

// Tests call launch() themselves, so setup such as a stored override can come first.
class AppDelegateLifecycleTest : public ::testing::Test {
 protected:
  void launch() { harness.launch(); }
  // Counts only launches that ask for a new instance, so other workspace launches do not count as
  // relaunches.
  std::size_t relaunches() const {
    return std::count_if(
        harness.workspace.launches.begin(), harness.workspace.launches.end(),
        [](const auto& l) { return l.configuration.createsNewApplicationInstance; });
  }
  // Reads the override from the same defaults the delegate writes to.
  std::optional<URL> storedOverride() const {
    return AppConfig::serverURLOverride(harness.defaults);
  }

  test::CoordinatorHarness harness;
  appkit::NSApplication* application = &harness.application;
  std::vector<test::CoordinatorHarness::ShownAlert>& alerts = harness.alerts;
};

TEST_F(AppDelegateLifecycleTest, MainMenuHasEveryItemAndReloadReachesTheCoordinator) {
  launch();
  // `menu` indexes the bar: 0 is the application menu, 1 Edit, 2 View, 3 Window. An empty key
  // means no shortcut.
  struct Row {
    std::size_t menu;
    const char* title;
    const char* selector;
    const char* key;
    NSEventModifierFlags modifiers;
  };
  const NSEventModifierFlags command = NSEventModifierFlags::command;
  const Row rows[] = {
      {0, "About Quorvane", "orderFrontStandardAboutPanel:", "", command},
      {0, "Hide Quorvane", "hide:", "h", command},
      {0, "Hide Others", "hideOtherApplications:", "h", NSEventModifierFlags::option | command},
      {0, "Show All", "unhideAllApplications:", "", command},
      {0, "Quit Quorvane", "terminate:", "q", command},
      {1, "Undo", "undo:", "z", command},
      {1, "Redo", "redo:", "z", NSEventModifierFlags::shift | command},
      {1, "Cut", "cut:", "x", command},
      {1, "Copy", "copy:", "c", command},
      {1, "Paste", "paste:", "v", command},
      {1, "Select All", "selectAll:", "a", command},
      {2, "Reload", "reloadWeb", "r", command},
      {2, "Enter Full Screen", "toggleFullScreen:", "f", NSEventModifierFlags::control | command},
      {3, "Minimize", "performMiniaturize:", "m", command},
      {3, "Zoom", "performZoom:", "", command},
      {3, "Close", "performClose:", "w", command},
  };
  const auto& bar = application->mainMenu();
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->numberOfItems(), 4u);
  std::vector<std::string> titles;
  for (const auto& holder : bar->items()) titles.push_back(holder->submenu()->title());
  // The application menu's submenu has an empty title.
  EXPECT_EQ(titles, (std::vector<std::string>{"", "Edit", "View", "Window"}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    const auto item = bar->items()[row.menu]->submenu()->itemWithTitle(row.title);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->selector(), row.selector);
    EXPECT_EQ(item->keyEquivalent(), row.key);
    EXPECT_EQ(item->keyEquivalentModifierMask(), row.modifiers);
  }
  // The Window submenu must also be registered as the application's windows menu.
  EXPECT_EQ(application->windowsMenu(), bar->items()[3]->submenu());
  // True means that something in the responder path handled reloadWeb.
  EXPECT_TRUE(application->sendAction("reloadWeb"));
}

// Signed out, there is no web view, yet reloadWeb is still handled. Signed in, a committed
// navigation gives Reload a page, and the last load must be a reload.
TEST(AppDelegateReload, ReloadsTheMainPageWhenThereIsOne) {
  {
    test::CoordinatorHarness signedOut;
    signedOut.launch();
    ASSERT_FALSE(signedOut.delegate->windowController()->web());  // the sign-in screen shows
    EXPECT_TRUE(signedOut.application.sendAction("reloadWeb"));
  }
  test::CoordinatorHarness signedIn;
  signedIn.storeSession();
  signedIn.launch();
  const auto& web = signedIn.delegate->windowController()->web();
  ASSERT_TRUE(web);
  web->commitNavigation();
  EXPECT_TRUE(signedIn.application.sendAction("reloadWeb"));
  ASSERT_FALSE(web->loads().empty());
  EXPECT_EQ(web->loads().back().kind, webkit::WKLoad::Kind::reload);

  // On the failed-load page, Reload tries the address that failed again.
  const std::optional<URL> failed = web->url();
  web->reload();
  // After the provisional load fails, an HTML error page shows. Reload must load the failed
  // address again rather than reload that page.
  web->failProvisionalNavigation({NSURLErrorDomain, -1004, "Could not connect", {}});
  ASSERT_TRUE(web->htmlContent());
  EXPECT_TRUE(signedIn.application.sendAction("reloadWeb"));
  EXPECT_EQ(web->provisionalURL(), failed);
}

// With nothing pending, the quit goes through and exactly one new instance is launched.
TEST_F(AppDelegateLifecycleTest, RestartRelaunchesOnlyWhenTheQuitGoesThrough) {
  launch();
  harness.delegate->restart();
  EXPECT_TRUE(application->isTerminating());
  EXPECT_EQ(relaunches(), 1u);
}

// Two pending uploads make the quit ask first. Answering Wait refuses the quit and clears the
// relaunch flag, so no instance is launched and a later quit would not relaunch.
TEST_F(AppDelegateLifecycleTest, ARefusedQuitClearsTheRelaunch) {
  launch();
  CaptureConditions conditions = harness.delegate->conditions();
  conditions.uploadsPending = 2;
  harness.delegate->setConditions(conditions);
  harness.thenChoose("Wait");
  harness.delegate->restart();
  EXPECT_FALSE(harness.delegate->relaunchAfterQuit());
  EXPECT_EQ(relaunches(), 0u);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "Quit while uploads are still finishing?");
  EXPECT_EQ(alerts[0].informative,
            "2 recordings are still uploading. The audio stays on this Mac, but quitting now means "
            "it will not reach your meetings.");
}

// With one pending upload the text is singular. Quit Anyway, the second button, answers
// terminateNow.
TEST_F(AppDelegateLifecycleTest, UploadsQuestionCountsInTheSingular) {
  launch();
  CaptureConditions conditions = harness.delegate->conditions();
  conditions.uploadsPending = 1;
  harness.delegate->setConditions(conditions);
  harness.thenChoose("Quit Anyway");
  EXPECT_EQ(harness.delegate->applicationShouldTerminate(*application),
            appkit::NSApplicationTerminateReply::terminateNow);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].style, NSAlertStyle::warning);
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Wait", "Quit Anyway"}));
  EXPECT_EQ(alerts[0].informative.rfind("1 recording is still uploading.", 0), 0u);
}

TEST_F(AppDelegateLifecycleTest, ServerSwitch) {
  launch();
  const URL current = harness.delegate->config()->webURL;

  // The server in use: no question.
  harness.delegate->confirmAndApplyServerURL(current);
  EXPECT_TRUE(alerts.empty());

  // Cancel: nothing stored.
  const URL preview = *URL::fromString("https://preview-7.quorvane.app");
  harness.thenChoose("Cancel");
  harness.delegate->confirmAndApplyServerURL(preview);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].style, NSAlertStyle::informational);
  EXPECT_EQ(alerts[0].message, "Switch server to preview-7.quorvane.app?");
  EXPECT_EQ(alerts[0].informative, "Quorvane will quit and reopen pointed at this server.");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Switch & Relaunch", "Cancel"}));
  EXPECT_FALSE(storedOverride());

  // An invalid custom address: only the explanation, nothing stored.
  alerts.clear();
  // Answers are queued in order: the field prompt gets Continue with an address lacking a scheme,
  // and the error alert gets OK.
  harness.thenChoose("Continue", "preview-7.quorvane.app");
  harness.thenChoose("OK");
  harness.delegate->promptCustomServerURL();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].message, "Custom server");
  EXPECT_EQ(alerts[0].informative,
            "The base URL to test against — a preview deployment, or a local dev server such as "
            "http://localhost:3000.");
  EXPECT_EQ(alerts[0].fieldText, "");
  EXPECT_EQ(alerts[1].message, "Not a valid server URL");
  EXPECT_EQ(alerts[1].informative,
            "Enter a full http:// or https:// address, like https://preview-1234.quorvane.app.");
  EXPECT_FALSE(storedOverride());

  // Confirmed: stored, the quit goes through and a new instance opens.
  alerts.clear();
  // Surrounding spaces are trimmed, so the stored override equals `preview`.
  harness.thenChoose("Continue", "  https://preview-7.quorvane.app  ");
  harness.thenChoose("Switch & Relaunch");
  harness.delegate->promptCustomServerURL();
  EXPECT_EQ(storedOverride(), preview);
  EXPECT_TRUE(application->isTerminating());
  EXPECT_EQ(relaunches(), 1u);
}

TEST_F(AppDelegateLifecycleTest, BackToTheDefaultServerRemovesTheOverride) {
  const URL preview = *URL::fromString("https://preview-7.quorvane.app");
  // The override is stored before launch so that config uses it.
  AppConfig::setServerURLOverride(preview, harness.defaults);
  launch();
  ASSERT_EQ(harness.delegate->config()->webURL, preview);

  // The prompt opens with the override; then the default is chosen from the submenu.
  harness.thenChoose("Cancel");
  harness.thenChoose("Switch & Relaunch");
  harness.delegate->promptCustomServerURL();
  EXPECT_EQ(alerts[0].fieldText, preview.absoluteString());
  // nullopt means the compiled default. Its confirmation names the compiled host, and confirming
  // removes the override.
  harness.delegate->confirmAndApplyServerURL(std::nullopt);
  EXPECT_EQ(alerts[1].message,
            "Switch server to " + *harness.delegate->config()->compiledWebURL.host() + "?");
  EXPECT_FALSE(storedOverride());
}

TEST_F(AppDelegateLifecycleTest, ShutdownStopsTheTimersAndDictation) {
  launch();
  // Setting recording starts the recording clock that the shutdown must stop.
  harness.delegate->setConditions([&] {
    CaptureConditions c = harness.delegate->conditions();
    c.recording = true;
    return c;
  }());
  ASSERT_TRUE(harness.delegate->recordingClockRunning());
  // A plain terminate, with no restart asked for, stops the clock and launches nothing.
  EXPECT_EQ(application->terminate(), appkit::NSApplicationTerminateReply::terminateNow);
  EXPECT_FALSE(harness.delegate->recordingClockRunning());
  EXPECT_EQ(relaunches(), 0u);
  EXPECT_TRUE(harness.delegate->applicationShouldHandleReopen(*application, true));
}

// Reopen must show the main window again even while another window, here the upload card, is
// visible.
TEST_F(AppDelegateLifecycleTest, ReopeningBringsTheMainWindowBackWhateverElseIsVisible) {
  launch();
  const auto& window = harness.delegate->windowController()->window();
  window->orderOut();
  harness.delegate->uploadRecapPanel()->orderFront();  // another window is visible
  EXPECT_TRUE(application->simulateReopen());
  EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace quorvane
