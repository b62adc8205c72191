/*
 * Launches the built application as a child process for end-to-end tests. Its standard input is a
 * pipe the tests write to, and its standard output and error go to a log file in the given home
 * folder that tests read back and poll. bundleFor copies the built executable into a temporary
 * folder beside an Info.plist pointing at the fake service. The process is then fed text with type
 * and ended with kill or waitForExit, and the destructor relies on the pid these reset.
 */
#include "QuorvaneApp/ApplicationProcess.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "Support/TestEnvironment.hpp"
#include "Support/WaitUntil.hpp"

extern char** environ;

namespace quorvane::test {

// Returns nullopt when the application has not been built, so callers can skip the test instead of
// failing it.
std::optional<std::filesystem::path> bundleFor(const FakeQuorvaneService& service) {
  const std::filesystem::path built = std::filesystem::path(QUORVANE_ARTIFACTS_DIR).parent_path() /
                                      "Sources" / "QuorvaneApp" / "Quorvane";
  if (!std::filesystem::exists(built)) return std::nullopt;
  const FakeQuorvaneService::Options options;
  // The bundle is the executable's folder: a copy of the application beside its own Info.plist.
  const std::filesystem::path bundle = makeTemporaryDirectory("bundle");
  std::filesystem::copy_file(built, bundle / "Quorvane");
  // Every URL and key comes from the fake service or its default options, so the application talks
  // only to that service.
  std::ofstream(bundle / "Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>CFBundleShortVersionString</key><string>1.0.0</string>"
      << "<key>QRVWebURL</key><string>" << service.webURL().absoluteString()
      << "</string><key>QRVSupabaseURL</key><string>" << service.backendURL().absoluteString()
      << "</string><key>QRVSupabaseAnonKey</key><string>" << options.anonKey
      << "</string><key>QRVCallbackScheme</key><string>" << options.callbackScheme
      << "</string></dict></plist>";
  return bundle / "Quorvane";
}

bool waitFor(const std::function<bool()>& done) {
  // Polls the condition with a 50 ms pause between checks and returns waitUntil's result.
  return waitUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, done);
}

ApplicationProcess::ApplicationProcess(const std::filesystem::path& executable,
                                       const std::filesystem::path& home)
    : output_(home / "terminal.log") {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  input_ = fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads the pipe as its standard input; closing the write end in the child lets it see
  // end of file once the parent closes input_.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // The log is truncated at each start and readable only by its owner, and standard error joins
  // it, so one file holds both.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> variables;
  // HOME and every XDG_ variable are dropped here and set again below, so the application keeps
  // its files under home.
  for (char** each = environ; *each; ++each) {
    const std::string_view entry(*each);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_")) continue;
    variables.emplace_back(entry);
  }
  variables.push_back("HOME=" + home.string());
  variables.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  variables.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  variables.push_back("XDG_STATE_HOME=" + (home / ".local/state").string());
  variables.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  // Turns off leak detection for sanitizer builds of the child.
  variables.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  // Pointers are taken only after every variable has been added, because a later push_back could
  // reallocate the vector and move the strings.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string path = executable.string();
  char* argv[] = {path.data(), nullptr};
  const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (spawned != 0) throw std::runtime_error("the application could not be started");
}

ApplicationProcess::~ApplicationProcess() {
  // pid_ is 0 after a wait, so a process that was already reaped is not signalled again.
  if (pid_ > 0) kill();
  ::close(input_);
}

void ApplicationProcess::type(const std::string& text) {
  // write may take only part of the text, so the loop resumes where it stopped; a failed write
  // fails the test.
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t wrote = ::write(input_, text.data() + written, text.size() - written);
    ASSERT_GT(wrote, 0) << std::strerror(errno);
    written += static_cast<std::size_t>(wrote);
  }
}

bool ApplicationProcess::readAll() const {
  int unread = 0;
  // True only when the query succeeds and reports no bytes left in the pipe, meaning everything
  // typed has been consumed.
  return ::ioctl(input_, FIONREAD, &unread) == 0 && unread == 0;
}

int ApplicationProcess::kill() {
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so the wait returns once the process is gone.
  return waitForExit();
}

int ApplicationProcess::waitForExit() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = 0;
  // Returns the raw waitpid status, to be decoded with the W macros.
  return status;
}

std::string ApplicationProcess::output() const {
  std::ifstream in(output_, std::ios::binary);
  // Reads the whole log on each call, so polling sees everything written so far.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ApplicationProcess::waitForOutput(const std::string& text) const {
  return waitFor([&] { return output().find(text) != std::string::npos; });
}

}  // namespace quorvane::test
