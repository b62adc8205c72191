// The workspace: opening URLs in the user's applications, revealing files in the file manager,
// opening the application again as a new instance (Restart and the server switch), and the
// accessibility display options with their change notification
// ("NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification" on the workspace's own centre).
//
// A stand-in with one front door: `open` refuses a URL without a scheme before a backend sees it;
// `XdgWorkspace` is the Linux backend, and tests use a recording fake. The display options are
// kept here for every backend; `setAccessibilityDisplayOptions` (tests, the terminal face) posts
// the notification when they change.
//
// `shared()` is the process's workspace (the Linux backend until `setShared` replaces it). Held by
// `std::shared_ptr`; main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/URL.hpp"

namespace quorvane::appkit {

inline constexpr const char* NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification =
    "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification";

struct NSWorkspaceAccessibilityDisplayOptions {
  bool differentiateWithoutColor = false;
  bool increaseContrast = false;
  bool reduceMotion = false;
  bool reduceTransparency = false;
  bool invertColors = false;
  bool operator==(const NSWorkspaceAccessibilityDisplayOptions&) const = default;
};

struct NSWorkspaceOpenConfiguration {
  bool createsNewApplicationInstance = false;
  bool activates = true;
  std::vector<std::string> arguments;
  bool operator==(const NSWorkspaceOpenConfiguration&) const = default;
};

class NSWorkspace {
 public:
  using OpenCompletion = std::function<void(bool opened)>;

  static std::shared_ptr<NSWorkspace> shared();
  static void setShared(std::shared_ptr<NSWorkspace> workspace);
  // The running program's own executable: what a new instance of the application starts.
  static std::filesystem::path runningApplicationPath();

  virtual ~NSWorkspace() = default;

  // Opens the URL with the user's default application; false when it cannot be opened (no scheme,
  // or the backend failed).
  [[nodiscard]] bool open(const URL& url);
  // Shows the files in the file manager.
  void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);
  // Starts the application at `path`; the completion (may be empty) gets whether it started. It is
  // called before this returns.
  void openApplication(const std::filesystem::path& path,
                       const NSWorkspaceOpenConfiguration& configuration,
                       const OpenCompletion& completion);

  NSWorkspaceAccessibilityDisplayOptions accessibilityDisplayOptions() const { return options_; }
  bool accessibilityDisplayShouldDifferentiateWithoutColor() const {
    return options_.differentiateWithoutColor;
  }
  bool accessibilityDisplayShouldIncreaseContrast() const { return options_.increaseContrast; }
  bool accessibilityDisplayShouldReduceMotion() const { return options_.reduceMotion; }
  bool accessibilityDisplayShouldReduceTransparency() const { return options_.reduceTransparency; }
  bool accessibilityDisplayShouldInvertColors() const { return options_.invertColors; }
  // Posts the change notification when the options differ from the current ones.
  void setAccessibilityDisplayOptions(NSWorkspaceAccessibilityDisplayOptions options);
  NotificationCenter& notificationCenter() { return notifications_; }

 protected:
  NSWorkspace() = default;

 private:
  virtual bool doOpen(const URL& url) = 0;
  virtual void doReveal(const std::vector<std::filesystem::path>& files) = 0;
  virtual bool doOpenApplication(const std::filesystem::path& path,
                                 const NSWorkspaceOpenConfiguration& configuration) = 0;

  NSWorkspaceAccessibilityDisplayOptions options_;
  NotificationCenter notifications_;
};

}  // namespace quorvane::appkit
