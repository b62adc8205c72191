/*
 * Builds and refreshes the application's status-bar item. `render` resolves the stored conditions
 * into a presentation, then sets the button's glyph image, title, a freshly built menu, and the
 * accessibility label and tooltip in one pass. The update methods each store one piece of state
 * and then call `render`. The menu builders add, in order, the top line, agenda, signed-in items
 * or "Sign in…", server submenu, update check, restart and quit. Items call through a shared
 * Trampoline that they hold weakly, and Trampoline and MenuDelegate each hold the controller
 * weakly; both are created once, lazily, and reused by every render.
 */
#include "QuorvaneApp/MenuBar/StatusItemController.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSAttributedString.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "QuorvaneCaptureKit/GlyphRenderer.hpp"

namespace quorvane {

using appkit::NSMenu;
using appkit::NSMenuItem;
using ModifierFlags = appkit::NSEventModifierFlags;

namespace {

// Side of the glyph in points; the bitmap in `image` is this times the screen's backing scale, in
// pixels.
constexpr cg::CGFloat kGlyphPoints = GlyphRenderer::menuBarPoints;

// A badge value the switch does not cover yields an empty string, so `label` would still append "
// · " with nothing after it.
std::string badgeWord(CaptureBadge badge) {
  switch (badge) {
    case CaptureBadge::deviceChanged:
      return "audio device changed";
    case CaptureBadge::uploading:
      return "uploading";
    case CaptureBadge::uploadFailing:
      return "uploads are failing";
    case CaptureBadge::dictating:
      return "dictating";
    case CaptureBadge::farEndSilent:
      return "the other side is silent";
    case CaptureBadge::authExpiredWithSpool:
      return "signed out with recordings still held";
  }
  return {};
}

// The title in the menu font and label colour; a non-empty subtitle on a second line, smaller and
// secondary.
appkit::NSAttributedString twoLineTitle(const std::string& title, const std::string& subtitle) {
  appkit::NSAttributedString text(title, {.font = appkit::NSFontFactory::menuFont(0),
                                          .foregroundColor = appkit::NSColor::labelColor()});
  if (subtitle.empty()) return text;
  // The line break belongs to the subtitle's run, so the first line carries only the title's font
  // and colour.
  text.append(
      "\n" + subtitle,
      {.font = appkit::NSFontFactory::menuFont(appkit::NSFontFactory::smallSystemFontSize()),
       .foregroundColor = appkit::NSColor::secondaryLabelColor()});
  return text;
}

// A URL with no host component is shown as its whole absolute string.
std::string hostOrAbsolute(const URL& url) { return url.host().value_or(url.absoluteString()); }

}  // namespace

// The menu's delegate: tells the owner the menu is about to open, while the owner lives.
class StatusItemController::MenuDelegate final : public appkit::NSMenuDelegate {
 public:
  explicit MenuDelegate(std::weak_ptr<StatusItemController> owner) : owner_(std::move(owner)) {}
  void menuWillOpen(NSMenu&) override {
    // The lock keeps the owner alive for the duration of the call; an unset callback is skipped.
    if (auto owner = owner_.lock(); owner && owner->callbacks_.onMenuWillOpen) {
      owner->callbacks_.onMenuWillOpen();
    }
  }

 private:
  std::weak_ptr<StatusItemController> owner_;
};

// The target of every menu action. Menu items outlive a render (a menu may be open while the next
// render replaces it), so the owner is held weakly and checked on every action.
class StatusItemController::Trampoline final {
 public:
  explicit Trampoline(std::weak_ptr<StatusItemController> owner) : owner_(std::move(owner)) {}

  void open(NSMenuItem&) { call(&Callbacks::onOpen); }
  void openShares(NSMenuItem&) { call(&Callbacks::onOpenShares); }
  void openTodolist(NSMenuItem&) { call(&Callbacks::onOpenTodolist); }
  void newNote(NSMenuItem&) { call(&Callbacks::onNewNote); }
  void signIn(NSMenuItem&) { call(&Callbacks::onSignIn); }
  void toggleRecording(NSMenuItem&) { call(&Callbacks::onToggleRecording); }
  void togglePause(NSMenuItem&) { call(&Callbacks::onTogglePause); }
  void openSettings(NSMenuItem&) { call(&Callbacks::onOpenSettings); }
  void checkForUpdates(NSMenuItem&) { call(&Callbacks::onCheckForUpdates); }
  void restart(NSMenuItem&) { call(&Callbacks::onRestart); }
  // Production sends no URL rather than `defaultServerURL_`, so the receiver decides what the
  // default server is.
  void selectProductionServer(NSMenuItem&) { selectServer(std::nullopt); }
  void selectLocalServer(NSMenuItem&) { selectServer(localPresetURL()); }
  void selectCustomServer(NSMenuItem&) { call(&Callbacks::onSelectCustomServer); }
  void grantDictationAccess(NSMenuItem&) { call(&Callbacks::onGrantDictationAccess); }
  void openSupplementaryMeeting(NSMenuItem&) { call(&Callbacks::onOpenContext); }
  void openUpcomingEvent(NSMenuItem& sender) {
    callWithID(&Callbacks::onOpenUpcomingEvent, sender);
  }
  void openRecentShare(NSMenuItem& sender) { callWithID(&Callbacks::onOpenRecentShare, sender); }
  // Quit does not go through the callbacks: it terminates the shared application directly, even
  // after the controller is gone.
  void quit(NSMenuItem&) {
    if (auto application = appkit::NSApplication::shared()) application->terminate();
  }

 private:
  // The member pointer selects which callback to run; an empty std::function is skipped, so a menu
  // item with an unset callback does nothing.
  void call(std::function<void()> Callbacks::*callback) const {
    auto owner = owner_.lock();
    if (owner && owner->callbacks_.*callback) (owner->callbacks_.*callback)();
  }
  void selectServer(std::optional<URL> url) const {
    auto owner = owner_.lock();
    if (owner && owner->callbacks_.onSelectServer) owner->callbacks_.onSelectServer(std::move(url));
  }
  // A row passes its represented object when it is text; anything else does nothing.
  void callWithID(std::function<void(std::string)> Callbacks::*callback,
                  const NSMenuItem& sender) const {
    // The pointer form of any_cast returns null for an empty or non-string object; the id is then
    // copied into the callback's by-value parameter.
    const auto* id = std::any_cast<std::string>(&sender.representedObject());
    auto owner = owner_.lock();
    if (id && owner && owner->callbacks_.*callback) (owner->callbacks_.*callback)(*id);
  }

  std::weak_ptr<StatusItemController> owner_;
};

std::shared_ptr<StatusItemController> StatusItemController::create(Callbacks callbacks,
                                                                   URL serverURL,
                                                                   URL defaultServerURL,
                                                                   Environment environment) {
  assertMainThread();
  // Built with new because the constructor is private and std::make_shared cannot reach it.
  std::shared_ptr<StatusItemController> controller(
      new StatusItemController(std::move(callbacks), std::move(serverURL),
                               std::move(defaultServerURL), std::move(environment)));
  // Rendering and observing happen only after the shared_ptr exists, because both rely on
  // weak_from_this, which is empty inside the constructor.
  controller->render();
  controller->observeDisplayOptions();
  return controller;
}

// The variable length lets the item's width follow the glyph plus any supplementary title.
StatusItemController::StatusItemController(Callbacks callbacks, URL serverURL, URL defaultServerURL,
                                           Environment environment)
    : item_(environment.statusBar->statusItem(appkit::NSVariableStatusItemLength)),
      callbacks_(std::move(callbacks)),
      serverURL_(std::move(serverURL)),
      defaultServerURL_(std::move(defaultServerURL)),
      environment_(std::move(environment)) {
  // Conditions start as signed in, so a render before the first `update` shows the signed-in menu
  // rather than "Sign in…".
  conditions_.signedIn = true;
}

StatusItemController::~StatusItemController() = default;

const URL& StatusItemController::localPresetURL() {
  // The same text as the build's default web-application address, since servers compare as text.
  static const URL url = *URL::fromString("http://localhost:3000");
  return url;
}

// Only the key's presence counts; its value is not read.
bool StatusItemController::bundleHasUpdateFeed() {
  return Bundle::main().objectForInfoDictionaryKey("SUFeedURL").has_value();
}

std::shared_ptr<appkit::NSView> StatusItemController::popoverAnchorView() const {
  return item_->button();
}

void StatusItemController::observeDisplayOptions() {
  // Without a workspace there is no subscription, and the glyph changes only on the next update.
  if (!environment_.workspace) return;
  displayOptionsObservation_ = environment_.workspace->notificationCenter().addObserver(
      appkit::NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification,
      [weak = weak_from_this()] {
        // The subscription captures the controller weakly, so a notification after it is destroyed
        // does nothing.
        if (auto self = weak.lock()) self->render();
      });
}

void StatusItemController::update(const CaptureConditions& conditions) {
  assertMainThread();
  // No equality check: every call re-renders, even with identical conditions.
  conditions_ = conditions;
  render();
}

void StatusItemController::updateSupplementaryTitle(std::optional<std::string> title,
                                                    std::optional<std::string> accessibilityLabel,
                                                    std::optional<std::string> eventID) {
  assertMainThread();
  // All three values are replaced together; passing nullopt clears one, and the top line then
  // falls back to the status line.
  supplementaryTitle_ = std::move(title);
  supplementaryAccessibilityLabel_ = std::move(accessibilityLabel);
  supplementaryEventID_ = std::move(eventID);
  render();
}

void StatusItemController::updateUpcomingAgenda(MacMenuAgendaPresentation agenda) {
  assertMainThread();
  upcomingAgenda_ = std::move(agenda);
  render();
}

void StatusItemController::updateRecentShares(MacRecentSharesPresentation shares) {
  assertMainThread();
  if (shares == recentShares_) return;
  recentShares_ = std::move(shares);
  render();
}

void StatusItemController::setDictationNeedsAccess(bool needsAccess) {
  assertMainThread();
  if (needsAccess == dictationNeedsAccess_) return;
  dictationNeedsAccess_ = needsAccess;
  render();
}

std::string StatusItemController::statusLine(CaptureShape shape) {
  // A shape the switch does not cover yields an empty string.
  switch (shape) {
    case CaptureShape::signedOut:
      return "Not signed in";
    case CaptureShape::idle:
      return "Idle";
    case CaptureShape::armed:
      return "Armed — will record when a call starts";
    case CaptureShape::paused:
      return "Paused — nothing is being recorded";
    case CaptureShape::listeningLocally:
      return "Listening locally (not uploaded yet)";
    case CaptureShape::recording:
      return "RECORDING";
    case CaptureShape::permissionMissing:
      return "Permission needed";
    case CaptureShape::policyDisabled:
      return "Disabled by policy";
    case CaptureShape::killed:
      return "Stopped by your admin";
  }
  return {};
}

std::string StatusItemController::label(const MenuBarPresentation& presentation) {
  // The primary badge comes first, then each `alsoTrue` badge in order. For example, recording
  // with badge uploading and alsoTrue {farEndSilent} gives "RECORDING · uploading · the other side
  // is silent".
  std::string text = statusLine(presentation.shape);
  if (presentation.badge) text += " · " + badgeWord(*presentation.badge);
  for (const CaptureBadge badge : presentation.alsoTrue) text += " · " + badgeWord(badge);
  return text;
}

void StatusItemController::render() {
  // Counted on every call, since `render` has no early return.
  ++renderCount_;
  const MenuBarPresentation presentation = MenuBarPresentation::resolve(conditions_);
  const std::shared_ptr<appkit::NSStatusBarButton>& button = item_->button();
  button->setImage(image(presentation));
  // The leading space separates the title from the glyph; with no title, the button shows the
  // image alone.
  button->setTitle(supplementaryTitle_ ? " " + *supplementaryTitle_ : "");
  std::shared_ptr<NSMenu> newMenu = menu(presentation);
  // The delegate goes onto the new menu before the menu is installed, so `menuWillOpen` reaches
  // the owner for the menu the user actually opens; the same delegate object serves every render.
  newMenu->setDelegate(menuDelegate());
  item_->setMenu(std::move(newMenu));
  std::string text = label(presentation);
  // The spoken form is joined with ". ", so it reads as a second sentence after the status label.
  if (supplementaryAccessibilityLabel_) text += ". " + *supplementaryAccessibilityLabel_;
  button->setAccessibilityLabel(text);
  button->setToolTip(std::move(text));
}

std::shared_ptr<NSMenuItem> StatusItemController::actionItem(
    std::string title, void (Trampoline::*action)(NSMenuItem&), std::string keyEquivalent) {
  return NSMenuItem::create(
      std::move(title),
      [weak = std::weak_ptr<Trampoline>(trampoline()), action](NSMenuItem& sender) {
        if (auto target = weak.lock()) ((*target).*action)(sender);
      },
      std::move(keyEquivalent));
}

// A new menu is built on each render; items from an earlier menu that is still open keep working
// through the weak trampoline.
std::shared_ptr<NSMenu> StatusItemController::menu(const MenuBarPresentation& presentation) {
  std::shared_ptr<NSMenu> menu = NSMenu::create();
  addTopLine(*menu, presentation);
  addAgenda(*menu);
  if (conditions_.signedIn) {
    addSignedInItems(*menu);
  } else {
    menu->addItem(actionItem("Sign in…", &Trampoline::signIn));
  }
  menu->addItem(NSMenuItem::separator());
  menu->addItem(serverMenuItem());
  // `hasUpdateFeed` is fixed when the environment is built and is not re-read on each render.
  if (environment_.hasUpdateFeed) {
    menu->addItem(actionItem("Check for Updates…", &Trampoline::checkForUpdates));
  }
  menu->addItem(NSMenuItem::separator());
  menu->addItem(actionItem("Restart Quorvane", &Trampoline::restart));
  menu->addItem(actionItem("Quit Quorvane", &Trampoline::quit, "q"));
  return menu;
}

void StatusItemController::addTopLine(NSMenu& menu, const MenuBarPresentation& presentation) {
  // The agenda's first row already names the next meeting: no second line for it.
  const std::optional<std::string> nearest = upcomingAgenda_.nearestEventID();
  // For example, supplementary event "e1" and an agenda whose nearest event is "e1": no top line
  // and no separator are added at all.
  if (supplementaryEventID_ && nearest && *supplementaryEventID_ == *nearest) return;
  // With an event id but no title, the clickable row shows the status line instead.
  const std::string title = supplementaryTitle_.value_or(statusLine(presentation.shape));
  if (supplementaryEventID_) {
    std::shared_ptr<NSMenuItem> item = actionItem(title, &Trampoline::openSupplementaryMeeting);
    item->setToolTip("Open this meeting in Quorvane");
    menu.addItem(item);
  } else {
    std::shared_ptr<NSMenuItem> item = NSMenuItem::create(title);
    // With no event id, the row is informational, so it is disabled rather than given an action.
    item->setEnabled(false);
    menu.addItem(item);
  }
  menu.addItem(NSMenuItem::separator());
}

void StatusItemController::addAgenda(NSMenu& menu) {
  for (const MacMenuAgendaPresentation::Section& section : upcomingAgenda_.sections) {
    // A section with no rows gets no header either.
    if (section.rows.empty()) continue;
    menu.addItem(NSMenuItem::sectionHeader(section.header));
    for (const MacMenuAgendaPresentation::Row& row : section.rows) {
      std::shared_ptr<NSMenuItem> item = actionItem(row.title, &Trampoline::openUpcomingEvent);
      item->setAttributedTitle(twoLineTitle(row.title, row.timeText));
      // The represented object is the event id that `callWithID` reads back when the row is
      // clicked.
      item->setRepresentedObject(row.id);
      item->setToolTip("Open " + row.fullTitle + " in Quorvane");
      menu.addItem(item);
    }
  }
  // The trailing separator follows `isEmpty()`, not the number of rows actually added.
  if (!upcomingAgenda_.isEmpty()) menu.addItem(NSMenuItem::separator());
}

void StatusItemController::addSignedInItems(NSMenu& menu) {
  menu.addItem(actionItem("Open Quorvane", &Trampoline::open, "o"));
  std::shared_ptr<NSMenuItem> shares = actionItem("Open Shares", &Trampoline::openShares, "o");
  shares->setKeyEquivalentModifierMask(ModifierFlags::command | ModifierFlags::shift);
  shares->setToolTip("Files an AI tool made, and who can read them");
  menu.addItem(shares);
  std::shared_ptr<NSMenuItem> todolist =
      actionItem("Open Todolist", &Trampoline::openTodolist, "t");
  todolist->setKeyEquivalentModifierMask(ModifierFlags::command | ModifierFlags::shift);
  todolist->setToolTip("Everything your meetings asked of you");
  menu.addItem(todolist);
  addRecentShares(menu);
  // While recording, the menu offers pause/resume and stop; otherwise it offers "New note". Both
  // stop and start go through `toggleRecording`, which holds "r".
  if (conditions_.recording) {
    menu.addItem(actionItem(conditions_.paused ? "Resume recording" : "Pause recording",
                            &Trampoline::togglePause));
    menu.addItem(actionItem("Stop recording", &Trampoline::toggleRecording, "r"));
  } else {
    menu.addItem(actionItem("New note", &Trampoline::newNote, "n"));
  }
  // Shown only while the flag set by `setDictationNeedsAccess` is true.
  if (dictationNeedsAccess_) {
    std::shared_ptr<NSMenuItem> grant =
        actionItem("Allow dictation to type…", &Trampoline::grantDictationAccess);
    grant->setToolTip("macOS needs Accessibility permission before Quorvane can type for you");
    menu.addItem(grant);
  }
  menu.addItem(actionItem("Settings…", &Trampoline::openSettings, ","));
}

void StatusItemController::addRecentShares(NSMenu& menu) {
  // With no shares, the section adds nothing at all, including its separators.
  if (recentShares_.isEmpty()) return;
  menu.addItem(NSMenuItem::separator());
  menu.addItem(NSMenuItem::sectionHeader("Recent syncs"));
  for (const MacRecentSharesPresentation::Row& row : recentShares_.rows) {
    std::shared_ptr<NSMenuItem> item = actionItem(row.title, &Trampoline::openRecentShare);
    item->setAttributedTitle(twoLineTitle(row.title, "Synced " + row.timeText));
    // The artifact id, not the title, is what `onOpenRecentShare` receives.
    item->setRepresentedObject(row.artifactID);
    item->setToolTip("Open " + row.title + " in Shares");
    menu.addItem(item);
  }
  menu.addItem(NSMenuItem::separator());
}

std::shared_ptr<NSMenuItem> StatusItemController::serverMenuItem() {
  // Servers are compared as URLs. If the default itself equals the local preset, both rows are
  // checked, the custom row is not, and the title stays "Server".
  const bool isDefault = serverURL_ == defaultServerURL_;
  const bool isLocal = serverURL_ == localPresetURL();
  const bool isCustom = !isDefault && !isLocal;
  const auto checked = [](bool on) {
    return on ? appkit::NSControlStateValue::on : appkit::NSControlStateValue::off;
  };

  std::shared_ptr<NSMenu> submenu = NSMenu::create();
  std::shared_ptr<NSMenuItem> production =
      actionItem(hostOrAbsolute(defaultServerURL_), &Trampoline::selectProductionServer);
  production->setState(checked(isDefault));
  submenu->addItem(production);
  std::shared_ptr<NSMenuItem> local = actionItem(
      "Local (" + localPresetURL().absoluteString() + ")", &Trampoline::selectLocalServer);
  local->setState(checked(isLocal));
  submenu->addItem(local);
  submenu->addItem(NSMenuItem::separator());
  std::shared_ptr<NSMenuItem> custom =
      actionItem(isCustom ? "Custom (" + hostOrAbsolute(serverURL_) + ")…" : std::string("Custom…"),
                 &Trampoline::selectCustomServer);
  custom->setState(checked(isCustom));
  submenu->addItem(custom);

  std::string title = "Server";
  // For example, with the server at the local preset and a different default, the title is
  // "Server: Local". A custom URL with host h gives "Server: h", and one with no host gives
  // "Server: Custom".
  if (isLocal && !isDefault) {
    title = "Server: Local";
  } else if (isCustom) {
    title = "Server: " + serverURL_.host().value_or("Custom");
  }
  std::shared_ptr<NSMenuItem> parent = NSMenuItem::create(std::move(title));
  parent->setSubmenu(std::move(submenu));
  return parent;
}

std::shared_ptr<appkit::NSImage> StatusItemController::image(
    const MenuBarPresentation& presentation) const {
  const appkit::NSWorkspace* workspace = environment_.workspace.get();
  // Colour appears only for the recording shape and only when the user has not asked to
  // differentiate without colour; every other case draws a black template glyph.
  const bool differentiate =
      workspace && workspace->accessibilityDisplayShouldDifferentiateWithoutColor();
  const bool colour = presentation.shape == CaptureShape::recording && !differentiate;
  const bool outline =
      colour && workspace && workspace->accessibilityDisplayShouldIncreaseContrast();

  const std::array<appkit::NSAppearanceName, 2> families = {appkit::NSAppearanceNameAqua,
                                                            appkit::NSAppearanceNameDarkAqua};
  const std::optional<appkit::NSAppearanceName> match =
      appkit::NSAppearance::current().bestMatch(families);
  // White ring on a dark appearance, black on light; with no match the value falls to 0.0, which
  // is black.
  const cg::CGFloat outlineGrey = match == appkit::NSAppearanceNameDarkAqua ? 1.0 : 0.0;

  const std::optional<appkit::NSScreen> screen = appkit::NSScreen::main();
  // Without a main screen, the scale defaults to 2, and it is floored at 1.
  const cg::CGFloat scale = std::max<cg::CGFloat>(screen ? screen->backingScaleFactor : 2.0, 1.0);
  // For example, a 16.5-point glyph at scale 2 gives ceil(33) = 33 pixels, and at 1.5 gives
  // ceil(24.75) = 25.
  const auto side = static_cast<std::size_t>(std::max(std::ceil(kGlyphPoints * scale), 1.0));
  const appkit::NSSize size{kGlyphPoints, kGlyphPoints};

  std::unique_ptr<cg::CGBitmapContext> context = cg::CGBitmapContext::create(side, side);
  // If the context cannot be created, the result is an image of the right size with no drawing
  // handler.
  if (!context) return appkit::NSImage::withDrawingHandler(size, false, nullptr);
  context->scaleBy(scale, scale);
  const cg::CGRect rect(0, 0, kGlyphPoints, kGlyphPoints);
  GlyphRenderer::draw(presentation.glyph(), rect, *context,
                      colour ? GlyphRenderer::recording() : cg::CGColor::black());
  if (outline) {
    const cg::CGFloat lineWidth = std::max(0.09 * kGlyphPoints, 1.0);
    // For example, with 20 points: lineWidth = max(1.8, 1) = 1.8, and the inset is 2.8 − 0.45 =
    // 2.35 on each side.
    const cg::CGFloat ringInset = 0.14 * kGlyphPoints - lineWidth / 4;
    context->setStrokeColor(cg::CGColor::genericGray(outlineGrey, 1));
    context->setLineWidth(1.0);
    context->strokeEllipse(rect.insetBy(ringInset, ringInset));
  }
  std::optional<cg::CGImage> bitmap = context->makeImage();
  if (!bitmap) return appkit::NSImage::withDrawingHandler(size, false, nullptr);
  std::shared_ptr<appkit::NSImage> image = appkit::NSImage::withCGImage(std::move(*bitmap), size);
  // A template image is tinted by the system to match the menu bar; the coloured recording glyph
  // is shown as drawn.
  image->setTemplate(!colour);
  return image;
}

const std::shared_ptr<StatusItemController::MenuDelegate>& StatusItemController::menuDelegate() {
  // Requires the controller to be owned by a shared_ptr, which `create` guarantees, or
  // weak_from_this would be empty.
  if (!menuDelegate_) menuDelegate_ = std::make_shared<MenuDelegate>(weak_from_this());
  return menuDelegate_;
}

const std::shared_ptr<StatusItemController::Trampoline>& StatusItemController::trampoline() {
  if (!trampoline_) trampoline_ = std::make_shared<Trampoline>(weak_from_this());
  return trampoline_;
}

}  // namespace quorvane
