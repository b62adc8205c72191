// The workspace of the application run with the terminal as its face: addresses and files go to
// the desktop's workspace, but a new instance of the application itself (Restart, a server switch)
// is not started beside this process, where it would have no terminal and quit at once: the request
// is kept, and main() replaces this process with the new instance once the run ended, in the same
// terminal, with the input this one did not use. What it hands the desktop is told in one line
// each, as nothing else on the terminal would show it.
//
// Main thread only, as every workspace.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSWorkspace.hpp"

namespace quorvane {

class TerminalWorkspace final : public appkit::NSWorkspace {
 public:
  // What to start in place of this process.
  struct Relaunch {
    std::filesystem::path path;
    std::vector<std::string> arguments;
  };

  // Receives a line a person reads.
  using Say = std::function<void(const std::string& line)>;

  TerminalWorkspace(std::shared_ptr<appkit::NSWorkspace> desktop, Say say);

  // The new instance asked for, if one was.
  const std::optional<Relaunch>& relaunch() const { return relaunch_; }

 private:
  bool doOpen(const URL& url) override;
  void doReveal(const std::vector<std::filesystem::path>& files) override;
  bool doOpenApplication(const std::filesystem::path& path,
                         const appkit::NSWorkspaceOpenConfiguration& configuration) override;

  const std::shared_ptr<appkit::NSWorkspace> desktop_;
  const Say say_;
  std::optional<Relaunch> relaunch_;
};

}  // namespace quorvane
