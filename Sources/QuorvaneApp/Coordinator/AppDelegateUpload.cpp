// The upload card's buttons and the recovery of a failed upload at launch.
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

namespace quorvane {

void AppDelegate::retryUploadCard(const std::string& id) {
  assertMainThread();
  Log::write("upload retry is not built yet (card " + id + ")");
}

void AppDelegate::showUploadInFinder(const std::string& id) {
  assertMainThread();
  Log::write("show in folder is not built yet (card " + id + ")");
}

void AppDelegate::restoreLatestRecoverableUpload() {
  assertMainThread();
  Log::write("upload recovery is not built yet");
}

}  // namespace quorvane
