// A restart in place (Restart Quorvane, a server switch): this process is replaced by the new
// instance, in the same terminal, and the input this one read but did not use goes with it. The
// input travels in a memory file the new instance inherits and reads once, never in the
// environment: it may be any size (the environment has a limit per variable, 128 KiB), and it may
// hold a pasted callback with the session's tokens, which an environment variable would leave
// readable for the new process's whole life. Only the descriptor's number is in the environment.
//
// Main thread only, with no other thread running the application's work (main() calls it once the
// run ended).
#pragma once

#include <string>

#include "QuorvaneApp/Terminal/TerminalWorkspace.hpp"

namespace quorvane {

class TerminalRestart {
 public:
  // Holds the number of the descriptor the new instance reads its input from.
  static constexpr const char* kInputDescriptorVariable = "QUORVANE_TERMINAL_INPUT_FD";

  // Replaces this process with the new instance, which gets `unread` as the input before the
  // terminal's. Returns only when it could not start, answering why; nothing of the hand-over is
  // left behind then (no descriptor, no variable), and the input is still the caller's.
  static std::string replaceProcess(const TerminalWorkspace::Relaunch& relaunch,
                                    const std::string& unread);
  // In the new instance: the input the instance before it handed over, read once and its
  // descriptor closed; empty when none was.
  static std::string takeCarriedInput();
};

}  // namespace quorvane
