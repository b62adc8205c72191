// The native settings window: a sidebar of tabs, the selected tab's items as rows (a checkbox, a
// button or an "Unavailable" note) and a footer with a status line and Save. Local settings are
// written as soon as they are toggled; server-backed ones wait for Save, which sends only the
// changed keys. It talks to the rest of the system only through its callbacks.
//
// Saving and loading: one save at a time. Save stays disabled and the status reads "Saving…" until
// the service answers; a server setting changed while a save is in flight keeps its new value when
// the answer arrives. The preferences are loaded each time the window is shown; an answer that
// arrives after the person edited a server setting does not overwrite that edit, one that arrives
// after a save or a later load started is dropped (their answers are newer), and a failed load
// leaves the values as they were and says so in the status line.
//
// Created with `create` and held by `std::shared_ptr`; main thread only. A running save or load
// keeps the controller alive until its answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSWindowController.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "QuorvaneApp/MenuBar/MacSettingsState.hpp"

namespace quorvane {

class MainLoop;

struct MacSettingsCallbacks {
  // Reads the server-backed preferences.
  std::function<Task<MacPreferencesSnapshot>()> loadPreferences;
  // Sends the changed preferences; answers what the service now holds.
  std::function<Task<MacPreferencesSnapshot>(PartialMacPreferencesSnapshot)> savePreferences;
  // Asks the coordinator to open a pane or perform an account step.
  std::function<void(MacSettingsOpenRequest)> open;
  // A toggle was applied (local or server-backed).
  std::function<void()> localChanged;
};

class MacSettingsWindowController : public appkit::NSWindowController {
 public:
  // The window starts clean on `serverPreferences`, showing the General tab; it is not shown.
  // Requires: localStore != nullptr; `loop` outlives the controller.
  static std::shared_ptr<MacSettingsWindowController> create(
      MacPreferencesSnapshot serverPreferences, std::shared_ptr<MacSettingsLocalStore> localStore,
      MacSettingsCallbacks callbacks, MainLoop& loop);

  const MacSettingsState& state() const { return state_; }
  MacSettingsTab selectedTab() const { return selectedTab_; }
  const std::shared_ptr<appkit::NSStackView>& sidebar() const { return sidebar_; }
  const std::shared_ptr<appkit::NSStackView>& content() const { return content_; }
  const std::shared_ptr<appkit::NSTextField>& statusLabel() const { return statusLabel_; }
  const std::shared_ptr<appkit::NSButton>& saveButton() const { return saveButton_; }
  bool isSaving() const { return saving_; }

  // Shows the window and loads the server-backed preferences.
  void showWindow() override;
  // Rebuilds the selected tab's rows and updates the footer and the sidebar.
  void render();
  std::shared_ptr<appkit::NSView> row(const MacSettingsItem& item);

  // The actions of the tab buttons, checkboxes, action buttons and Save.
  void tabChanged(const appkit::NSControl& sender);
  void toggleChanged(const appkit::NSControl& sender);
  void actionClicked(const appkit::NSControl& sender);
  void saveClicked(const appkit::NSControl& sender);

  // The tab's title, as its heading and sidebar button show it.
  static std::string title(MacSettingsTab tab);

 private:
  MacSettingsWindowController(MacSettingsState state,
                              std::shared_ptr<MacSettingsLocalStore> localStore,
                              MacSettingsCallbacks callbacks, MainLoop& loop);
  void build();
  // A row's checkbox, action button or "Unavailable" note.
  std::shared_ptr<appkit::NSView> control(const MacSettingsItem& item);
  bool hasUnsavedChanges() const { return state_.serverPreferences != state_.originalServerPreferences; }
  void updateFooter();
  Task<void> save(PartialMacPreferencesSnapshot patch, MacPreferencesSnapshot sent);
  Task<void> load(int generation);
  void rebuildItems();

  MacSettingsState state_;
  const std::shared_ptr<MacSettingsLocalStore> localStore_;
  const MacSettingsCallbacks callbacks_;
  MainLoop& loop_;
  MacSettingsTab selectedTab_ = MacSettingsTab::general;
  const std::shared_ptr<appkit::NSStackView> root_;
  const std::shared_ptr<appkit::NSStackView> sidebar_;
  const std::shared_ptr<appkit::NSStackView> content_;
  const std::shared_ptr<appkit::NSStackView> footer_;
  const std::shared_ptr<appkit::NSTextField> statusLabel_;
  const std::shared_ptr<appkit::NSButton> saveButton_;
  // For each checkbox on screen, the id of its item.
  std::unordered_map<const appkit::NSView*, std::string> switchIDs_;
  bool saving_ = false;
  // Bumped by each save, so that a load started earlier drops its answer.
  int loadGeneration_ = 0;
};

}  // namespace quorvane
