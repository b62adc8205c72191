// The application object: activation policy, activation (counted; `activate` is the only thing that
// makes the application active), active and inactive with their notifications, the main menu and
// the windows menu, the window list and the key window, termination through the delegate, modal
// sessions for alerts and open panels, and the run of the main loop.
//
// One application lives at a time: `create` makes it the shared one (`shared()`), and it stops
// being shared when destroyed; windows register with the shared application when they are made.
// Tests make one per test over their harness's loop.
//
// Termination: `terminate` asks the delegate's `applicationShouldTerminate`; on `now` it calls
// `applicationWillTerminate`, stops the main loop (so `run` returns and main() can end) and answers
// now; on `cancel` it answers cancel and nothing else happens. Either way it returns to the caller,
// so Restart and the server switch get control back after a refused quit (and after an accepted
// one, once the shutdown steps ran).
//
// Deactivation: `resignActive` (a user switching to another application, simulated) orders out
// every visible window that hides on deactivation and closes transient popovers; `activate` brings
// those windows back. Notifications "NSApplicationDidBecomeActiveNotification" and
// "NSApplicationDidResignActiveNotification" go to `notificationCenter()`.
//
// Responder chain: first-responder menu items send a selector; `sendAction` handles the
// application's own ("terminate:", "hide:", "hideOtherApplications:", "unhideAllApplications:",
// "orderFrontStandardAboutPanel:"), the key window's ("performClose:", "performMiniaturize:",
// "performZoom:", "toggleFullScreen:"), then any selector the delegate registered with
// `setSelectorHandler` (such as "reloadWeb"); editing selectors ("copy:" …) are recorded only.
//
// Held by `std::shared_ptr`; the delegate and the windows are held weakly. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSModalResponder.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"

namespace quorvane {
class MainLoop;
}

namespace quorvane::appkit {

class NSApplication;
class NSPopover;

enum class NSApplicationActivationPolicy { regular, accessory, prohibited };
enum class NSApplicationTerminateReply { terminateCancel, terminateNow, terminateLater };

inline constexpr const char* NSApplicationDidBecomeActiveNotification =
    "NSApplicationDidBecomeActiveNotification";
inline constexpr const char* NSApplicationDidResignActiveNotification =
    "NSApplicationDidResignActiveNotification";

class NSApplicationDelegate {
 public:
  virtual ~NSApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(NSApplication&) {}
  virtual NSApplicationTerminateReply applicationShouldTerminate(NSApplication&) {
    return NSApplicationTerminateReply::terminateNow;
  }
  virtual void applicationWillTerminate(NSApplication&) {}
  virtual bool applicationShouldHandleReopen(NSApplication&, bool /*hasVisibleWindows*/) {
    return true;
  }
  virtual void applicationDidBecomeActive(NSApplication&) {}
  virtual void applicationDidResignActive(NSApplication&) {}
};

class NSApplication : public std::enable_shared_from_this<NSApplication> {
 public:
  // Requires: no other application lives. `loop` outlives the application.
  static std::shared_ptr<NSApplication> create(MainLoop& loop);
  // The living application, or nullptr.
  static std::shared_ptr<NSApplication> shared();
  ~NSApplication();
  NSApplication(const NSApplication&) = delete;
  NSApplication& operator=(const NSApplication&) = delete;

  MainLoop& mainLoop() const { return loop_; }
  std::shared_ptr<NSApplicationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate) { delegate_ = delegate; }
  NotificationCenter& notificationCenter() { return notifications_; }

  // --- activation ---
  NSApplicationActivationPolicy activationPolicy() const { return policy_; }
  bool setActivationPolicy(NSApplicationActivationPolicy policy);
  // Makes the application active (telling the delegate and observers when it was not) and counts
  // the call.
  void activate(bool ignoringOtherApps = true);
  int activationCount() const { return activationCount_; }
  bool isActive() const { return active_; }
  // Another application became active (simulated): hides hide-on-deactivate windows.
  void resignActive();
  // A click on the Dock icon (simulated): asks the delegate; answers its reply.
  bool simulateReopen();
  NSAppearance effectiveAppearance() const { return NSAppearance::current(); }

  // --- menus ---
  const std::shared_ptr<NSMenu>& mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<NSMenu> menu) { mainMenu_ = std::move(menu); }
  const std::shared_ptr<NSMenu>& windowsMenu() const { return windowsMenu_; }
  void setWindowsMenu(std::shared_ptr<NSMenu> menu) { windowsMenu_ = std::move(menu); }
  // A key press the key window did not take: offered to the main menu's key equivalents.
  bool sendKeyDown(const NSEvent& event);
  // Routes a first-responder selector (see the header comment). Answers whether it was handled.
  bool sendAction(const std::string& selector);
  void setSelectorHandler(std::string selector, std::function<void()> handler);
  // Selectors sent that only the platform would act on (editing, hiding), in order.
  const std::vector<std::string>& recordedSelectors() const { return recordedSelectors_; }
  bool isHidden() const { return hidden_; }

  // --- windows ---
  // The living windows, in the order they were made.
  std::vector<std::shared_ptr<NSWindow>> windows() const;
  std::shared_ptr<NSWindow> keyWindow() const;
  std::shared_ptr<NSWindow> mainWindow() const;

  // --- termination and running ---
  // See the header comment.
  NSApplicationTerminateReply terminate();
  bool isTerminating() const { return terminating_; }
  // Tells the delegate that launching finished, then runs the main loop until terminate or stop.
  void run();

  // --- modal sessions ---
  std::shared_ptr<NSModalResponder> modalResponder() const { return responder_; }
  void setModalResponder(std::shared_ptr<NSModalResponder> responder) {
    responder_ = std::move(responder);
  }
  // Runs the main loop nested until `answered` holds, after `present` showed the request; answers
  // false when the session had to end without an answer (no responder, or nothing left to run).
  bool runModalSession(const std::function<void(NSModalResponder&)>& present,
                       const std::function<bool()>& answered);
  int modalDepth() const { return modalDepth_; }

  // Called by windows and popovers of this application.
  void registerWindow(const std::shared_ptr<NSWindow>& window);
  void windowBecameKey(NSWindow& window);
  void registerTransientPopover(const std::shared_ptr<NSPopover>& popover);

 private:
  explicit NSApplication(MainLoop& loop);
  void post(const char* notification);

  MainLoop& loop_;
  std::weak_ptr<NSApplicationDelegate> delegate_;
  NotificationCenter notifications_;
  NSApplicationActivationPolicy policy_ = NSApplicationActivationPolicy::prohibited;
  bool active_ = false;
  int activationCount_ = 0;
  bool hidden_ = false;
  std::shared_ptr<NSMenu> mainMenu_;
  std::shared_ptr<NSMenu> windowsMenu_;
  std::map<std::string, std::function<void()>> selectorHandlers_;
  std::vector<std::string> recordedSelectors_;
  std::vector<std::weak_ptr<NSWindow>> windows_;
  std::weak_ptr<NSWindow> keyWindow_;
  std::vector<std::weak_ptr<NSPopover>> transientPopovers_;
  bool terminating_ = false;
  std::shared_ptr<NSModalResponder> responder_;
  int modalDepth_ = 0;
};

}  // namespace quorvane::appkit
