// What the page and the main window ask of the coordinator.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane {

void AppDelegate::reloadWeb() {
  assertMainThread();
  // Seam (main web window): its web view, when there is one, reloads.
  Log::write("reload requested");
}

}  // namespace quorvane
