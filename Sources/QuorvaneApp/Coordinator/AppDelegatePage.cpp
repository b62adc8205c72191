// What the page and the main window ask of the coordinator.
#include <string>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

namespace quorvane {

void AppDelegate::reloadWeb() {
  assertMainThread();
  // Surface windows are not reloaded; the sign-in screen has no web view to reload.
  if (!windowController_ || !windowController_->web()) return;
  windowController_->web()->reload();
}

void AppDelegate::handle(WebBridge::Request request) {
  assertMainThread();
  Log::write("page request " + std::string(WebBridge::kind(request)) + " is not handled yet");
}

void AppDelegate::webSessionGone() {
  assertMainThread();
  Log::write("the page's session ended; handling it is not built yet");
}

void AppDelegate::openSurfaceWindow(const WebWindowController::Surface& surface,
                                    const std::string& path) {
  assertMainThread();
  Log::write("surface windows are not built yet (" + surface.title + " at " + path + ")");
}

}  // namespace quorvane
