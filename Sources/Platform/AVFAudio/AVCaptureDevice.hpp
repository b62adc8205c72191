// The person's permission for this application to record from the microphone. Linux asks nobody, so
// the answer is simulated: authorized unless a test sets another status; a request while not
// determined waits until a test answers it. Any thread; completion handlers run on the answering
// thread.
#pragma once

#include <functional>

namespace quorvane::avfaudio {

enum class AVAuthorizationStatus : int {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3
};

class AVCaptureDevice {
 public:
  static AVAuthorizationStatus authorizationStatusForAudio();
  // Asks for access. Answered at once (on this thread) when already determined: granted when
  // authorized. Otherwise the handler waits for answerPendingAccessRequests.
  static void requestAccessForAudio(std::function<void(bool granted)> completionHandler);

  // ---- Simulation.
  static void setAuthorizationStatusForAudio(AVAuthorizationStatus status);
  [[nodiscard]] static int pendingAccessRequests();
  // Sets the status to authorized or denied and runs every waiting handler with the answer.
  static void answerPendingAccessRequests(bool granted);
};

}  // namespace quorvane::avfaudio
