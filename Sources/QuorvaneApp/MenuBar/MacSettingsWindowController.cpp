/*
 * Runs the native settings window: a sidebar of tab buttons, a content column of rows for the
 * selected tab, and a footer with a status line and Save, all redrawn from MacSettingsState after
 * each change. Control actions reach the controller through weak callbacks, so the controller must
 * already be owned by a shared_ptr when build wires them. Server preferences are loaded each time
 * the window is shown and saved on demand as a patch of changed fields; loadGeneration_ and
 * saving_ stop a late load or an overlapping save from overwriting newer values, and keepEdits
 * keeps toggles made while a request was out.
 */
#include "QuorvaneApp/MenuBar/MacSettingsWindowController.hpp"

#include <cassert>
#include <exception>
#include <optional>
#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane {

using appkit::NSColor;
using appkit::NSFontFactory;
using appkit::NSFontWeight;
using appkit::NSLayoutAttribute;
using appkit::NSUserInterfaceLayoutOrientation;

namespace {

// Footer status texts: updateFooter chooses among the first three, while save and load set the two
// failure lines directly.
constexpr const char* kAllSaved = "All changes saved";
constexpr const char* kUnsaved = "Unsaved server-backed changes";
constexpr const char* kSaving = "Saving…";
constexpr const char* kSaveFailed = "Could not save settings. Check your connection and try again.";
constexpr const char* kLoadFailed = "Could not load settings. Check your connection and try again.";

using Action = void (MacSettingsWindowController::*)(const appkit::NSControl&);

// A control's target is the controller, held weakly: the window's views never keep it alive.
appkit::NSControlAction sending(MacSettingsWindowController& controller, Action action) {
  // shared_from_this needs the controller to be owned by a shared_ptr already.
  std::weak_ptr<MacSettingsWindowController> weak =
      std::static_pointer_cast<MacSettingsWindowController>(controller.shared_from_this());
  return [weak, action](appkit::NSControl& sender) {
    // Once the controller is gone, a click does nothing.
    if (auto self = weak.lock()) ((*self).*action)(sender);
  };
}

std::shared_ptr<appkit::NSStackView> stack(NSUserInterfaceLayoutOrientation orientation,
                                           double spacing, appkit::NSEdgeInsets insets) {
  auto view = std::make_shared<appkit::NSStackView>();
  view->setOrientation(orientation);
  view->setSpacing(spacing);
  view->setEdgeInsets(insets);
  return view;
}

std::shared_ptr<appkit::NSTextField> label(std::string text, appkit::NSFont font, NSColor color) {
  auto field = appkit::NSTextField::labelWithString(std::move(text));
  field->setFont(font);
  field->setTextColor(std::move(color));
  return field;
}

// Label for an action row's push button; the empty fallback is reached only for a value outside
// the enum.
std::string buttonTitle(MacSettingsAction action) {
  switch (action) {
    case MacSettingsAction::openAccessibilitySettings: return "Open Settings";
    case MacSettingsAction::copyDictationDiagnostics: return "Copy";
    case MacSettingsAction::openWebApp: return "Open";
    case MacSettingsAction::openAccount: return "Open";
    case MacSettingsAction::openNotificationSettings: return "Open Settings";
    case MacSettingsAction::signOut: return "Sign Out";
  }
  return {};
}

// One request per action, so the coordinator's open callback learns what to do without seeing the
// item id.
MacSettingsOpenRequest openRequest(MacSettingsAction action) {
  switch (action) {
    case MacSettingsAction::openAccessibilitySettings: return MacSettingsOpenRequest::accessibilitySettings;
    case MacSettingsAction::copyDictationDiagnostics: return MacSettingsOpenRequest::dictationDiagnostics;
    case MacSettingsAction::openWebApp: return MacSettingsOpenRequest::webApp;
    case MacSettingsAction::openAccount: return MacSettingsOpenRequest::account;
    case MacSettingsAction::openNotificationSettings: return MacSettingsOpenRequest::notificationSettings;
    case MacSettingsAction::signOut: return MacSettingsOpenRequest::signOut;
  }
  return MacSettingsOpenRequest::webApp;
}

// The two server preferences the window edits: each field of `from` that differs from `reference`
// is copied into `into`.
void keepEdits(MacPreferencesSnapshot& into, const MacPreferencesSnapshot& from,
               const MacPreferencesSnapshot& reference) {
  // Example: reference has a field on, the person turns it off in from, the server answer in into
  // has it on: into becomes off. A field the person left alone keeps the server's value.
  if (from.scheduledMeetingNotifications != reference.scheduledMeetingNotifications) {
    into.scheduledMeetingNotifications = from.scheduledMeetingNotifications;
  }
  if (from.manualCaptureNoticeReminder != reference.manualCaptureNoticeReminder) {
    into.manualCaptureNoticeReminder = from.manualCaptureNoticeReminder;
  }
}

}  // namespace

// Both snapshots start as the given preferences, so nothing is unsaved until a toggle. build and
// render run here, after the shared_ptr exists, because the weak control callbacks cannot be made
// before that.
std::shared_ptr<MacSettingsWindowController> MacSettingsWindowController::create(
    MacPreferencesSnapshot serverPreferences, std::shared_ptr<MacSettingsLocalStore> localStore,
    MacSettingsCallbacks callbacks, MainLoop& loop) {
  // localStore is dereferenced below and in every rebuild; assert catches a null store only in
  // builds where assertions are on.
  assert(localStore);
  MacSettingsState state{serverPreferences, serverPreferences,
                         MacSettingsState::makeItems(serverPreferences, *localStore)};
  std::shared_ptr<MacSettingsWindowController> controller(new MacSettingsWindowController(
      std::move(state), std::move(localStore), std::move(callbacks), loop));
  controller->build();
  controller->render();
  return controller;
}

// Makes a 760×520 window with no resizable style, plus the stack views and footer controls;
// nothing is arranged yet, and Save gets its action in build.
MacSettingsWindowController::MacSettingsWindowController(
    MacSettingsState state, std::shared_ptr<MacSettingsLocalStore> localStore,
    MacSettingsCallbacks callbacks, MainLoop& loop)
    : appkit::NSWindowController(appkit::NSWindow::create(
          appkit::NSRect(0, 0, 760, 520),
          appkit::NSWindowStyleMask::titled | appkit::NSWindowStyleMask::closable |
              appkit::NSWindowStyleMask::miniaturizable)),
      state_(std::move(state)),
      localStore_(std::move(localStore)),
      callbacks_(std::move(callbacks)),
      loop_(loop),
      root_(stack(NSUserInterfaceLayoutOrientation::horizontal, 0, {})),
      sidebar_(stack(NSUserInterfaceLayoutOrientation::vertical, 4, {20, 12, 20, 12})),
      content_(stack(NSUserInterfaceLayoutOrientation::vertical, 10, {20, 20, 12, 20})),
      footer_(stack(NSUserInterfaceLayoutOrientation::horizontal, 12, {12, 20, 16, 20})),
      statusLabel_(label("", NSFontFactory::systemFont(12), NSColor::secondaryLabelColor())),
      saveButton_(appkit::NSButton::withTitle("Save", nullptr)) {}

void MacSettingsWindowController::build() {
  const auto& window = this->window();
  window->setTitle("Quorvane Settings");
  // Keeps the window object after closing, so showWindow can bring the same window back.
  window->setReleasedWhenClosed(false);

  sidebar_->setAlignment(NSLayoutAttribute::width);
  sidebar_->constraints().width = 180;
  for (MacSettingsTab tab : kAllMacSettingsTabs) {
    // Each tab button carries its tab's raw value as identifier; tabChanged reads it back and
    // render compares it to mark the selected tab.
    auto button = appkit::NSButton::withTitle(title(tab), sending(*this, &MacSettingsWindowController::tabChanged));
    // pushOnPushOff flips its own state when clicked, so render resets every tab button to on or
    // off afterwards.
    button->setButtonType(appkit::NSButtonType::pushOnPushOff);
    button->setIdentifier(std::string(rawValue(tab)));
    sidebar_->addArrangedSubview(button);
  }
  sidebar_->addArrangedSubview(appkit::NSView::create());  // keeps the tabs at the top

  content_->setAlignment(NSLayoutAttribute::width);  // rows as wide as the column
  saveButton_->setAction(sending(*this, &MacSettingsWindowController::saveClicked));
  footer_->setDistribution(appkit::NSStackViewDistribution::fill);
  footer_->addArrangedSubview(statusLabel_);
  // Flexible spacer that pushes Save to the trailing edge.
  footer_->addArrangedSubview(appkit::NSView::create());
  footer_->addArrangedSubview(saveButton_);

  auto column = stack(NSUserInterfaceLayoutOrientation::vertical, 0, {});
  column->setAlignment(NSLayoutAttribute::width);
  column->setDistribution(appkit::NSStackViewDistribution::fill);
  column->addArrangedSubview(content_);
  // Spacer between the rows and the footer, keeping the footer at the bottom of the column.
  column->addArrangedSubview(appkit::NSView::create());
  column->addArrangedSubview(footer_);

  root_->setAlignment(NSLayoutAttribute::height);
  root_->setDistribution(appkit::NSStackViewDistribution::fill);
  root_->addArrangedSubview(sidebar_);
  root_->addArrangedSubview(column);
  window->setContentView(root_);
  window->center();
}

std::string MacSettingsWindowController::title(MacSettingsTab tab) {
  switch (tab) {
    case MacSettingsTab::general: return "General";
    case MacSettingsTab::notifications: return "Notifications";
    case MacSettingsTab::display: return "Display";
    case MacSettingsTab::captureAndSources: return "Capture & Sources";
    case MacSettingsTab::shortcuts: return "Shortcuts";
    case MacSettingsTab::account: return "Account";
  }
  return {};
}

void MacSettingsWindowController::showWindow() {
  appkit::NSWindowController::showWindow();
  // Every show starts a new load; bumping the generation first makes a load still running from an
  // earlier show drop its answer.
  const int generation = ++loadGeneration_;
  // The task holds a strong reference, so the controller lives until the load finishes.
  spawn(loop_, [self = std::static_pointer_cast<MacSettingsWindowController>(shared_from_this()),
                generation] { return self->load(generation); });
}

void MacSettingsWindowController::render() {
  // The map points at checkboxes that are removed on the next line; clearing it keeps
  // toggleChanged from matching controls no longer in the window.
  switchIDs_.clear();
  content_->removeAllArrangedSubviews();
  content_->addArrangedSubview(label(title(selectedTab_),
                                     NSFontFactory::systemFont(18, NSFontWeight::semibold),
                                     NSColor::labelColor()));
  // Rows come from state_.items, so a change shows only once setBool or rebuildItems has updated
  // the items.
  for (const MacSettingsItem& item : state_.itemsIn(selectedTab_)) {
    content_->addArrangedSubview(row(item));
  }
  updateFooter();
  // Skips the spacer view, which is not a button, and leaves exactly one tab button on.
  for (const auto& view : sidebar_->arrangedSubviews()) {
    auto* button = dynamic_cast<appkit::NSButton*>(view.get());
    if (!button) continue;
    const bool selected = button->identifier() == rawValue(selectedTab_);
    button->setState(selected ? appkit::NSControlStateValue::on : appkit::NSControlStateValue::off);
  }
  root_->layoutSubtreeIfNeeded();
}

void MacSettingsWindowController::updateFooter() {
  // One save at a time: Save stays off and the status says so until the answer arrives.
  if (saving_) {
    saveButton_->setEnabled(false);
    statusLabel_->setStringValue(kSaving);
    return;
  }
  // With no save running, Save is enabled only while hasUnsavedChanges holds, and the status line
  // says the same.
  saveButton_->setEnabled(hasUnsavedChanges());
  statusLabel_->setStringValue(hasUnsavedChanges() ? kUnsaved : kAllSaved);
}

std::shared_ptr<appkit::NSView> MacSettingsWindowController::row(const MacSettingsItem& item) {
  // Rounded card row at least 480 points wide, with the text on the left and the item's control on
  // the right; the text column's low hugging priority lets it take the spare width.
  auto row = stack(NSUserInterfaceLayoutOrientation::horizontal, 14, {10, 12, 10, 12});
  row->setAlignment(NSLayoutAttribute::centerY);
  row->setDistribution(appkit::NSStackViewDistribution::fill);
  row->setWantsLayer(true);
  row->layer().backgroundColor = NSColor::controlBackgroundColor().cgColor();
  row->layer().cornerRadius = 10;
  row->setAccessibilityLabel(item.title);
  row->constraints().minWidth = 480;

  auto text = stack(NSUserInterfaceLayoutOrientation::vertical, 4, {});
  text->setAlignment(NSLayoutAttribute::leading);
  text->setContentHuggingPriority(appkit::NSLayoutPriorityDefaultLow,
                                  NSUserInterfaceLayoutOrientation::horizontal);
  text->addArrangedSubview(label(item.title, NSFontFactory::systemFont(13, NSFontWeight::medium),
                                 item.enabled ? NSColor::labelColor() : NSColor::secondaryLabelColor()));
  auto detail = appkit::NSTextField::wrappingLabelWithString(item.detail);
  detail->setFont(NSFontFactory::systemFont(12));
  detail->setTextColor(NSColor::secondaryLabelColor());
  // The detail wraps at 400 points and is cut to two lines.
  detail->setMaximumNumberOfLines(2);
  detail->setPreferredMaxLayoutWidth(400);
  text->addArrangedSubview(detail);
  row->addArrangedSubview(text);
  row->addArrangedSubview(control(item));
  return row;
}

std::shared_ptr<appkit::NSView> MacSettingsWindowController::control(const MacSettingsItem& item) {
  // Server and local items get a checkbox, recorded in switchIDs_ by pointer so toggleChanged can
  // find its item; an unset value shows as off, and a disabled item gets a disabled checkbox.
  if (item.scope.serverKey() || item.scope.localKey()) {
    auto checkbox =
        appkit::NSButton::checkbox("", sending(*this, &MacSettingsWindowController::toggleChanged));
    checkbox->setState(item.boolValue.value_or(false) ? appkit::NSControlStateValue::on
                                                      : appkit::NSControlStateValue::off);
    checkbox->setEnabled(item.enabled);
    checkbox->setAccessibilityLabel(item.title);
    switchIDs_[checkbox.get()] = item.id;
    return checkbox;
  }
  // Action items get a push button whose identifier is the item id, which actionClicked looks up.
  if (const auto action = item.scope.settingsAction()) {
    auto button = appkit::NSButton::withTitle(
        buttonTitle(*action), sending(*this, &MacSettingsWindowController::actionClicked));
    button->setBezelStyle(appkit::NSBezelStyle::push);
    button->setIdentifier(item.id);
    button->setAccessibilityLabel(item.title);
    return button;
  }
  // Every other item, that is every deferred one, shows a plain "Unavailable" label and no
  // control.
  auto unavailable = label("Unavailable", NSFontFactory::systemFont(12, NSFontWeight::medium),
                           NSColor::secondaryLabelColor());
  unavailable->setAccessibilityLabel(item.title + " unavailable");
  return unavailable;
}

void MacSettingsWindowController::tabChanged(const appkit::NSControl& sender) {
  const auto tab = macSettingsTabFromRaw(sender.identifier());
  // An identifier that names no tab leaves the selection as it was.
  if (!tab) return;
  selectedTab_ = *tab;
  render();
}

void MacSettingsWindowController::toggleChanged(const appkit::NSControl& sender) {
  // Ignores senders that the last render did not register, or that are not buttons.
  const auto found = switchIDs_.find(&sender);
  const auto* checkbox = dynamic_cast<const appkit::NSButton*>(&sender);
  if (found == switchIDs_.end() || !checkbox) return;
  // Rendering takes the checkbox out of the window while its own click is still running.
  const auto keepAlive = sender.shared_from_this();
  // Copied because render clears switchIDs_, which would leave found pointing at a removed entry.
  const std::string itemID = found->second;
  state_.setBool(checkbox->state() == appkit::NSControlStateValue::on, itemID, *localStore_);
  // Fires for every toggle, server-backed ones too, after the local store has been written.
  if (callbacks_.localChanged) callbacks_.localChanged();
  render();
}

void MacSettingsWindowController::actionClicked(const appkit::NSControl& sender) {
  // A control without an identifier is ignored.
  if (sender.identifier().empty()) return;
  // The first item with the button's id decides; an item without an action, or a missing open
  // callback, does nothing.
  for (const MacSettingsItem& item : state_.items) {
    if (item.id != sender.identifier()) continue;
    if (const auto action = item.scope.settingsAction(); action && callbacks_.open) {
      callbacks_.open(openRequest(*action));
    }
    return;
  }
}

void MacSettingsWindowController::saveClicked(const appkit::NSControl&) {
  // A second save while one is in flight could finish first and be overwritten by the older one.
  if (saving_) return;
  // The patch holds only fields that differ from the last loaded or saved values; unchanged fields
  // stay absent.
  const MacPreferencesSnapshot& edited = state_.serverPreferences;
  const MacPreferencesSnapshot& saved = state_.originalServerPreferences;
  PartialMacPreferencesSnapshot patch;
  if (edited.scheduledMeetingNotifications != saved.scheduledMeetingNotifications) {
    patch.scheduledMeetingNotifications = edited.scheduledMeetingNotifications;
  }
  if (edited.manualCaptureNoticeReminder != saved.manualCaptureNoticeReminder) {
    patch.manualCaptureNoticeReminder = edited.manualCaptureNoticeReminder;
  }
  // Set before the task is spawned, so updateFooter disables Save and saveClicked refuses a second
  // save until save clears it.
  saving_ = true;
  ++loadGeneration_;  // a load still under way answers with older preferences
  updateFooter();
  // sent is a copy of the edited snapshot at this moment; save uses it to tell toggles made later
  // apart from what was sent.
  spawn(loop_, [self = std::static_pointer_cast<MacSettingsWindowController>(shared_from_this()),
                patch, sent = edited] { return self->save(patch, sent); });
}

Task<void> MacSettingsWindowController::save(PartialMacPreferencesSnapshot patch,
                                             MacPreferencesSnapshot sent) {
  std::optional<MacPreferencesSnapshot> answer;
  try {
    // Any exception leaves answer empty and counts as a failed save.
    answer = co_await callbacks_.savePreferences(patch);
  } catch (...) {
    // The person sees the failure line and keeps the edits; the cause goes to the log only.
    Log::write("could not save settings: " + describeException(std::current_exception()));
  }
  // Cleared on success and failure alike, before the result is checked.
  saving_ = false;
  if (!answer) {
    // Sets the footer directly rather than through updateFooter, which would replace the failure
    // line with the unsaved status.
    saveButton_->setEnabled(hasUnsavedChanges());
    statusLabel_->setStringValue(kSaveFailed);
    co_return;
  }
  // What the service holds now, except a setting the person changed again while it was saving.
  MacPreferencesSnapshot edited = *answer;
  // Example: sent had scheduled notifications on, the person turned them off during the save, and
  // the answer has them on. The original becomes on, the edited snapshot keeps off, and Save stays
  // available.
  keepEdits(edited, state_.serverPreferences, sent);
  state_.originalServerPreferences = *answer;
  state_.serverPreferences = edited;
  rebuildItems();
  render();
}

Task<void> MacSettingsWindowController::load(int generation) {
  std::optional<MacPreferencesSnapshot> answer;
  try {
    answer = co_await callbacks_.loadPreferences();
  } catch (...) {
    // The window keeps what it shows; the cause goes to the log only.
    Log::write("could not load settings: " + describeException(std::current_exception()));
  }
  // Checked after the await: a newer show or a save since this load began has bumped
  // loadGeneration_, so this answer is stale.
  if (generation != loadGeneration_) co_return;  // a later load or a save answers instead
  if (!answer) {
    // Only the status line changes; items and snapshots stay as they were.
    statusLabel_->setStringValue(kLoadFailed);
    co_return;
  }
  // A setting the person already changed keeps the change.
  MacPreferencesSnapshot edited = *answer;
  // The reference is the original, so a field the person toggled since the last load or save keeps
  // the toggle, and every other field takes the server's value.
  keepEdits(edited, state_.serverPreferences, state_.originalServerPreferences);
  state_.originalServerPreferences = *answer;
  state_.serverPreferences = edited;
  rebuildItems();
  render();
}

void MacSettingsWindowController::rebuildItems() {
  // Rebuilds every item, reading the local store again as well as the edited server snapshot.
  state_.items = MacSettingsState::makeItems(state_.serverPreferences, *localStore_);
}

}  // namespace quorvane
