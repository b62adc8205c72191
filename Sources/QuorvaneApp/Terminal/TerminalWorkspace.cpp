#include "QuorvaneApp/Terminal/TerminalWorkspace.hpp"

#include <string>

namespace quorvane {

TerminalWorkspace::TerminalWorkspace(std::shared_ptr<appkit::NSWorkspace> desktop, Say say)
    : desktop_(std::move(desktop)), say_(std::move(say)) {}

bool TerminalWorkspace::doOpen(const URL& url) {
  const bool opened = desktop_->open(url);
  say_(opened ? "── the desktop is asked to open " + url.absoluteString()
              : "── " + url.absoluteString() + " could not be opened");
  return opened;
}

void TerminalWorkspace::doReveal(const std::vector<std::filesystem::path>& files) {
  desktop_->activateFileViewerSelecting(files);
  std::string shown;
  for (const auto& file : files) shown += (shown.empty() ? "" : ", ") + file.string();
  say_("── the file manager is asked to show " + shown);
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
