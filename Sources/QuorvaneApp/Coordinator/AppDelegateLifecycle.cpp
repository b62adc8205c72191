// The application's life-cycle callbacks, the termination answer and the shutdown steps.
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"

#include <string>

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/Dictation/DictationPillController.hpp"

namespace quorvane {

using appkit::NSApplication;
using appkit::NSApplicationTerminateReply;

bool AppDelegate::applicationShouldHandleReopen(NSApplication&, bool) {
  // Whatever the visible-windows flag says: the main window comes to the front.
  if (windowController_) windowController_->show();
  return true;
}

void AppDelegate::applicationDidBecomeActive(NSApplication&) {
  if (dictationController_) {
    dictationController_->refreshPermissions();
    refreshDictationConfig();
  }
  // Not while a native capture runs: it holds the system audio itself.
  if (!capture_) refreshSystemAudioPermission();
}

NSApplicationTerminateReply AppDelegate::applicationShouldTerminate(NSApplication&) {
  // Seam (capture road): the rules for a finishing recording, a running native capture and a page
  // microphone recording come first.
  const std::int64_t pending = conditions().uploadsPending;
  if (pending < 1) return NSApplicationTerminateReply::terminateNow;
  const auto alert = appkit::NSAlert::create();
  alert->setAlertStyle(appkit::NSAlertStyle::warning);
  alert->setMessageText("Quit while uploads are still finishing?");
  alert->setInformativeText(std::to_string(pending) + " recording" +
                            (pending == 1 ? " is" : "s are") +
                            " still uploading. The audio stays on this Mac, but quitting now means "
                            "it will not reach your meetings.");
  alert->addButton("Wait");
  alert->addButton("Quit Anyway");
  alert->setSafeButtonTitle("Wait");
  return alert->runModal() == appkit::NSAlertSecondButtonReturn
             ? NSApplicationTerminateReply::terminateNow
             : NSApplicationTerminateReply::terminateCancel;
}

void AppDelegate::applicationWillTerminate(NSApplication&) {
  if (dictationController_) dictationController_->setEnabled(false);
  if (dictationPill_) dictationPill_->hide();
  // The level pump is left alone: it is not one of the shutdown's timers.
  upcomingRefreshTimer_.reset();
  recordingClockTimer_.reset();
  preMeetingCardTimer_.reset();
  if (!relaunchAfterQuit_) return;
  appkit::NSWorkspaceOpenConfiguration configuration;
  configuration.createsNewApplicationInstance = true;
  appkit::NSWorkspace::shared()->openApplication(appkit::NSWorkspace::runningApplicationPath(),
                                                 configuration, nullptr);
}

void AppDelegate::restart() {
  assertMainThread();
  relaunchAfterQuit_ = true;
  terminateForRelaunch();
}

void AppDelegate::terminateForRelaunch() {
  const std::shared_ptr<NSApplication> application = NSApplication::shared();
  if (application && application->terminate() == NSApplicationTerminateReply::terminateNow) return;
  // The quit was refused: a later ordinary quit must not relaunch.
  relaunchAfterQuit_ = false;
}

}  // namespace quorvane
