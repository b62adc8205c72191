// The application's updater: created once at launch with its updater started, and sent the status
// menu's check-for-updates action. This build has no update feed to reach and touches no network:
// starting and each check are logged as "[quorvane] " lines and counted, so the caller's wiring can
// be seen. It has no delegates to call.
//
// Owned by the coordinator; main thread only; never throws.
#pragma once

namespace quorvane::updater {

class SPUStandardUpdaterController {
 public:
  // With `startingUpdater`, the updater starts at once (startUpdater()).
  explicit SPUStandardUpdaterController(bool startingUpdater);
  SPUStandardUpdaterController(const SPUStandardUpdaterController&) = delete;
  SPUStandardUpdaterController& operator=(const SPUStandardUpdaterController&) = delete;

  // Starts the updater; a second start changes nothing.
  void startUpdater();
  bool updaterStarted() const { return started_; }

  // The check-for-updates action: a check the person asked for. Before the updater has started it
  // only logs that it cannot check yet.
  void checkForUpdates();
  // How many checks the person asked for while the updater ran.
  int userInitiatedChecks() const { return checks_; }

 private:
  bool started_ = false;
  int checks_ = 0;
};

}  // namespace quorvane::updater
