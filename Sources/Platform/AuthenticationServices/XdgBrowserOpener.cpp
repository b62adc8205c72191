#include "Platform/AuthenticationServices/XdgBrowserOpener.hpp"

#include "Platform/Foundation/Log.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace quorvane::authservices {

bool XdgBrowserOpener::open(const URL& url) {
  // xdg-open may stay until the browser exits, so a short-lived shell starts it in the background
  // and reports only whether it exists; the address travels as an argument, never through the
  // shell's parser.
  static const char kScript[] =
      "command -v xdg-open >/dev/null 2>&1 || exit 127\n"
      "xdg-open \"$1\" >/dev/null 2>&1 </dev/null &\n";
  std::string shell = "/bin/sh", flag = "-c", script = kScript, name = "quorvane-open",
              address = url.absoluteString();
  char* argv[] = {shell.data(), flag.data(), script.data(), name.data(), address.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ);
  if (spawned != 0) {
    Log::write(std::string("could not start xdg-open: ") + std::strerror(spawned));
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  Log::write("could not open the sign-in page: xdg-open is not available");
  return false;
}

}  // namespace quorvane::authservices
