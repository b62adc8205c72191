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

namespace {

std::shared_ptr<appkit::NSAlert> stopAndQuitQuestion(std::string informative) {
  const auto alert = appkit::NSAlert::create();
  alert->setAlertStyle(appkit::NSAlertStyle::warning);
  alert->setMessageText("Stop recording and quit?");
  alert->setInformativeText(std::move(informative));
  alert->addButton("Keep Recording");
  alert->addButton("Stop and Quit");
  alert->setSafeButtonTitle("Keep Recording");
  return alert;
}

}  // namespace

NSApplicationTerminateReply AppDelegate::applicationShouldTerminate(NSApplication&) {
  assertMainThread();
  return applyQuitRules(false);
}

// The main loop runs while each question is up, so a recording may begin or end meanwhile: an
// answer is acted on only while what it was asked about still holds, and then the rules start over.
NSApplicationTerminateReply AppDelegate::applyQuitRules(bool uploadsSettled) {
  if (finalizingCapture()) {
    const auto alert = appkit::NSAlert::create();
    alert->setAlertStyle(appkit::NSAlertStyle::informational);
    alert->setMessageText("Finishing recording");
    alert->setInformativeText(
        "Quorvane has stopped capturing audio and is safely closing the recording. Please wait "
        "for it to finish before quitting.");
    alert->addButton("Wait");
    alert->runModal();
    return NSApplicationTerminateReply::terminateCancel;
  }
  if (capture_) {
    const bool stop = stopAndQuitQuestion(
                          "A recording is still running. Quitting stops it and keeps what has "
                          "been captured so far, but it will not be uploaded.")
                          ->runModal() == appkit::NSAlertSecondButtonReturn;
    if (!stop) return NSApplicationTerminateReply::terminateCancel;
    if (!capture_) return applyQuitRules(uploadsSettled);
    const std::optional<UUID> stopped =
        activeManifest_ ? std::optional(activeManifest_->manifestId) : std::nullopt;
    stopNativeCaptureForQuit();
    // Quitting while a recording runs does not ask about uploads.
    const NSApplicationTerminateReply reply = applyQuitRules(true);
    // A later question refused the quit: the application runs on, and the recording it stopped
    // must not wait for the next launch to be offered.
    if (reply == NSApplicationTerminateReply::terminateCancel && stopped) {
      offerRecordingStoppedForQuit(*stopped);
    }
    return reply;
  }
  if (browserMicrophoneRecording_) {
    const bool stop = stopAndQuitQuestion(
                          "A microphone recording is still running. Quitting stops it and does "
                          "not upload it.")
                          ->runModal() == appkit::NSAlertSecondButtonReturn;
    if (!stop) return NSApplicationTerminateReply::terminateCancel;
    // With no native capture (none runs beside the page's) this ends the page's recording, not
    // uploaded.
    if (browserMicrophoneRecording_) stopCapture(false);
    return applyQuitRules(uploadsSettled);
  }
  const std::int64_t pending = conditions().uploadsPending;
  if (uploadsSettled || pending < 1) return NSApplicationTerminateReply::terminateNow;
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
  if (alert->runModal() != appkit::NSAlertSecondButtonReturn) {
    return NSApplicationTerminateReply::terminateCancel;
  }
  return applyQuitRules(true);
}

void AppDelegate::stopNativeCaptureForQuit() {
  const std::shared_ptr<CaptureSession> session = std::move(capture_);
  capture_.reset();
  audioStreamingRequested_ = false;
  stopLevelPump();
  // The one place the main thread waits for the writer: the process is about to end. The manifest
  // stays recording, beside its file.
  const CaptureSession::Report report = session->stop();
  // Written once more, before the notice a kill may interrupt: the disk may have refused the save
  // that named the file, and a manifest left without its name never offers what was recorded.
  saveActiveManifest();
  // Paused ends with the recording, as every stop does: the notice below runs with the loop going,
  // and nothing may say paused meanwhile.
  CaptureConditions conditions = this->conditions();
  conditions.paused = false;
  setConditions(conditions);
  conditions.recording = false;
  setConditions(conditions);
  if (!report.url || report.framesWritten < 1) return;
  const CaptureOutcome outcome =
      CaptureOutcome::resolve(report.framesWritten, report.peakAmplitude, report.writeFailure);
  std::string text;
  if (const std::optional<std::string> refusal = outcome.refusal()) text = *refusal + "\n\n";
  text += "It was not uploaded, because Quorvane is quitting.\n\n" + report.url->string();
  const auto alert = appkit::NSAlert::create();
  alert->setAlertStyle(appkit::NSAlertStyle::informational);
  alert->setMessageText(outcome.kind() == CaptureOutcome::Kind::clean
                            ? "Recording saved"
                            : std::string(outcome.title()));
  alert->setInformativeText(std::move(text));
  alert->addButton("OK");
  alert->runModal();
}

void AppDelegate::offerRecordingStoppedForQuit(const UUID& manifestID) {
  std::optional<CaptureSpoolManifest> manifest = manifestWithID(manifestID);
  // Only one the quit left recording: anything else has moved on already.
  if (!manifest || manifest->state != CaptureSpoolManifestState::recording) return;
  settleUnfinishedCapture(*manifest, kUploadStep,
                          "Quorvane stopped this recording to quit and did not upload it.", false);
}

void AppDelegate::applicationWillTerminate(NSApplication&) {
  if (dictationController_) dictationController_->setEnabled(false);
  if (dictationPill_) dictationPill_->hide();
  // The level pump is left alone: it is not one of the shutdown's timers.
  upcomingRefreshTimer_.reset();
  recordingClockTimer_.reset();
  preMeetingCardTimer_.reset();
  if (!relaunchAfterQuit_) return;
  // The new instance may reach its launch before this process is gone: it must find the spool
  // free, or it leaves interrupted captures unsettled and offers none of them.
  spoolLock_.reset();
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
