/*
 * Records whether the updater has started and counts the checks asked for after that, writing a
 * log line at each step; no update feed is contacted.
 */
#include "Platform/Updater/SPUStandardUpdaterController.hpp"

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane::updater {

SPUStandardUpdaterController::SPUStandardUpdaterController(bool startingUpdater) {
  if (startingUpdater) startUpdater();
}

void SPUStandardUpdaterController::startUpdater() {
  assertMainThread();
  // A repeated start returns here, so the start line is logged only once.
  if (started_) return;
  started_ = true;
  Log::write("updater started; this build has no update feed to check");
}

void SPUStandardUpdaterController::checkForUpdates() {
  assertMainThread();
  if (!started_) {
    Log::write("cannot check for updates: the updater has not started");
    return;
  }
  // Checks asked for before the start return early and are not counted.
  ++checks_;
  Log::write("checking for updates: this build has no update feed, so none can be found");
}

}  // namespace quorvane::updater
