// Who answers alerts and open panels. The platform puts them in front of a person; headless, an
// injectable responder does: scripted in tests, the terminal in the running application. An alert
// or panel is presented once; the responder answers it (`respond`) at once or later, from posted
// work, a timer or the terminal's input, while the modal session keeps the main loop running.
//
// Without a responder, or when the main loop runs dry before an answer came, nothing is asked: the
// alert answers with its designated safe button (see NSAlert), which the code that builds it names
// so nothing destructive happens unasked; an open panel answers cancel. Both cases are logged.
//
// Held by `std::shared_ptr` by the application; main thread only.
#pragma once

namespace quorvane {
class MainLoop;
}

namespace quorvane::appkit {

class NSAlert;
class NSOpenPanel;

// Modal answers with the platform's values.
using NSModalResponse = long;
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseStop = -1000;
inline constexpr NSModalResponse NSModalResponseAbort = -1001;
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

class NSModalResponder {
 public:
  virtual ~NSModalResponder() = default;
  // The alert (or panel) is up, modally or as a sheet. Answer with its `respond` now or later.
  virtual void present(NSAlert& alert) = 0;
  virtual void present(NSOpenPanel& panel) = 0;
  // A modal session found nothing ready to run and no answer yet. The default waits for the loop's
  // next handler (MainLoop::runOne) and answers whether one ran; false ends the session with the
  // safe answer.
  virtual bool waitForAnswer(MainLoop& loop);
};

}  // namespace quorvane::appkit
