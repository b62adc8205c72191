// Reads the terminal's input on a thread of its own and hands each line (without its line feed) to
// the main loop, then, once the input ends or cannot be read, the end. Waiting on the descriptor is
// bounded, so the destructor stops and joins the thread without needing more input.
//
// Created, started and destroyed on the main thread; the callbacks run there.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "Platform/Dispatch/Thread.hpp"

namespace quorvane {

class MainLoop;

class TerminalLineReader {
 public:
  // `fd` stays open for the reader's life; `loop` outlives it. The callbacks hold their targets
  // weakly, as they may run after their owner went away.
  TerminalLineReader(MainLoop& loop, int fd, std::function<void(std::string)> onLine,
                     std::function<void()> onEnd);
  ~TerminalLineReader();
  TerminalLineReader(const TerminalLineReader&) = delete;
  TerminalLineReader& operator=(const TerminalLineReader&) = delete;

  void start();

 private:
  void readLines();

  MainLoop& loop_;
  const int fd_;
  const std::function<void(std::string)> onLine_;
  const std::function<void()> onEnd_;
  std::atomic<bool> stopping_{false};
  Thread thread_;
};

}  // namespace quorvane
