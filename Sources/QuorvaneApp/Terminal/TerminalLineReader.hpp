// Reads the terminal's input on a thread of its own and keeps it as whole lines (without their line
// feed, or carriage return and line feed), which the main thread takes one at a time when it is
// ready for the next command; `onAvailable` is posted to the main loop whenever a line or the end
// arrives. A line nobody took stays with the reader, so `stop` can hand back the input no command
// used (a restart in place passes it on to the new instance). Waiting on the descriptor is bounded,
// so stopping joins the thread without needing more input.
//
// Created, started, asked and destroyed on the main thread; `onAvailable` runs there.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Dispatch/Thread.hpp"

namespace quorvane {

class MainLoop;

class TerminalLineReader {
 public:
  // `fd` stays open for the reader's life; `loop` outlives it. `onAvailable` holds its target
  // weakly, as it may run after its owner went away. `carried` is input that comes before the
  // descriptor's (what an earlier instance left unread).
  TerminalLineReader(MainLoop& loop, int fd, std::function<void()> onAvailable,
                     std::string carried = {});
  ~TerminalLineReader();
  TerminalLineReader(const TerminalLineReader&) = delete;
  TerminalLineReader& operator=(const TerminalLineReader&) = delete;

  void start();
  // The oldest line not taken yet.
  [[nodiscard]] std::optional<std::string> takeLine();
  // True once the input ended (or could not be read) and every line was taken.
  bool ended() const;
  // Stops reading; answers the input read but not taken: its lines, each with a line feed, then
  // an unfinished last line as it came. Idempotent.
  std::string stop();

 private:
  void readLines();
  // Moves the whole lines at the front of `pending_` to `lines_`. Requires: mutex_ held.
  void splitPending();

  MainLoop& loop_;
  const int fd_;
  const std::function<void()> onAvailable_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;  // guarded by mutex_
  std::string pending_;            // guarded by mutex_: read, not yet a whole line
  bool endOfInput_ = false;        // guarded by mutex_
  std::atomic<bool> stopping_{false};
  Thread thread_;
};

}  // namespace quorvane
