// The headless window: a frame on the global screen space, a content view tree, and every property
// the application sets (style mask bits, level, collection behaviour, sharing type, title bar flags,
// tabbing, appearance, …), with the platform's ordering and key-window rules:
//
// - `orderFront`, `makeKeyAndOrderFront`, `orderFrontRegardless` make the window visible (none of
//   them activates the application; activation is NSApplication::activate's alone); `orderOut`
//   hides it. Making a window key resigns the previous key window.
// - A window that hides on deactivation goes out when the application resigns active and comes
//   back when it becomes active again (NSApplication drives this).
// - `setFrameAutosaveName` restores a frame saved under that name in the standard user defaults
//   (key "NSWindow Frame <name>") and from then on saves the frame at every change; `center` keeps
//   the size and centres the window on its screen's visible frame, so naming before centring
//   restores the saved size and still centres.
// - `performClose` asks the delegate's `windowShouldClose` first; `close` orders out at once.
//   Closing never frees the window (its owners hold it); `isReleasedWhenClosed` is kept as set.
// - Key presses: Escape and Command-period call `cancelOperation`; other keys are offered as key
//   equivalents to the content view tree.
// - Simulated input: `sendMouseDown` hit-tests the content view; `simulateMove` and
//   `simulateLiveResize` report to the delegate as a user's drag would.
//
// Content coordinates: the content view fills the content rectangle; for a titled window without
// full-size content the frame adds a 28-point title bar above it.
//
// Ownership: created with `create`, held by `std::shared_ptr` by whoever owns it; the application's
// window list, the delegate and content view controller links are weak except the content view
// controller and titlebar accessories, which the window keeps. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSView.hpp"

namespace quorvane::appkit {

class NSWindow;
class NSViewController;
class NSTitlebarAccessoryViewController;
class NSAlert;

// Style mask bits with the platform's raw values.
namespace NSWindowStyleMask {
inline constexpr std::uint64_t borderless = 0;
inline constexpr std::uint64_t titled = 1ULL << 0;
inline constexpr std::uint64_t closable = 1ULL << 1;
inline constexpr std::uint64_t miniaturizable = 1ULL << 2;
inline constexpr std::uint64_t resizable = 1ULL << 3;
inline constexpr std::uint64_t utilityWindow = 1ULL << 4;
inline constexpr std::uint64_t docModalWindow = 1ULL << 6;
inline constexpr std::uint64_t nonactivatingPanel = 1ULL << 7;
inline constexpr std::uint64_t unifiedTitleAndToolbar = 1ULL << 12;
inline constexpr std::uint64_t hudWindow = 1ULL << 13;
inline constexpr std::uint64_t fullScreen = 1ULL << 14;
inline constexpr std::uint64_t fullSizeContentView = 1ULL << 15;
}  // namespace NSWindowStyleMask

// Collection behaviour bits with the platform's raw values.
namespace NSWindowCollectionBehavior {
inline constexpr std::uint64_t canJoinAllSpaces = 1ULL << 0;
inline constexpr std::uint64_t moveToActiveSpace = 1ULL << 1;
inline constexpr std::uint64_t managed = 1ULL << 2;
inline constexpr std::uint64_t transient = 1ULL << 3;
inline constexpr std::uint64_t stationary = 1ULL << 4;
inline constexpr std::uint64_t participatesInCycle = 1ULL << 5;
inline constexpr std::uint64_t ignoresCycle = 1ULL << 6;
inline constexpr std::uint64_t fullScreenPrimary = 1ULL << 7;
inline constexpr std::uint64_t fullScreenAuxiliary = 1ULL << 8;
}  // namespace NSWindowCollectionBehavior

// Window levels with the platform's values.
using NSWindowLevel = int;
inline constexpr NSWindowLevel NSNormalWindowLevel = 0;
inline constexpr NSWindowLevel NSFloatingWindowLevel = 3;
inline constexpr NSWindowLevel NSModalPanelWindowLevel = 8;
inline constexpr NSWindowLevel NSStatusWindowLevel = 25;
inline constexpr NSWindowLevel NSPopUpMenuWindowLevel = 101;

enum class NSWindowSharingType { none, readOnly, readWrite };
enum class NSWindowTitleVisibility { visible, hidden };
enum class NSWindowTabbingMode { automatic, preferred, disallowed };
enum class NSBackingStoreType { retained, nonretained, buffered };

// Height of the title bar above the content of a titled window without full-size content.
inline constexpr CGFloat kTitlebarHeight = 28;

// What a window tells its delegate. Every method has a default; the window holds the delegate
// weakly.
class NSWindowDelegate {
 public:
  virtual ~NSWindowDelegate() = default;
  virtual bool windowShouldClose(NSWindow&) { return true; }
  virtual void windowWillClose(NSWindow&) {}
  virtual void windowDidMove(NSWindow&) {}
  virtual void windowDidResize(NSWindow&) {}
  virtual void windowDidEndLiveResize(NSWindow&) {}
  virtual void windowDidBecomeKey(NSWindow&) {}
  virtual void windowDidResignKey(NSWindow&) {}
};

class NSWindow : public std::enable_shared_from_this<NSWindow> {
 public:
  // The window is made hidden, with the content rectangle in screen coordinates.
  static std::shared_ptr<NSWindow> create(NSRect contentRect, std::uint64_t styleMask,
                                          NSBackingStoreType backing = NSBackingStoreType::buffered,
                                          bool defer = false);
  // Makes and registers a window of a subclass T (its constructor public, taking `args`): the way
  // subclasses such as a panel that overrides cancelOperation are made.
  template <class T, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    std::shared_ptr<T> window(new T(std::forward<Args>(args)...));
    window->registerWindow();
    return window;
  }
  virtual ~NSWindow();
  NSWindow(const NSWindow&) = delete;
  NSWindow& operator=(const NSWindow&) = delete;

  // --- frame ---
  NSRect frame() const { return frame_; }
  // `display` and `animate` are accepted for the platform's shape; nothing animates here.
  void setFrame(NSRect frame, bool display = true, bool animate = false);
  void setFrameOrigin(NSPoint origin);
  // Resizes keeping the top-left corner, as the platform does.
  void setContentSize(NSSize size);
  NSRect contentRectForFrameRect(NSRect frame) const;
  NSRect frameRectForContentRect(NSRect content) const;
  NSRect contentLayoutRect() const { return contentRectForFrameRect(frame_); }
  NSSize minSize() const { return minSize_; }
  void setMinSize(NSSize size) { minSize_ = size; }
  NSSize contentMinSize() const { return contentMinSize_; }
  void setContentMinSize(NSSize size) { contentMinSize_ = size; }
  // Centres the window on its screen's visible frame (the main screen's when it lies on none),
  // keeping its size.
  void center();
  // The screen holding most of the window; nullopt when it lies on no screen.
  std::optional<NSScreen> screen() const;
  NSPoint convertPointToScreen(NSPoint pointInWindow) const;
  NSRect convertRectToScreen(NSRect rectInWindow) const;
  NSPoint convertPointFromScreen(NSPoint pointOnScreen) const;

  // --- frame autosave ---
  // Restores a frame saved under the name (when there is one) and saves every later change.
  // Answers false for an empty name.
  bool setFrameAutosaveName(std::string name);
  const std::string& frameAutosaveName() const { return autosaveName_; }

  // --- style and properties ---
  std::uint64_t styleMask() const { return styleMask_; }
  void setStyleMask(std::uint64_t mask) { styleMask_ = mask; }
  bool hasStyle(std::uint64_t bits) const { return (styleMask_ & bits) == bits; }
  NSWindowLevel level() const { return level_; }
  void setLevel(NSWindowLevel level) { level_ = level; }
  std::uint64_t collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(std::uint64_t behavior) { collectionBehavior_ = behavior; }
  NSWindowSharingType sharingType() const { return sharingType_; }
  void setSharingType(NSWindowSharingType type) { sharingType_ = type; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  NSWindowTitleVisibility titleVisibility() const { return titleVisibility_; }
  void setTitleVisibility(NSWindowTitleVisibility visibility) { titleVisibility_ = visibility; }
  bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
  void setTitlebarAppearsTransparent(bool transparent) { titlebarTransparent_ = transparent; }
  bool isMovableByWindowBackground() const { return movableByBackground_; }
  void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
  bool isMovable() const { return movable_; }
  void setMovable(bool movable) { movable_ = movable; }
  const std::string& tabbingIdentifier() const { return tabbingIdentifier_; }
  void setTabbingIdentifier(std::string identifier) { tabbingIdentifier_ = std::move(identifier); }
  NSWindowTabbingMode tabbingMode() const { return tabbingMode_; }
  void setTabbingMode(NSWindowTabbingMode mode) { tabbingMode_ = mode; }
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  NSColor backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(NSColor color) { backgroundColor_ = std::move(color); }
  bool hasShadow() const { return hasShadow_; }
  void setHasShadow(bool shadow) { hasShadow_ = shadow; }
  bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
  void setIgnoresMouseEvents(bool ignores) { ignoresMouseEvents_ = ignores; }
  // A fixed appearance, or nullopt to follow the application's.
  const std::optional<NSAppearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<NSAppearance> appearance) { appearance_ = std::move(appearance); }
  // The fixed appearance, else vibrant dark for a HUD window (the platform always draws those
  // dark), else the current one.
  NSAppearance effectiveAppearance() const;
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  const std::string& accessibilityRole() const { return accessibilityRole_; }
  void setAccessibilityRole(std::string role) { accessibilityRole_ = std::move(role); }

  // --- content ---
  const std::shared_ptr<NSView>& contentView() const { return contentView_; }
  // The view fills the content rectangle.
  void setContentView(std::shared_ptr<NSView> view);
  const std::shared_ptr<NSViewController>& contentViewController() const {
    return contentViewController_;
  }
  // Shows the controller's view (loading it) as the content view.
  void setContentViewController(std::shared_ptr<NSViewController> controller);
  void addTitlebarAccessoryViewController(
      std::shared_ptr<NSTitlebarAccessoryViewController> controller);
  const std::vector<std::shared_ptr<NSTitlebarAccessoryViewController>>&
  titlebarAccessoryViewControllers() const {
    return accessories_;
  }
  std::shared_ptr<NSWindowDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSWindowDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<NSView> firstResponder() const { return firstResponder_.lock(); }
  // Answers false when the view does not accept first responder.
  bool makeFirstResponder(const std::shared_ptr<NSView>& view);
  std::shared_ptr<NSView> initialFirstResponder() const { return initialFirstResponder_.lock(); }
  void setInitialFirstResponder(const std::shared_ptr<NSView>& view) { initialFirstResponder_ = view; }
  // The alert or panel shown as a sheet on this window, if any.
  std::shared_ptr<NSWindow> attachedSheet() const { return attachedSheet_.lock(); }
  void setAttachedSheet(const std::shared_ptr<NSWindow>& sheet) { attachedSheet_ = sheet; }

  // --- ordering and key state ---
  bool isVisible() const { return visible_; }
  void orderFront();
  void orderFrontRegardless();
  void makeKeyAndOrderFront();
  void orderOut();
  void makeKeyWindow();
  bool isKeyWindow() const { return key_; }
  bool isMainWindow() const { return main_; }
  virtual bool canBecomeKeyWindow() const;
  virtual bool canBecomeMainWindow() const;
  // How many times the window was ordered front (any of the three calls).
  int orderFrontCount() const { return orderFrontCount_; }

  // --- user actions ---
  // Asks the delegate (windowShouldClose), then closes; answers whether it closed.
  bool performClose();
  // Orders out, telling the delegate windowWillClose.
  void close();
  void miniaturize();
  void deminiaturize();
  bool isMiniaturized() const { return miniaturized_; }
  // Toggles between the zoomed (the screen's visible frame) and the previous frame.
  void zoom();
  bool isZoomed() const { return zoomed_; }
  // The window follows the mouse until release; headless, it records the drag.
  void performDrag(const NSEvent& event);
  int dragCount() const { return dragCount_; }
  // Escape and Command-period; the default does nothing. Panels override it.
  virtual void cancelOperation();

  // --- simulated input ---
  // Delivers a mouse-down at the event's location in window coordinates to the view under it;
  // answers the view that got it (nullptr when none, or the window ignores the mouse).
  std::shared_ptr<NSView> sendMouseDown(const NSEvent& event);
  // Delivers a key press: Escape and Command-period cancel; otherwise key equivalents. Answers
  // whether anything handled it.
  bool sendKeyDown(const NSEvent& event);
  // A user's drag of the window to `origin`: moves it and tells the delegate windowDidMove.
  void simulateMove(NSPoint origin);
  // A user's live resize to `frame`: resizes it and tells the delegate windowDidResize and
  // windowDidEndLiveResize.
  void simulateLiveResize(NSRect frame);

  // Called by a view on a mouse-down no view handled: drags a window movable by its background.
  void backgroundMouseDown(const NSEvent& event, const NSView& view);
  // Called by a view of this window whose intrinsic size changed; a window sized by its content
  // (the status bar's) follows it. The default does nothing.
  virtual void contentIntrinsicSizeDidChange() {}

  // --- dump ---
  // The window's line (kind, identifier, title, frame, level, visibility, key) and its content
  // view tree, titlebar accessories first.
  std::string dump() const;
  virtual std::string kind() const { return "NSWindow"; }

 protected:
  NSWindow(NSRect contentRect, std::uint64_t styleMask);

 private:
  // Gives the window its content view and registers it with the application; `make` calls it.
  void registerWindow();
  friend class NSApplication;
  void setFrameQuietly(NSRect frame);
  void saveFrame() const;
  void layoutContent();
  // Application activation hooks.
  void hideForDeactivation();
  void showAfterActivation();
  void resignKey();

  NSRect frame_;
  std::uint64_t styleMask_;
  NSSize minSize_{0, 0};
  NSSize contentMinSize_{0, 0};
  std::string autosaveName_;
  NSWindowLevel level_ = NSNormalWindowLevel;
  std::uint64_t collectionBehavior_ = 0;
  NSWindowSharingType sharingType_ = NSWindowSharingType::readOnly;
  std::string title_;
  NSWindowTitleVisibility titleVisibility_ = NSWindowTitleVisibility::visible;
  bool titlebarTransparent_ = false;
  bool movableByBackground_ = false;
  bool movable_ = true;
  std::string tabbingIdentifier_;
  NSWindowTabbingMode tabbingMode_ = NSWindowTabbingMode::automatic;
  bool hidesOnDeactivate_ = false;
  bool releasedWhenClosed_ = true;
  bool opaque_ = true;
  NSColor backgroundColor_ = NSColor::windowBackgroundColor();
  bool hasShadow_ = true;
  bool ignoresMouseEvents_ = false;
  std::optional<NSAppearance> appearance_;
  std::string identifier_;
  std::string accessibilityLabel_;
  std::string accessibilityRole_;
  std::shared_ptr<NSView> contentView_;
  std::shared_ptr<NSViewController> contentViewController_;
  std::vector<std::shared_ptr<NSTitlebarAccessoryViewController>> accessories_;
  std::weak_ptr<NSWindowDelegate> delegate_;
  std::weak_ptr<NSView> firstResponder_;
  std::weak_ptr<NSView> initialFirstResponder_;
  std::weak_ptr<NSWindow> attachedSheet_;
  bool visible_ = false;
  bool key_ = false;
  bool main_ = false;
  bool hiddenByDeactivation_ = false;
  bool miniaturized_ = false;
  bool zoomed_ = false;
  std::optional<NSRect> unzoomedFrame_;
  int orderFrontCount_ = 0;
  int dragCount_ = 0;
};

}  // namespace quorvane::appkit
