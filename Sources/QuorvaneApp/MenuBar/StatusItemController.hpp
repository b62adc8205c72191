// The application's item in the system status bar: a glyph for the capture state, the next
// meeting's title beside it, a tooltip and accessibility label that spell the state out, and the
// status menu (next meeting, agenda, recent shares, recording controls, settings, server choice,
// updates, restart, quit). It computes nothing about capture: it draws what the coordinator hands
// it and reports every choice through one callback each.
//
// Every update re-renders (the whole menu is rebuilt), except an equal recent-shares value and an
// unchanged dictation-access flag. A change of the workspace's accessibility display options
// re-renders too, so the glyph follows "differentiate without colour" and "increase contrast"; the
// subscription holds the controller weakly and ends with it.
//
// Created once by the coordinator (`create`, held by `std::shared_ptr`); main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/URL.hpp"
#include "QuorvaneCaptureCore/MacCaptureState.hpp"
#include "QuorvaneCaptureCore/MacRecentSharePresentation.hpp"
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"
#include "QuorvaneCaptureCore/MenuBarState.hpp"

namespace quorvane {

class StatusItemController : public std::enable_shared_from_this<StatusItemController> {
 public:
  // One per user choice; the coordinator builds them holding itself weakly.
  struct Callbacks {
    std::function<void()> onOpen;
    std::function<void()> onOpenShares;
    std::function<void()> onOpenTodolist;
    std::function<void()> onCheckForUpdates;
    std::function<void()> onNewNote;
    std::function<void()> onSignIn;
    std::function<void()> onToggleRecording;
    std::function<void()> onTogglePause;
    std::function<void()> onOpenSettings;
    std::function<void()> onGrantDictationAccess;
    std::function<void()> onRestart;
    // Absent: back to the default server; else the local preset.
    std::function<void(std::optional<URL>)> onSelectServer;
    std::function<void()> onSelectCustomServer;
    std::function<void()> onMenuWillOpen;
    std::function<void()> onOpenContext;
    std::function<void(std::string eventID)> onOpenUpcomingEvent;
    std::function<void(std::string artifactID)> onOpenRecentShare;
  };

  // What the controller reads of its surroundings; the defaults are the process's own.
  struct Environment {
    appkit::NSStatusBar* statusBar = &appkit::NSStatusBar::system();
    std::shared_ptr<appkit::NSWorkspace> workspace = appkit::NSWorkspace::shared();
    // "Check for Updates…" is offered only when the bundle names an update feed ("SUFeedURL").
    bool hasUpdateFeed = bundleHasUpdateFeed();
  };

  // Takes a variable-length item from the status bar, renders once and starts following the
  // accessibility display options.
  static std::shared_ptr<StatusItemController> create(Callbacks callbacks, URL serverURL,
                                                      URL defaultServerURL,
                                                      Environment environment);
  ~StatusItemController();
  StatusItemController(const StatusItemController&) = delete;
  StatusItemController& operator=(const StatusItemController&) = delete;

  // The local development server of the Server submenu: loopback, port 3000, no TLS.
  static const URL& localPresetURL();
  // Whether the main bundle names an update feed.
  static bool bundleHasUpdateFeed();

  const std::shared_ptr<appkit::NSStatusItem>& item() const { return item_; }
  // The item's button, for anchoring a popover or the brief panel.
  std::shared_ptr<appkit::NSView> popoverAnchorView() const;

  const CaptureConditions& conditions() const { return conditions_; }
  // Stores the conditions and renders.
  void update(const CaptureConditions& conditions);
  // Stores the next meeting's title, its spoken form and its event id, and renders.
  void updateSupplementaryTitle(std::optional<std::string> title,
                                std::optional<std::string> accessibilityLabel,
                                std::optional<std::string> eventID);
  // Stores the agenda and renders (always).
  void updateUpcomingAgenda(MacMenuAgendaPresentation agenda);
  // Renders only when the shares differ from the stored ones.
  void updateRecentShares(MacRecentSharesPresentation shares);
  bool dictationNeedsAccess() const { return dictationNeedsAccess_; }
  // Renders only when the flag changes.
  void setDictationNeedsAccess(bool needsAccess);

  // How many times the controller rendered (for tests of the no-change paths).
  int renderCount() const { return renderCount_; }

  // The status line of a shape and the label of a presentation ("RECORDING · uploading").
  static std::string statusLine(CaptureShape shape);
  static std::string label(const MenuBarPresentation& presentation);

 private:
  class MenuDelegate;
  class Trampoline;

  StatusItemController(Callbacks callbacks, URL serverURL, URL defaultServerURL,
                       Environment environment);
  void observeDisplayOptions();
  void render();
  std::shared_ptr<appkit::NSMenu> menu(const MenuBarPresentation& presentation);
  void addTopLine(appkit::NSMenu& menu, const MenuBarPresentation& presentation);
  void addAgenda(appkit::NSMenu& menu);
  void addSignedInItems(appkit::NSMenu& menu);
  void addRecentShares(appkit::NSMenu& menu);
  std::shared_ptr<appkit::NSMenuItem> serverMenuItem();
  std::shared_ptr<appkit::NSImage> image(const MenuBarPresentation& presentation) const;
  std::shared_ptr<appkit::NSMenuItem> actionItem(std::string title,
                                                 void (Trampoline::*action)(appkit::NSMenuItem&),
                                                 std::string keyEquivalent = "");
  const std::shared_ptr<MenuDelegate>& menuDelegate();
  const std::shared_ptr<Trampoline>& trampoline();

  std::shared_ptr<appkit::NSStatusItem> item_;
  const Callbacks callbacks_;
  const URL serverURL_;
  const URL defaultServerURL_;
  const Environment environment_;
  std::optional<std::string> supplementaryTitle_;
  std::optional<std::string> supplementaryAccessibilityLabel_;
  std::optional<std::string> supplementaryEventID_;
  MacMenuAgendaPresentation upcomingAgenda_;
  MacRecentSharesPresentation recentShares_;
  CaptureConditions conditions_;
  bool dictationNeedsAccess_ = false;
  std::shared_ptr<MenuDelegate> menuDelegate_;
  std::shared_ptr<Trampoline> trampoline_;
  NotificationCenter::Observation displayOptionsObservation_;
  int renderCount_ = 0;
};

}  // namespace quorvane
