// The status menu's choices reach the coordinator: each item of the launched status item, chosen as
// a person would, and what it changed.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Support/CoordinatorHarness.hpp"

namespace quorvane {
namespace {

// Counts `setEnabled` and `refreshPermissions` calls and ignores the meeting-capturing flag, so
// tests can compare counts before and after an action.
class FakeDictation final : public DictationPort {
 public:
  void setEnabled(bool) override { ++enables; }
  void refreshPermissions() override { ++permissionRefreshes; }
  void setMeetingCapturing(bool) override {}
  int permissionRefreshes = 0;
  int enables = 0;  // each refresh of the dictation configuration ends with one
};

// Depth-first search by exact title that descends into submenus; the first match wins, and nullptr
// means no item anywhere has that title.
std::shared_ptr<appkit::NSMenuItem> findItem(const appkit::NSMenu& menu, std::string_view title) {
  for (const auto& item : menu.items()) {
    if (item->title() == title) return item;
    if (!item->submenu()) continue;
    if (auto found = findItem(*item->submenu(), title)) return found;
  }
  return nullptr;
}

class AppDelegateStatusMenuTest : public ::testing::Test {
 protected:
  // A stored session is put in place before launch so the coordinator starts signed in; waiting
  // for the first enable here gives later tests a settled baseline for the dictation counters.
  AppDelegateStatusMenuTest() {
    harness.storeSession();
    harness.launch();
    // The main window's first showing activates the application, which refreshes dictation.
    EXPECT_TRUE(harness.settleUntil([&] { return dictation->enables > 0; }));
  }

  AppDelegate& delegate() { return *harness.delegate; }

  // Chooses the item of the status menu as it is drawn now.
  void choose(std::string_view title) {
    const std::shared_ptr<appkit::NSMenu>& menu = delegate().status()->item()->menu();
    // The menu is looked up again on each call, because earlier choices can change which items it
    // shows. `ASSERT_TRUE` in a void helper ends only this helper, not the calling test.
    const std::shared_ptr<appkit::NSMenuItem> item = findItem(*menu, title);
    ASSERT_TRUE(item) << "no item " << title;
    item->performAction();
    // Settling the loop lets work posted by the action finish before the row's check reads state.
    harness.loop.settle();
  }

  std::string lastLoadPath() {
    const auto& loads = delegate().windowController()->web()->loads();
    // Gives an empty path when nothing was loaded yet or the last load carried no request.
    if (loads.empty() || !loads.back().request) return "";
    return loads.back().request->url.path();
  }

  std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>();
  test::CoordinatorHarness harness{[this](AppDelegate::Dependencies& dependencies) {
    dependencies.dictation = dictation;
    dependencies.statusItem.hasUpdateFeed = true;
  }};
};

// The rows run in order on one delegate and depend on one another: Resume finds the pause that the
// previous row made, and the Local and Custom rows answer their alerts with Cancel before checking
// the alert text.
TEST_F(AppDelegateStatusMenuTest, EachChoiceReachesItsOperation) {
  struct Row {
    const char* title;
    std::function<void()> arrange;
    std::function<void()> check;
  };
  const auto& window = delegate().windowController()->window();
  const Row rows[] = {
      {"Open Quorvane", [&] { window->orderOut(); }, [&] { EXPECT_TRUE(window->isVisible()); }},
      {"New note", [&] { window->orderOut(); },
       [&] {
         EXPECT_TRUE(window->isVisible());
         EXPECT_EQ(lastLoadPath(), "/meetings/new");
       }},
      {"Settings…", nullptr,
       [&] {
         EXPECT_TRUE(delegate().captureState().ui.settingsOpen);
         EXPECT_EQ(delegate().windowController()->pendingSettingsTab(), "mac-general");
       }},
      {"Check for Updates…", nullptr,
       [&] { EXPECT_EQ(delegate().updaterController()->userInitiatedChecks(), 1); }},
      {"Pause recording", [&] { delegate().setMicrophoneCapture(true); },
       [&] { EXPECT_TRUE(delegate().conditions().paused); }},
      {"Resume recording", nullptr, [&] { EXPECT_FALSE(delegate().conditions().paused); }},
      {"Local (http://localhost:3000)", [&] { harness.thenChoose("Cancel"); },
       [&] {
         ASSERT_FALSE(harness.alerts.empty());
         EXPECT_EQ(harness.alerts.back().message, "Switch server to localhost?");
       }},
      {"Custom…", [&] { harness.thenChoose("Cancel"); },
       [&] { EXPECT_EQ(harness.alerts.back().message, "Custom server"); }},
      // The page's recording from the rows above ends first: quitting would ask about it.
      {"Restart Quorvane", [&] { delegate().setMicrophoneCapture(false); },
       [&] {
         EXPECT_TRUE(harness.application.isTerminating());
         EXPECT_TRUE(delegate().relaunchAfterQuit());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    // A row without an `arrange` step uses whatever state the rows before it left.
    if (row.arrange) row.arrange();
    choose(row.title);
    row.check();
  }
}

// The permission refresh happens while the menu opens, so it is checked at once; the enable comes
// later, so the test waits for it with `settleUntil`.
TEST_F(AppDelegateStatusMenuTest, OpeningTheMenuRefreshesDictation) {
  const int refreshes = dictation->permissionRefreshes;
  const int enables = dictation->enables;
  delegate().status()->item()->menu()->simulateOpen();
  EXPECT_EQ(dictation->permissionRefreshes, refreshes + 1);
  EXPECT_TRUE(harness.settleUntil([&] { return dictation->enables > enables; }));
}

}  // namespace
}  // namespace quorvane
