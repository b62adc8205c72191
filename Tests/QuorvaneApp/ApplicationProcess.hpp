// The built application run as a child process, as a person runs it in a terminal: its own home,
// its input a pipe the test writes into and its output (standard output and error) a file. For the
// tests that need what only a separate process shows: a kill, a restart in place.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "FakeService/FakeQuorvaneService.hpp"

namespace quorvane::test {

// A copy of the built application beside an Info.plist that names the service; none when the
// application is not built.
std::optional<std::filesystem::path> bundleFor(const FakeQuorvaneService& service);

// Waits until `done`, looking every 50 ms: each look reads files, and the application needs the
// cores more than the test does.
bool waitFor(const std::function<bool()>& done);

class ApplicationProcess {
 public:
  // Starts it with HOME and the XDG folders below `home`; throws std::runtime_error when it cannot.
  ApplicationProcess(const std::filesystem::path& executable, const std::filesystem::path& home);
  ~ApplicationProcess();
  ApplicationProcess(const ApplicationProcess&) = delete;
  ApplicationProcess& operator=(const ApplicationProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes the text whole; the application reads as it goes.
  void type(const std::string& text);
  void command(const std::string& line) { type(line + "\n"); }
  // Whether the application has read everything typed so far.
  bool readAll() const;

  // SIGKILL: no handler, no destructor, no flush runs. Answers the wait status.
  int kill();
  // Waits until the application ends on its own. Answers the wait status.
  int waitForExit();

  std::string output() const;
  bool waitForOutput(const std::string& text) const;

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  std::filesystem::path output_;
};

}  // namespace quorvane::test
