#include "Platform/AuthenticationServices/XdgBrowserOpener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/UniqueFd.hpp"

extern char** environ;

namespace quorvane::authservices {
namespace {

// The descriptor, in the shell, on which xdg-open's exit status comes back.
constexpr int kStatusDescriptor = 3;

// Runs the shell to its end; its exit status, or none when it could not be run.
std::optional<int> runShell(const std::string& address, int statusWrite) {
  // The shell answers at once whether xdg-open exists (127 when not), then leaves it running in the
  // background with a job that writes its exit status once it ends; the address travels as an
  // argument, never through the shell's parser, and xdg-open (with what it starts) does not keep
  // the status pipe open.
  static const char kScript[] =
      "command -v xdg-open >/dev/null 2>&1 || exit 127\n"
      "{ xdg-open \"$1\" >/dev/null 2>&1 </dev/null 3>&-; echo \"$?\" >&3; } &\n";
  std::string shell = "/bin/sh", flag = "-c", script = kScript, name = "quorvane-open",
              argument = address;
  char* argv[] = {shell.data(), flag.data(), script.data(), name.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, statusWrite, kStatusDescriptor);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    Log::write(std::string("could not start xdg-open: ") + std::strerror(spawned));
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// xdg-open's exit status as the background job writes it: none when it is still running once
// `wait` passed; -1 when the job ended without writing one.
std::optional<int> awaitStatus(int statusRead, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string text;
  char buffer[16];
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{statusRead, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return std::nullopt;
    const ssize_t got = ready < 0 ? -1 : ::read(statusRead, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return std::atoi(text.c_str());
}

}  // namespace

XdgBrowserOpener::XdgBrowserOpener(std::chrono::milliseconds statusWait)
    : statusWait_(statusWait) {}

bool XdgBrowserOpener::open(const URL& url) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    Log::write(std::string("could not start xdg-open: ") + std::strerror(errno));
    return false;
  }
  const UniqueFd statusRead(fds[0]);
  UniqueFd statusWrite(fds[1]);
  const std::optional<int> shell = runShell(url.absoluteString(), statusWrite.get());
  // Only the background job keeps the pipe open now: its end is the job's.
  statusWrite.close();
  if (!shell) return false;
  if (*shell != 0) {
    Log::write("could not open the sign-in page: xdg-open is not available");
    return false;
  }
  const std::optional<int> status = awaitStatus(statusRead.get(), statusWait_);
  if (!status || *status == 0) return true;
  Log::write(*status < 0 ? std::string("could not open the sign-in page: xdg-open ended without "
                                       "an exit status")
                         : "could not open the sign-in page: xdg-open failed with exit status " +
                               std::to_string(*status));
  return false;
}

}  // namespace quorvane::authservices
