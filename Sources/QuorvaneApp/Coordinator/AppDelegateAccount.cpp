// The account and the permissions that capture depends on. Every change of who is signed in bumps
// the account epoch, so that work which awaited across it drops its results.
#include <utility>

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Dispatch/PendingOp.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCaptureKit/SystemAudioPermission.hpp"

namespace quorvane {
namespace {

Task<void> askForMicrophone() {
  PendingOp<bool> answer;
  avfaudio::AVCaptureDevice::requestAccessForAudio(
      [answer](bool granted) mutable { answer.resolve(granted); });
  (void)co_await answer.wait();
}

bool microphoneNotDetermined() {
  return avfaudio::AVCaptureDevice::authorizationStatusForAudio() ==
         avfaudio::AVAuthorizationStatus::notDetermined;
}

}  // namespace

void AppDelegate::observeAccount() {
  accountPresent_ = auth_->isSignedIn();
  auth_->addStoredObserver([weak = weak_from_this()](const std::optional<StoredSession>& stored) {
    auto self = weak.lock();
    if (!self || stored.has_value() == self->accountPresent_) return;
    // A session appearing or going away; a refreshed token is the same account.
    self->accountPresent_ = stored.has_value();
    self->bumpAccountEpoch();
    // The session went away behind the conditions' back (the token endpoint refused it): show the
    // signed-out state at once rather than stale meetings and failures until the next launch.
    if (!stored && self->conditions().signedIn) self->showSignedOut();
  });
}

void AppDelegate::signIn() {
  assertMainThread();
  spawn(loop_, [self = shared_from_this()] { return self->signInTask(); });
}

Task<void> AppDelegate::signInTask() {
  std::optional<std::string> failure;
  try {
    co_await auth_->signIn(std::string(kSignInProvider));
  } catch (const AuthController::AuthError& error) {
    // A cancelled sign-in only gives the button back.
    failure = error.kind() == AuthController::AuthError::Kind::cancelled ? std::string()
                                                                         : error.description();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) {
    Log::write("sign-in failed: " + *failure);
    windowController_->signInFinished(failure->empty() ? std::nullopt : failure);
    co_return;
  }
  bumpAccountEpoch();
  CaptureConditions conditions = this->conditions();
  conditions.signedIn = true;
  setConditions(conditions);
  spawn(loop_, [self = shared_from_this()] { return self->refreshUpcoming(); });
  windowController_->signInFinished(std::nullopt);
  windowController_->show();
  windowController_->load();
}

void AppDelegate::signOut() {
  assertMainThread();
  if (capture_ || browserMicrophoneRecording_) stopCapture(false);
  forgetAccount();
  // Nothing says signed out before the page's session is gone too.
  windowController_->clearWebSession();
  showSignedOut();
  windowController_->load();
}

void AppDelegate::forgetAccount() {
  // Marked gone first, so that the account holder's observer leaves the signed-out state to the
  // caller, which shows it once its own steps are done.
  accountPresent_ = false;
  bumpAccountEpoch();
  auth_->signOut();
}

void AppDelegate::showSignedOut() {
  CaptureConditions conditions = this->conditions();
  conditions.signedIn = false;
  setConditions(conditions);
  assignSignedOutUpcoming();
}

void AppDelegate::assignPermissions() {
  MacCaptureState state = captureState_;
  state.permissions.microphone =
      microphonePermission(avfaudio::AVCaptureDevice::authorizationStatusForAudio());
  state.permissions.systemAudio = systemAudioPermission_;
  setCaptureState(std::move(state));
}

void AppDelegate::refreshSystemAudioPermission() {
  assertMainThread();
  const MacPermissionStatus probed = SystemAudioPermission::probe();
  if (probed == systemAudioPermission_) return;
  systemAudioPermission_ = probed;
  assignPermissions();
  CaptureConditions conditions = this->conditions();
  conditions.missingPermission = probed == MacPermissionStatus::denied;
  setConditions(conditions);
}

Task<void> AppDelegate::requestOrOpenMicrophonePermission() {
  assertMainThread();
  const MacPermissionStatus status =
      microphonePermission(avfaudio::AVCaptureDevice::authorizationStatusForAudio());
  if (status == MacPermissionStatus::notDetermined) {
    co_await askForMicrophone();
  } else if (status != MacPermissionStatus::granted) {
    openSystemSettings("Privacy_Microphone");
  }
  assignPermissions();
  pageEvents_.publishMicrophonePermission(captureState_.permissions.microphone);
}

Task<void> AppDelegate::ensureMicrophoneAsked() {
  if (!microphoneNotDetermined()) co_return;
  co_await askForMicrophone();
  assignPermissions();
}

void AppDelegate::openSystemSettings(std::string_view anchor) {
  const std::optional<URL> url =
      URL::fromString(std::string(kPrivacyPanePrefix) + std::string(anchor));
  if (!url) return;
  (void)appkit::NSWorkspace::shared()->open(*url);
}

void AppDelegate::openSystemAudioSettings() {
  const std::shared_ptr<appkit::NSWorkspace> workspace = appkit::NSWorkspace::shared();
  if (workspace->open(*URL::fromString(std::string(kScreenCapturePane)))) return;
  (void)workspace->open(*URL::fromString(std::string(kPrivacyPane)));
}

}  // namespace quorvane
