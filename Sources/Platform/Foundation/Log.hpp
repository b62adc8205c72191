// The system log: one line per call, each beginning "[quorvane] ", written to standard error and to
// the syslog socket when the machine has one. Thread-safe; never call it from real-time code (it
// locks and allocates), which counts instead and lets another thread log the counters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class Log {
 public:
  static constexpr std::string_view kPrefix = "[quorvane] ";

  // Writes kPrefix + message as one line, its control characters escaped as
  // Text::escapingControlCharacters does (a line feed as \n, ESC as \u{1B}).
  static void write(std::string_view message);

  // Records every line written while it lives (with the prefix), for tests. Captures nest: each
  // live capture sees every line.
  class Capture {
   public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

   private:
    friend class Log;
    std::vector<std::string> lines_;  // guarded by the log's mutex
  };
};

}  // namespace quorvane
