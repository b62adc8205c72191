/*
 * The front door every workspace backend shares: each public call checks the main thread and turns
 * away input a backend should not see (a URL with no scheme, an empty file list, an empty path).
 * Refusals and failures are logged, and the rest is passed to the private virtual hooks. The
 * process-wide instance lives in a function-local static, built as the Linux backend on first use.
 */
#include "Platform/AppKit/NSWorkspace.hpp"

#include <system_error>

#include "Platform/AppKit/XdgWorkspace.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane::appkit {
namespace {

std::shared_ptr<NSWorkspace>& sharedSlot() {
  static std::shared_ptr<NSWorkspace> workspace = std::make_shared<XdgWorkspace>();
  return workspace;
}

}  // namespace

std::shared_ptr<NSWorkspace> NSWorkspace::shared() {
  assertMainThread();
  return sharedSlot();
}

void NSWorkspace::setShared(std::shared_ptr<NSWorkspace> workspace) {
  assertMainThread();
  // A null argument installs a fresh Linux backend instead of emptying the slot, so `shared()`
  // keeps answering a workspace.
  sharedSlot() = workspace ? std::move(workspace) : std::make_shared<XdgWorkspace>();
}

std::filesystem::path NSWorkspace::runningApplicationPath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link, such as a system without `/proc`, gives an empty path instead of throwing.
  return error ? std::filesystem::path() : path;
}

bool NSWorkspace::open(const URL& url) {
  assertMainThread();
  if (!url.scheme()) {
    Log::write("cannot open an address without a scheme");
    return false;
  }
  return doOpen(url);
}

void NSWorkspace::activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
  assertMainThread();
  if (files.empty()) return;
  doReveal(files);
}

void NSWorkspace::openApplication(const std::filesystem::path& path,
                                  const NSWorkspaceOpenConfiguration& configuration,
                                  const OpenCompletion& completion) {
  assertMainThread();
  // An empty path never reaches the backend and counts as a failure; the completion runs before
  // returning either way.
  const bool opened = !path.empty() && doOpenApplication(path, configuration);
  if (!opened) Log::write("could not open the application at " + path.string());
  if (completion) completion(opened);
}

void NSWorkspace::setAccessibilityDisplayOptions(NSWorkspaceAccessibilityDisplayOptions options) {
  assertMainThread();
  // Equal options post nothing, so observers hear only real changes.
  if (options == options_) return;
  options_ = options;
  notifications_.post(NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification);
}

}  // namespace quorvane::appkit
