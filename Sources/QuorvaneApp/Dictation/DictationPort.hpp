// What the coordinator asks of dictation, as one small interface: the dictation controller
// implements it, and the coordinator is tested against a fake. Main actor only; no call throws.
#pragma once

namespace quorvane {

class DictationPort {
 public:
  virtual ~DictationPort() = default;

  // Switches dictation on or off: with the server's dictation switch after each configuration
  // fetch, false when the fetch fails and false when the application terminates.
  virtual void setEnabled(bool enabled) = 0;
  // Re-reads the process's permissions and arms the hotkey when it can: when the application
  // becomes active, when the status menu opens and when the user asks to let dictation type.
  virtual void refreshPermissions() = 0;
  // Whether a meeting recording runs; called on every render of the native capture state.
  virtual void setMeetingCapturing(bool capturing) = 0;
};

}  // namespace quorvane
