#include "Platform/AppKit/XdgWorkspace.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "Platform/Foundation/Log.hpp"

extern char** environ;

namespace quorvane::appkit {
namespace {

// Runs `argv` and waits for it; answers whether it exited with 0. Arguments are passed as they are,
// never through a shell's parser.
bool runAndWait(std::vector<std::string> argv, const posix_spawnattr_t* attributes = nullptr) {
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, pointers[0], nullptr, attributes, pointers.data(), environ);
  if (spawned != 0) {
    Log::write("could not start " + argv[0] + ": " + std::strerror(spawned));
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// xdg-open may stay until the opened application exits, so a short-lived shell starts it in the
// background and reports only whether it exists; the target travels as an argument.
bool xdgOpen(const std::string& target) {
  static const char kScript[] =
      "command -v xdg-open >/dev/null 2>&1 || exit 127\n"
      "xdg-open \"$1\" >/dev/null 2>&1 </dev/null &\n";
  if (runAndWait({"/bin/sh", "-c", kScript, "quorvane-open", target})) return true;
  Log::write("could not open " + target + ": xdg-open is not available");
  return false;
}

}  // namespace

bool XdgWorkspace::doOpen(const URL& url) { return xdgOpen(url.absoluteString()); }

void XdgWorkspace::doReveal(const std::vector<std::filesystem::path>& files) {
  // File managers differ in how they select a file; opening each distinct folder works everywhere.
  std::set<std::filesystem::path> folders;
  for (const auto& file : files) folders.insert(file.parent_path());
  for (const auto& folder : folders) xdgOpen(folder.string());
}

bool XdgWorkspace::doOpenApplication(const std::filesystem::path& path,
                                     const NSWorkspaceOpenConfiguration& configuration) {
  // The new instance runs in its own session behind a shell that exits at once, so it is not this
  // process's child and outlives it.
  std::vector<std::string> argv{"/bin/sh", "-c", "\"$@\" >/dev/null 2>&1 </dev/null &",
                                "quorvane-launch", path.string()};
  argv.insert(argv.end(), configuration.arguments.begin(), configuration.arguments.end());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const bool started = runAndWait(std::move(argv), &attributes);
  posix_spawnattr_destroy(&attributes);
  return started;
}

}  // namespace quorvane::appkit
