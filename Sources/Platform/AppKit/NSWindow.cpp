/*
 * Implements a headless window whose frame is in screen coordinates and holds a content view sized
 * to that frame minus any titlebar. The window tracks key, main, visible and miniaturized state,
 * saves its frame in user defaults, and takes simulated mouse and key input. Frame changes go
 * through `setFrame`, which lays the content out and saves the frame; `setFrameQuietly` only lays
 * it out. Key changes tell the shared application first and then the delegate. Presses are
 * hit-tested in the content view, while key presses go to the cancel check, then the titlebar
 * accessories, then the content view.
 */
#include "Platform/AppKit/NSWindow.hpp"

#include <sstream>

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSTitlebarAccessoryViewController.hpp"
#include "Platform/AppKit/NSViewController.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

namespace quorvane::appkit {
namespace {

// Each autosave name has its own user-defaults key under one shared prefix.
std::string autosaveKey(const std::string& name) { return "NSWindow Frame " + name; }

std::string frameText(const NSRect& frame) {
  return formatNumber(frame.minX()) + " " + formatNumber(frame.minY()) + " " +
         formatNumber(frame.width()) + " " + formatNumber(frame.height());
}

std::optional<NSRect> parseFrame(const std::string& text) {
  std::istringstream in(text);
  double x = 0, y = 0, w = 0, h = 0;
  // The saved text needs four numbers and a positive size, so a text such as "10 20 300 0" gives
  // nullopt and the window keeps its current frame.
  if (!(in >> x >> y >> w >> h) || w <= 0 || h <= 0) return std::nullopt;
  return NSRect(x, y, w, h);
}

// Where a window on no screen is centred or zoomed, as the platform does: on the main screen.
std::optional<NSScreen> screenOrMain(const NSRect& frame) {
  // A frame that lies on a screen uses that screen.
  if (auto holding = NSScreen::containing(frame)) return holding;
  return NSScreen::main();
}

bool isCancelKey(const NSEvent& event) {
  if (event.keyCode == kVK_Escape || event.charactersIgnoringModifiers == "\x1b") return true;
  // Only device-independent modifiers count, so Command-Shift-period does not cancel but
  // Command-period does.
  const auto modifiers = event.modifierFlags & NSEventModifierFlagsDeviceIndependentMask;
  return event.charactersIgnoringModifiers == "." && modifiers == NSEventModifierFlags::command;
}

}  // namespace

// `styleMask_` is set in the initializer list before the body, because `frameRectForContentRect`
// reads it to add the titlebar.
NSWindow::NSWindow(NSRect contentRect, std::uint64_t styleMask) : styleMask_(styleMask) {
  frame_ = frameRectForContentRect(contentRect);
}

NSWindow::~NSWindow() = default;

std::shared_ptr<NSWindow> NSWindow::create(NSRect contentRect, std::uint64_t styleMask,
                                           NSBackingStoreType, bool) {
  assertMainThread();
  return make<NSWindow>(contentRect, styleMask);
}

void NSWindow::registerWindow() {
  setContentView(NSView::create());
  // This calls `shared_from_this`, so the window must already be owned by a `std::shared_ptr`.
  if (auto app = NSApplication::shared()) app->registerWindow(shared_from_this());
}

// --- frame ---

NSRect NSWindow::contentRectForFrameRect(NSRect frame) const {
  const bool titlebar = hasStyle(NSWindowStyleMask::titled) &&
                        !hasStyle(NSWindowStyleMask::fullSizeContentView);
  if (!titlebar) return frame;
  // The origin stays at the bottom-left and the titlebar comes off the top, so the content's top
  // edge lies kTitlebarHeight below the frame's.
  return NSRect(frame.minX(), frame.minY(), frame.width(), frame.height() - kTitlebarHeight);
}

NSRect NSWindow::frameRectForContentRect(NSRect content) const {
  const bool titlebar = hasStyle(NSWindowStyleMask::titled) &&
                        !hasStyle(NSWindowStyleMask::fullSizeContentView);
  if (!titlebar) return content;
  return NSRect(content.minX(), content.minY(), content.width(), content.height() + kTitlebarHeight);
}

// The content is laid out again, but the frame is not written to user defaults.
void NSWindow::setFrameQuietly(NSRect frame) {
  frame_ = frame;
  layoutContent();
}

void NSWindow::setFrame(NSRect frame, bool, bool) {
  assertMainThread();
  setFrameQuietly(frame);
  saveFrame();
}

void NSWindow::setFrameOrigin(NSPoint origin) {
  setFrame(NSRect(origin.x, origin.y, frame_.width(), frame_.height()));
}

void NSWindow::setContentSize(NSSize size) {
  const NSRect content = contentRectForFrameRect(frame_);
  // The content's top edge stays where it was. For example, content at y 100 with height 200 (top
  // 300) resized to height 150 moves to y 150, so its top is still 300.
  const NSRect resized(content.minX(), content.maxY() - size.height, size.width, size.height);
  setFrame(frameRectForContentRect(resized));
}

void NSWindow::layoutContent() {
  if (!contentView_) return;
  const NSRect content = contentRectForFrameRect(frame_);
  // The content view's frame starts at (0, 0) because window coordinates are measured from the
  // content's bottom-left corner.
  contentView_->setFrame(NSRect(0, 0, content.width(), content.height()));
  contentView_->layoutSubtreeIfNeeded();
}

void NSWindow::center() {
  const auto target = screenOrMain(frame_);
  if (!target) return;
  const NSRect visible = target->visibleFrame;
  // With a visible frame of (0, 0, 1000, 800) and a 400 by 300 window, the origin becomes (300,
  // 250).
  setFrameOrigin({visible.midX() - frame_.width() / 2, visible.midY() - frame_.height() / 2});
}

std::optional<NSScreen> NSWindow::screen() const { return NSScreen::containing(frame_); }

NSPoint NSWindow::convertPointToScreen(NSPoint point) const {
  const NSRect content = contentRectForFrameRect(frame_);
  return {point.x + content.minX(), point.y + content.minY()};
}

NSRect NSWindow::convertRectToScreen(NSRect rect) const {
  const NSPoint origin = convertPointToScreen(rect.origin);
  return NSRect(origin.x, origin.y, rect.width(), rect.height());
}

NSPoint NSWindow::convertPointFromScreen(NSPoint point) const {
  const NSRect content = contentRectForFrameRect(frame_);
  return {point.x - content.minX(), point.y - content.minY()};
}

// --- autosave ---

bool NSWindow::setFrameAutosaveName(std::string name) {
  assertMainThread();
  if (name.empty()) return false;
  autosaveName_ = std::move(name);
  // A saved frame is restored without saving. The save below then writes the restored or current
  // frame under the new name.
  if (const auto saved = UserDefaults::standard()->stringForKey(autosaveKey(autosaveName_))) {
    if (const auto frame = parseFrame(*saved)) setFrameQuietly(*frame);
  }
  saveFrame();
  return true;
}

void NSWindow::saveFrame() const {
  if (autosaveName_.empty()) return;
  UserDefaults::standard()->set(autosaveKey(autosaveName_), PropertyListValue(frameText(frame_)));
}

NSAppearance NSWindow::effectiveAppearance() const {
  // An explicit appearance wins, then the HUD style's vibrant dark, then the current appearance.
  if (appearance_) return *appearance_;
  if (hasStyle(NSWindowStyleMask::hudWindow)) return *NSAppearance::named(NSAppearanceNameVibrantDark);
  return NSAppearance::current();
}

// --- content ---

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
  assertMainThread();
  if (contentView_) {
    // The old content view loses its window before the new one is installed, so it no longer
    // reaches this window.
    contentView_->setWindow({});
  }
  contentView_ = std::move(view);
  if (!contentView_) return;
  // The new view is taken out of any superview because a content view has none. Its window is held
  // weakly.
  contentView_->removeFromSuperview();
  contentView_->setWindow(weak_from_this());
  layoutContent();
}

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
  contentViewController_ = std::move(controller);
  // Reading the view may run `loadView` and `viewDidLoad`. A null controller leaves the current
  // content view in place.
  if (contentViewController_) setContentView(contentViewController_->view());
}

void NSWindow::addTitlebarAccessoryViewController(
    std::shared_ptr<NSTitlebarAccessoryViewController> controller) {
  if (!controller) return;
  // Accessory views get the window but are not laid out here. They receive key equivalents and
  // appear in the dump before the content view.
  controller->view()->setWindow(weak_from_this());
  accessories_.push_back(std::move(controller));
}

bool NSWindow::makeFirstResponder(const std::shared_ptr<NSView>& view) {
  // A nullptr clears the first responder. A view that refuses returns false and keeps the previous
  // responder.
  if (view && !view->acceptsFirstResponder()) return false;
  firstResponder_ = view;
  return true;
}

// --- ordering ---

bool NSWindow::canBecomeKeyWindow() const {
  // Borderless windows cannot become key, as on the platform; panels decide for themselves.
  return hasStyle(NSWindowStyleMask::titled) || hasStyle(NSWindowStyleMask::nonactivatingPanel);
}

bool NSWindow::canBecomeMainWindow() const {
  return hasStyle(NSWindowStyleMask::titled) && !hasStyle(NSWindowStyleMask::utilityWindow) &&
         !hasStyle(NSWindowStyleMask::nonactivatingPanel);
}

void NSWindow::orderFront() {
  assertMainThread();
  visible_ = true;
  // Ordering front clears the deactivation mark and miniaturization, so neither restores or hides
  // the window afterwards.
  hiddenByDeactivation_ = false;
  miniaturized_ = false;
  ++orderFrontCount_;
  layoutContent();
}

void NSWindow::orderFrontRegardless() { orderFront(); }

void NSWindow::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
}

void NSWindow::makeKeyWindow() {
  assertMainThread();
  if (!canBecomeKeyWindow()) return;
  // Returning early when already key means the application and delegate are told only once.
  if (key_) return;
  key_ = true;
  main_ = canBecomeMainWindow();
  // The initial first responder is used only when no live view holds the role.
  if (!firstResponder_.lock()) {
    if (auto initial = initialFirstResponder_.lock()) makeFirstResponder(initial);
  }
  if (auto app = NSApplication::shared()) app->windowBecameKey(*this);
  if (auto d = delegate()) d->windowDidBecomeKey(*this);
}

void NSWindow::resignKey() {
  // Returning early when not key keeps the delegate from hearing `windowDidResignKey` twice.
  if (!key_) return;
  key_ = false;
  main_ = false;
  if (auto d = delegate()) d->windowDidResignKey(*this);
}

void NSWindow::orderOut() {
  assertMainThread();
  visible_ = false;
  // Clearing the mark stops `showAfterActivation` from bringing back a window that was ordered out
  // on purpose.
  hiddenByDeactivation_ = false;
  resignKey();
}

void NSWindow::hideForDeactivation() {
  // Only a visible window that hides on deactivation is marked, and only marked windows come back
  // in `showAfterActivation`.
  if (!visible_ || !hidesOnDeactivate_) return;
  visible_ = false;
  hiddenByDeactivation_ = true;
}

void NSWindow::showAfterActivation() {
  if (!hiddenByDeactivation_) return;
  hiddenByDeactivation_ = false;
  visible_ = true;
}

// --- user actions ---

bool NSWindow::performClose() {
  // Keeps the window alive through a delegate that lets go of it.
  const auto self = shared_from_this();
  // A delegate that answers false vetoes the close and the window stays as it is.
  if (auto d = delegate(); d && !d->windowShouldClose(*this)) return false;
  close();
  return true;
}

void NSWindow::close() {
  const auto self = shared_from_this();
  // `windowWillClose` runs before the window is ordered out, and `close` never asks
  // `windowShouldClose`.
  if (auto d = delegate()) d->windowWillClose(*this);
  orderOut();
}

void NSWindow::miniaturize() {
  miniaturized_ = true;
  visible_ = false;
  resignKey();
}

void NSWindow::deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  orderFront();
}

void NSWindow::zoom() {
  // A second zoom restores the frame saved by the first. Both go through `setFrame`, so the
  // autosaved frame follows.
  if (zoomed_ && unzoomedFrame_) {
    zoomed_ = false;
    setFrame(*unzoomedFrame_);
    return;
  }
  const auto target = screenOrMain(frame_);
  if (!target) return;
  unzoomedFrame_ = frame_;
  zoomed_ = true;
  setFrame(target->visibleFrame);
}

void NSWindow::performDrag(const NSEvent&) { ++dragCount_; }

void NSWindow::cancelOperation() {}

// --- simulated input ---

std::shared_ptr<NSView> NSWindow::sendMouseDown(const NSEvent& event) {
  assertMainThread();
  // The hit test takes the point in window coordinates, which is the content view's superview
  // space.
  if (ignoresMouseEvents_ || !contentView_) return nullptr;
  const auto self = shared_from_this();
  auto target = contentView_->hitTest(event.locationInWindow);
  if (!target) return nullptr;
  // The first responder changes before `mouseDown`, so the handler already sees the new responder.
  if (target->acceptsFirstResponder()) makeFirstResponder(target);
  target->mouseDown(event);
  return target;
}

bool NSWindow::sendKeyDown(const NSEvent& event) {
  assertMainThread();
  const auto self = shared_from_this();
  // A cancel key is consumed before any view is offered it.
  if (isCancelKey(event)) {
    cancelOperation();
    return true;
  }
  // Accessories are asked in the order they were added, and the first to act stops the search.
  for (const auto& accessory : accessories_) {
    if (accessory->view()->performKeyEquivalent(event)) return true;
  }
  return contentView_ && contentView_->performKeyEquivalent(event);
}

void NSWindow::simulateMove(NSPoint origin) {
  setFrameOrigin(origin);
  if (auto d = delegate()) d->windowDidMove(*this);
}

void NSWindow::simulateLiveResize(NSRect frame) {
  setFrame(frame);
  // The delegate hears `windowDidResize` and then `windowDidEndLiveResize`, after the frame and
  // layout are already set.
  if (auto d = delegate()) {
    d->windowDidResize(*this);
    d->windowDidEndLiveResize(*this);
  }
}

void NSWindow::backgroundMouseDown(const NSEvent& event, const NSView& view) {
  // A drag needs all three: a background-movable window, a movable window, and a view that lets
  // presses move the window.
  if (movableByBackground_ && movable_ && view.mouseDownCanMoveWindow()) performDrag(event);
}

// --- dump ---

std::string NSWindow::dump() const {
  // The window's line is at depth 0 and its accessories and content view are at depth 1. The level
  // appears only when it differs from the normal level.
  DumpLine line(0, kind());
  if (!identifier_.empty()) line.add("#" + identifier_);
  line.add(quote(title_));
  line.add(formatRect(frame_));
  line.add(visible_ ? "visible" : "hidden");
  line.flag(key_, "key");
  if (level_ != NSNormalWindowLevel) line.add("level=" + std::to_string(level_));
  line.labelled("label", accessibilityLabel_);
  std::string text = line.text() + "\n";
  for (const auto& accessory : accessories_) text += accessory->view()->dump(1);
  if (contentView_) text += contentView_->dump(1);
  return text;
}

}  // namespace quorvane::appkit
