/*
 * Drives MacSettingsWindowController in a headless desktop. The fixture replaces the load and save
 * callbacks with PendingOp queues that the test resolves or fails by hand, and it records open
 * requests and local-change notifications. Controls are found by the accessibility label of their
 * row in the selected tab. Local toggles write straight into UserDefaults, while server toggles
 * only change state and enable Save, which sends a patch of the changed keys. The tests cover
 * overlapping loads, saves and edits, the tab sidebar, action buttons and the painted pixels of
 * the window.
 */
#include "QuorvaneApp/MenuBar/MacSettingsWindowController.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/AppKit/WindowPainter.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "QuorvaneApp/MenuBar/UserDefaultsMacSettingsStore.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane {
namespace {

using appkit::NSControlStateValue;

// Sets only the two notification preferences; every other field keeps its default.
MacPreferencesSnapshot preferences(bool scheduled, bool notice) {
  MacPreferencesSnapshot p;
  p.scheduledMeetingNotifications = scheduled;
  p.manualCaptureNoticeReminder = notice;
  return p;
}

// Walks the tree depth first, adding the view itself before its subviews, so later entries lie
// deeper or further along.
template <class T>
void collect(const std::shared_ptr<appkit::NSView>& view, std::vector<std::shared_ptr<T>>& out) {
  if (auto match = std::dynamic_pointer_cast<T>(view)) out.push_back(match);
  for (const auto& child : view->subviews()) collect(child, out);
}

class MacSettingsWindowControllerTest : public ::testing::Test {
 protected:
  // Each load or save call appends a PendingOp and returns its wait handle, so loads[i] and
  // saves[i] match the controller's calls in order. The controller starts with both server
  // preferences on.
  MacSettingsWindowControllerTest() {
    callbacks.loadPreferences = [this] {
      loads.emplace_back();
      return loads.back().wait();
    };
    callbacks.savePreferences = [this](PartialMacPreferencesSnapshot patch) {
      patches.push_back(patch);
      saves.emplace_back();
      return saves.back().wait();
    };
    callbacks.open = [this](MacSettingsOpenRequest request) { opened.push_back(request); };
    callbacks.localChanged = [this] { ++localChanges; };
    controller = MacSettingsWindowController::create(preferences(true, true), store, callbacks,
                                                     harness.loop());
  }

  // The checkbox, action button or note in the row titled `title` of the selected tab.
  template <class T>
  std::shared_ptr<T> control(const std::string& title) {
    // Searches only the rows of the selected tab's content. Within the first row with a match, the
    // last control of type T in walk order is returned.
    for (const auto& row : controller->content()->arrangedSubviews()) {
      if (row->accessibilityLabel() != title) continue;
      std::vector<std::shared_ptr<T>> found;
      collect(row, found);
      if (!found.empty()) return found.back();
    }
    ADD_FAILURE() << "no control in the row " << title;
    return nullptr;
  }
  std::shared_ptr<appkit::NSButton> checkbox(const std::string& title) {
    return control<appkit::NSButton>(title);
  }
  void selectTab(MacSettingsTab tab) {
    auto button = controller->sidebar()->viewWithIdentifier(rawValue(tab));
    // Tab buttons carry their tab's raw value as identifier, so the sidebar lookup uses
    // rawValue(tab).
    ASSERT_TRUE(std::dynamic_pointer_cast<appkit::NSButton>(button)->performClick());
  }
  std::string status() const { return controller->statusLabel()->stringValue(); }
  bool saveEnabled() const { return controller->saveButton()->isEnabled(); }
  void clickSave() {
    controller->saveButton()->performClick();
    // settle lets queued main-loop work run, so the save request has been issued before the test
    // checks anything.
    harness.settle();
  }

  test::HeadlessAppKit desktop;
  // harness refers into desktop, so desktop has to be declared, and so built, first.
  test::MainLoopHarness& harness = desktop.harness;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  std::shared_ptr<UserDefaultsMacSettingsStore> store =
      std::make_shared<UserDefaultsMacSettingsStore>(defaults);
  MacSettingsCallbacks callbacks;
  std::vector<PendingOp<MacPreferencesSnapshot>> loads;
  std::vector<PendingOp<MacPreferencesSnapshot>> saves;
  std::vector<PartialMacPreferencesSnapshot> patches;
  std::vector<MacSettingsOpenRequest> opened;
  int localChanges = 0;
  std::shared_ptr<MacSettingsWindowController> controller;
};

TEST_F(MacSettingsWindowControllerTest, LocalTogglesAreWrittenAtOnceAndNeedNoSave) {
  struct Case {
    const char* title;
    const char* storageKey;
  };
  const Case cases[] = {
      {"Show next meeting in menu bar", "quorvane.mac.settings.showNextMeetingInMenuBar"},
      {"Show recent syncs in menu bar", "quorvane.mac.settings.showRecentSharesInMenuBar"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const int before = localChanges;
    // Both local rows start on because their keys are absent, which the store reads as on.
    ASSERT_EQ(checkbox(c.title)->state(), NSControlStateValue::on);
    ASSERT_TRUE(checkbox(c.title)->performClick());
    // The click alone writes false; no Save is needed, and no patch is sent.
    EXPECT_EQ(defaults->boolForKey(c.storageKey), std::optional<bool>(false));
    EXPECT_EQ(localChanges, before + 1);
    EXPECT_EQ(checkbox(c.title)->state(), NSControlStateValue::off);
    EXPECT_FALSE(saveEnabled());
    EXPECT_EQ(status(), "All changes saved");
  }
  EXPECT_TRUE(patches.empty());
}

TEST_F(MacSettingsWindowControllerTest, ServerTogglesEnableSaveUntilSwitchedBack) {
  selectTab(MacSettingsTab::notifications);
  ASSERT_TRUE(checkbox("Scheduled meeting notifications")->performClick());
  EXPECT_TRUE(saveEnabled());
  EXPECT_EQ(status(), "Unsaved server-backed changes");
  // Even a server toggle reports localChanged once, yet it writes no local key.
  EXPECT_EQ(localChanges, 1);
  for (const MacLocalSettingKey key : kAllMacLocalSettingKeys) {
    EXPECT_EQ(defaults->objectForKey(UserDefaultsMacSettingsStore::storageKey(key)), std::nullopt);
  }

  // Clicking again restores the original value, so Save turns off and the status returns to saved.
  ASSERT_TRUE(checkbox("Scheduled meeting notifications")->performClick());
  EXPECT_FALSE(saveEnabled());
  EXPECT_EQ(status(), "All changes saved");
}

TEST_F(MacSettingsWindowControllerTest, SaveSendsOnlyTheChangedKeysAndEndsClean) {
  selectTab(MacSettingsTab::notifications);
  checkbox("Recording notice reminder")->performClick();
  clickSave();

  ASSERT_EQ(patches.size(), 1u);
  PartialMacPreferencesSnapshot expected;
  expected.manualCaptureNoticeReminder = false;
  // Only the changed key is in the patch; scheduledMeetingNotifications stays unset.
  EXPECT_EQ(patches[0], expected);
  // Until the save answers, the status reads Saving and Save is disabled.
  EXPECT_EQ(status(), "Saving…");
  EXPECT_FALSE(saveEnabled());

  MacPreferencesSnapshot answer = preferences(true, false);
  // The answer also differs in a field the window never edited. Both the current and the original
  // preferences take the whole answer.
  answer.recapReadyNotifications = false;
  saves[0].resolve(answer);
  harness.settle();
  EXPECT_EQ(controller->state().serverPreferences, answer);
  EXPECT_EQ(controller->state().originalServerPreferences, answer);
  EXPECT_EQ(status(), "All changes saved");
  EXPECT_FALSE(saveEnabled());
  EXPECT_EQ(checkbox("Recording notice reminder")->state(), NSControlStateValue::off);
}

TEST_F(MacSettingsWindowControllerTest, FailedSaveKeepsTheEdits) {
  selectTab(MacSettingsTab::notifications);
  checkbox("Scheduled meeting notifications")->performClick();
  clickSave();
  saves[0].fail(std::make_exception_ptr(std::runtime_error("offline")));
  harness.settle();

  EXPECT_EQ(status(), "Could not save settings. Check your connection and try again.");
  EXPECT_TRUE(saveEnabled());
  EXPECT_EQ(checkbox("Scheduled meeting notifications")->state(), NSControlStateValue::off);
  // The original is still the pre-save snapshot with both values on, so the edit stays pending and
  // Save is offered again.
  EXPECT_EQ(controller->state().originalServerPreferences, preferences(true, true));
}

// One save at a time: edits made while it runs survive its answer, and Save stays off meanwhile.
TEST_F(MacSettingsWindowControllerTest, EditsDuringASaveSurviveItsAnswer) {
  selectTab(MacSettingsTab::notifications);
  checkbox("Scheduled meeting notifications")->performClick();  // off
  clickSave();
  checkbox("Recording notice reminder")->performClick();        // off, while saving
  checkbox("Scheduled meeting notifications")->performClick();  // back on, while saving
  EXPECT_EQ(status(), "Saving…");
  EXPECT_FALSE(saveEnabled());
  // Calling saveClicked directly while a save is running issues no second request, so there is
  // still only one patch.
  controller->saveClicked(*controller->saveButton());
  harness.settle();
  EXPECT_EQ(patches.size(), 1u);

  // The answer (scheduled off, notice on) becomes the original. The edits made during the save
  // stay current, with scheduled on and notice off. Both differ from the new original, so Save is
  // offered again.
  saves[0].resolve(preferences(false, true));
  harness.settle();
  EXPECT_EQ(controller->state().originalServerPreferences, preferences(false, true));
  EXPECT_EQ(controller->state().serverPreferences, preferences(true, false));
  EXPECT_EQ(checkbox("Scheduled meeting notifications")->state(), NSControlStateValue::on);
  EXPECT_EQ(checkbox("Recording notice reminder")->state(), NSControlStateValue::off);
  EXPECT_EQ(status(), "Unsaved server-backed changes");
  EXPECT_TRUE(saveEnabled());

  // The second patch carries both keys, because each now differs from the new original.
  clickSave();
  PartialMacPreferencesSnapshot expected;
  expected.scheduledMeetingNotifications = true;
  expected.manualCaptureNoticeReminder = false;
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[1], expected);
}

TEST_F(MacSettingsWindowControllerTest, LoadAnswersNeverOverwriteNewerValues) {
  selectTab(MacSettingsTab::notifications);
  controller->showWindow();
  harness.settle();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_TRUE(controller->window()->isVisible());

  // Before the click the state was (true, true); after it, (false, true). The answer (true, false)
  // becomes the original. The edited scheduled value stays off, while the untouched notice value
  // takes the answer's off, giving (false, false).
  checkbox("Scheduled meeting notifications")->performClick();  // off before the answer
  loads[0].resolve(preferences(true, false));
  harness.settle();
  EXPECT_EQ(controller->state().originalServerPreferences, preferences(true, false));
  EXPECT_EQ(controller->state().serverPreferences, preferences(false, false));
  EXPECT_EQ(checkbox("Recording notice reminder")->state(), NSControlStateValue::off);
  EXPECT_EQ(status(), "Unsaved server-backed changes");

  // A load still running when a save starts answers with older preferences: it is dropped.
  controller->showWindow();
  harness.settle();
  clickSave();
  saves[0].resolve(preferences(false, false));
  harness.settle();
  loads[1].resolve(preferences(true, true));
  harness.settle();
  EXPECT_EQ(controller->state().serverPreferences, preferences(false, false));
  EXPECT_EQ(status(), "All changes saved");
}

TEST_F(MacSettingsWindowControllerTest, FailedLoadKeepsTheWindowAsItWas) {
  controller->showWindow();
  harness.settle();
  loads[0].fail(std::make_exception_ptr(std::runtime_error("offline")));
  harness.settle();
  EXPECT_EQ(status(), "Could not load settings. Check your connection and try again.");
  // After a failed load, the current values stay at the initial (true, true) and the status shows
  // the load error.
  EXPECT_EQ(controller->state().serverPreferences, preferences(true, true));
}

TEST_F(MacSettingsWindowControllerTest, TabsShowTheirRowsAndMarkTheSelectedButton) {
  selectTab(MacSettingsTab::shortcuts);
  EXPECT_EQ(controller->selectedTab(), MacSettingsTab::shortcuts);
  const auto& rows = controller->content()->arrangedSubviews();
  ASSERT_EQ(rows.size(), 5u);  // the heading, then four items
  EXPECT_EQ(std::dynamic_pointer_cast<appkit::NSTextField>(rows[0])->stringValue(), "Shortcuts");
  const auto note = control<appkit::NSTextField>("Dictation");
  // The deferred dictation row shows a text note instead of a checkbox.
  EXPECT_EQ(note->stringValue(), "Unavailable");
  EXPECT_EQ(note->accessibilityLabel(), "Dictation unavailable");
  for (const auto& view : controller->sidebar()->arrangedSubviews()) {
    auto button = std::dynamic_pointer_cast<appkit::NSButton>(view);
    if (!button) continue;
    SCOPED_TRACE(button->identifier());
    // Only the shortcuts button is on; every other tab button is off.
    EXPECT_EQ(button->state() == NSControlStateValue::on, button->identifier() == "shortcuts");
  }

  auto stray = appkit::NSButton::withTitle("Stray", nullptr);
  // "Shortcuts" with a capital letter matches no tab's raw value, so tabChanged must ignore it and
  // leave the tab and its rows as they were.
  stray->setIdentifier("Shortcuts");
  controller->tabChanged(*stray);
  EXPECT_EQ(controller->selectedTab(), MacSettingsTab::shortcuts);
  EXPECT_EQ(controller->content()->arrangedSubviews().size(), 5u);
}

// The selected tab's button is on, and the picture shows it so: its bezel is painted unlike every
// other tab's, and the painted selection follows the clicks.
TEST_F(MacSettingsWindowControllerTest, TheSelectedTabIsPaintedOn) {
  const auto& window = *controller->window();
  const appkit::NSRect content = window.contentRectForFrameRect(window.frame());
  // The bezel's colour just inside a tab button's leading edge, away from its title.
  const auto bezel = [&](const cg::CGImage& image, const std::string& tab) {
    const auto button = controller->sidebar()->viewWithIdentifier(tab);
    const appkit::NSRect box = button->convertTo(button->bounds(), nullptr);
    // x is the content area's offset within the window frame, plus the button's left edge in
    // window coordinates, plus 4 points to land inside the bezel before the title. y is the
    // button's vertical middle.
    const appkit::CGFloat x = content.minX() - window.frame().minX() + box.minX() + 4;
    const appkit::CGFloat y = content.minY() - window.frame().minY() + box.midY();
    // Image rows count from the top while AppKit y grows upward, so the row is the frame height
    // minus y.
    return image.pixel(static_cast<std::size_t>(x),
                       static_cast<std::size_t>(window.frame().height() - y));
  };
  // General and account sit first and last in kAllMacSettingsTabs, so the painted selection has to
  // move across the sidebar.
  for (const MacSettingsTab selected : {MacSettingsTab::general, MacSettingsTab::account}) {
    SCOPED_TRACE(rawValue(selected));
    selectTab(selected);
    // Scale 1 keeps pixel coordinates equal to the points bezel computes.
    const auto image = appkit::WindowPainter::render(window, 1);
    ASSERT_TRUE(image);
    const cg::RGBA8 on = bezel(*image, std::string(rawValue(selected)));
    for (const MacSettingsTab tab : kAllMacSettingsTabs) {
      if (tab == selected) continue;
      SCOPED_TRACE(rawValue(tab));
      EXPECT_NE(bezel(*image, std::string(rawValue(tab))), on);
    }
  }
}

TEST_F(MacSettingsWindowControllerTest, ActionButtonsAskTheCoordinator) {
  struct Case {
    MacSettingsTab tab;
    const char* title;
    const char* buttonTitle;
    MacSettingsOpenRequest request;
  };
  const Case cases[] = {
      {MacSettingsTab::general, "Open Quorvane", "Open", MacSettingsOpenRequest::webApp},
      {MacSettingsTab::notifications, "macOS notification permission", "Open Settings",
       MacSettingsOpenRequest::notificationSettings},
      {MacSettingsTab::account, "Account settings", "Open", MacSettingsOpenRequest::account},
      {MacSettingsTab::account, "Sign out", "Sign Out", MacSettingsOpenRequest::signOut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    selectTab(c.tab);
    const auto button = control<appkit::NSButton>(c.title);
    EXPECT_EQ(button->title(), c.buttonTitle);
    ASSERT_TRUE(button->performClick());
    // Each action row's button has the expected title and sends its request through
    // callbacks.open; four clicks give four requests.
    EXPECT_EQ(opened.back(), c.request);
  }
  EXPECT_EQ(opened.size(), 4u);
}

TEST_F(MacSettingsWindowControllerTest, WritesAPictureOfTheWindow) {
  selectTab(MacSettingsTab::notifications);
  checkbox("Scheduled meeting notifications")->performClick();
  // Writes a picture at scale 2 with a server edit pending, for inspection by eye; the check
  // passes only if the write succeeds.
  EXPECT_TRUE(appkit::WindowPainter::writePNG(
      *controller->window(), std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / "SettingsWindow.png",
      2));
}

}  // namespace
}  // namespace quorvane
