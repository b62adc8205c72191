// Stopping, finishing and discarding a capture.
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

namespace quorvane {

void AppDelegate::stopCapture(bool uploadWhenFinished) {
  assertMainThread();
  Log::write(std::string("stop is not built yet (upload when finished: ") +
             (uploadWhenFinished ? "yes" : "no") + ")");
}

void AppDelegate::discardCapture() {
  assertMainThread();
  Log::write("discard is not built yet");
}

}  // namespace quorvane
