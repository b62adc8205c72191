#include "QuorvaneApp/Terminal/TerminalWorkspace.hpp"

namespace quorvane {

TerminalWorkspace::TerminalWorkspace(std::shared_ptr<appkit::NSWorkspace> desktop)
    : desktop_(std::move(desktop)) {}

bool TerminalWorkspace::doOpen(const URL& url) { return desktop_->open(url); }

void TerminalWorkspace::doReveal(const std::vector<std::filesystem::path>& files) {
  desktop_->activateFileViewerSelecting(files);
}

bool TerminalWorkspace::doOpenApplication(
    const std::filesystem::path& path, const appkit::NSWorkspaceOpenConfiguration& configuration) {
  if (configuration.createsNewApplicationInstance && path == runningApplicationPath()) {
    relaunch_ = Relaunch{path, configuration.arguments};
    return true;
  }
  bool opened = false;
  desktop_->openApplication(path, configuration, [&opened](bool started) { opened = started; });
  return opened;
}

}  // namespace quorvane
