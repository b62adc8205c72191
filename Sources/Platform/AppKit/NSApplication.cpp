/*
 * Implements the one shared application. A weak static pointer names the living instance;
 * activation and deactivation flip the active flag, show or hide windows and post notifications;
 * sendAction routes menu selectors to built-in behaviour, registered handlers or a record; and
 * terminate, run and runModalSession drive the MainLoop the application was made over. Windows and
 * transient popovers are held as weak pointers that are pruned when new ones register, so
 * windows() returns only living ones. sendAction, terminate, run and runModalSession first take a
 * strong reference to the application, so it stays alive through delegate and handler callbacks.
 */
#include "Platform/AppKit/NSApplication.hpp"

#include <cassert>

#include "Platform/AppKit/NSPopover.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane::appkit {
namespace {

// Weak, so the application stops being shared once its last owner releases it; create asserts that
// it has expired.
std::weak_ptr<NSApplication>& current() {
  static std::weak_ptr<NSApplication> application;
  return application;
}

// Selectors a focused text field would act on; sendAction only records them.
bool isEditingSelector(const std::string& selector) {
  static const char* const kEditing[] = {"undo:", "redo:", "cut:", "copy:", "paste:", "selectAll:"};
  for (const char* name : kEditing) {
    if (selector == name) return true;
  }
  return false;
}

}  // namespace

NSApplication::NSApplication(MainLoop& loop) : loop_(loop) {}

std::shared_ptr<NSApplication> NSApplication::create(MainLoop& loop) {
  assertMainThread();
  assert(current().expired() && "only one application may live at a time");
  std::shared_ptr<NSApplication> app(new NSApplication(loop));
  current() = app;
  return app;
}

std::shared_ptr<NSApplication> NSApplication::shared() { return current().lock(); }

NSApplication::~NSApplication() = default;

void NSApplication::post(const char* notification) { notifications_.post(notification); }

// --- activation ---

bool NSApplication::setActivationPolicy(NSApplicationActivationPolicy policy) {
  assertMainThread();
  policy_ = policy;
  return true;
}

void NSApplication::activate(bool) {
  assertMainThread();
  // The count grows and hidden clears on every call, even when already active; windows, the
  // delegate and observers hear only of a change from inactive to active.
  ++activationCount_;
  hidden_ = false;
  if (active_) return;
  active_ = true;
  for (const auto& window : windows()) window->showAfterActivation();
  if (auto d = delegate()) d->applicationDidBecomeActive(*this);
  post(NSApplicationDidBecomeActiveNotification);
}

void NSApplication::resignActive() {
  assertMainThread();
  if (!active_) return;
  active_ = false;
  for (const auto& window : windows()) window->hideForDeactivation();
  // Transient popovers close when the user goes elsewhere.
  const auto popovers = transientPopovers_;
  transientPopovers_.clear();
  for (const auto& weak : popovers) {
    if (auto popover = weak.lock()) popover->close();
  }
  if (auto d = delegate()) d->applicationDidResignActive(*this);
  post(NSApplicationDidResignActiveNotification);
}

bool NSApplication::simulateReopen() {
  bool hasVisible = false;
  // Visibility is checked over all living windows; without a delegate the reopen is not handled
  // and the answer is false.
  for (const auto& window : windows()) hasVisible = hasVisible || window->isVisible();
  const auto d = delegate();
  return d && d->applicationShouldHandleReopen(*this, hasVisible);
}

// --- menus and actions ---

bool NSApplication::sendKeyDown(const NSEvent& event) {
  // The key window gets the first chance; the main menu's key equivalents see only presses it
  // declines.
  if (auto key = keyWindow(); key && key->sendKeyDown(event)) return true;
  return mainMenu_ && mainMenu_->performKeyEquivalent(event);
}

void NSApplication::setSelectorHandler(std::string selector, std::function<void()> handler) {
  selectorHandlers_[std::move(selector)] = std::move(handler);
}

bool NSApplication::sendAction(const std::string& selector) {
  assertMainThread();
  // Held so that terminate or a handler that drops the last outside reference cannot destroy the
  // application during the call.
  const auto self = shared_from_this();
  if (selector == "terminate:") {
    terminate();
    return true;
  }
  if (selector == "hide:") {
    // Sets hidden and inactive directly, without resignActive, so windows are left as they are and
    // no notification is posted.
    hidden_ = true;
    active_ = false;
    recordedSelectors_.push_back(selector);
    return true;
  }
  const auto key = keyWindow();
  // Answers the window's own result, and false with no key window; with no key window, miniaturize
  // and zoom fall through to the handlers below.
  if (selector == "performClose:") return key && key->performClose();
  if (selector == "performMiniaturize:" && key) {
    key->miniaturize();
    return true;
  }
  if (selector == "performZoom:" && key) {
    key->zoom();
    return true;
  }
  if (const auto found = selectorHandlers_.find(selector); found != selectorHandlers_.end()) {
    // The handler is copied out before it runs, so a handler that replaces its own selector's
    // entry does not destroy the function it is running in.
    const auto handler = found->second;
    handler();
    return true;
  }
  // What only a desktop would do (other applications, editing in a focused field) is recorded.
  if (isEditingSelector(selector) || selector == "hideOtherApplications:" ||
      selector == "unhideAllApplications:" || selector == "orderFrontStandardAboutPanel:" ||
      selector == "toggleFullScreen:") {
    recordedSelectors_.push_back(selector);
    return true;
  }
  return false;
}

// --- windows ---

void NSApplication::registerWindow(const std::shared_ptr<NSWindow>& window) {
  // Expired windows are dropped here, the only place the list shrinks.
  std::erase_if(windows_, [](const auto& weak) { return weak.expired(); });
  windows_.push_back(window);
}

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const {
  std::vector<std::shared_ptr<NSWindow>> live;
  for (const auto& weak : windows_) {
    if (auto window = weak.lock()) live.push_back(window);
  }
  return live;
}

void NSApplication::windowBecameKey(NSWindow& window) {
  // The previous key window resigns only when it is a different window, so making the key window
  // key again leaves it key.
  const auto previous = keyWindow_.lock();
  keyWindow_ = window.weak_from_this();
  if (previous && previous.get() != &window) previous->resignKey();
}

std::shared_ptr<NSWindow> NSApplication::keyWindow() const {
  auto window = keyWindow_.lock();
  // A stored window that has since resigned key is not reported.
  return window && window->isKeyWindow() ? window : nullptr;
}

std::shared_ptr<NSWindow> NSApplication::mainWindow() const {
  for (const auto& window : windows()) {
    if (window->isMainWindow()) return window;
  }
  return nullptr;
}

void NSApplication::registerTransientPopover(const std::shared_ptr<NSPopover>& popover) {
  std::erase_if(transientPopovers_, [](const auto& weak) { return weak.expired(); });
  transientPopovers_.push_back(popover);
}

// --- termination and running ---

NSApplicationTerminateReply NSApplication::terminate() {
  assertMainThread();
  const auto self = shared_from_this();
  const auto d = delegate();
  // With no delegate termination goes ahead at once; terminateCancel and terminateLater both
  // return without setting terminating_ or stopping the loop.
  const NSApplicationTerminateReply reply =
      d ? d->applicationShouldTerminate(*this) : NSApplicationTerminateReply::terminateNow;
  if (reply != NSApplicationTerminateReply::terminateNow) return reply;
  terminating_ = true;
  if (d) d->applicationWillTerminate(*this);
  loop_.stop();
  return reply;
}

void NSApplication::run() {
  assertMainThread();
  const auto self = shared_from_this();
  if (auto d = delegate()) d->applicationDidFinishLaunching(*this);
  // The delegate may have terminated during launch; the loop is then never entered.
  if (terminating_) return;
  loop_.run();
}

// --- modal sessions ---

bool NSApplication::runModalSession(const std::function<void(NSModalResponder&)>& present,
                                    const std::function<bool()>& answered) {
  assertMainThread();
  const auto responder = responder_;
  // Without a responder the session fails at once and present is never called.
  if (!responder) return false;
  const auto self = shared_from_this();
  // Counts nested sessions, since work run by poll may open another modal session.
  ++modalDepth_;
  present(*responder);
  bool ended = false;
  // The loop runs nested, so timers and posted work go on while the question is open.
  while (!answered() && !terminating_) {
    // Ready work runs first; only when a poll runs nothing is the answer checked again and the
    // responder asked to wait. A false from waitForAnswer ends the session unanswered, while
    // termination ends it with whatever answered() then reports.
    if (loop_.poll() > 0) continue;
    if (answered()) break;
    if (!responder->waitForAnswer(loop_)) {
      ended = true;
      break;
    }
  }
  --modalDepth_;
  return !ended && answered();
}

}  // namespace quorvane::appkit
