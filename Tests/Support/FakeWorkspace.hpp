// A workspace that records what the application asked of it: URLs opened (answering `openResult`),
// files revealed and applications started. The accessibility display options are the real
// front door's, so tests change them with setAccessibilityDisplayOptions.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSWorkspace.hpp"

namespace quorvane::test {

class FakeWorkspace final : public appkit::NSWorkspace {
 public:
  struct Launch {
    std::filesystem::path path;
    appkit::NSWorkspaceOpenConfiguration configuration;
  };

  bool openResult = true;
  std::vector<std::string> openedURLs;
  std::vector<std::vector<std::filesystem::path>> revealed;
  std::vector<Launch> launches;
  // Runs as an application is started, while the one that asked is still alive.
  std::function<void()> onOpenApplication;

 private:
  bool doOpen(const URL& url) override;
  void doReveal(const std::vector<std::filesystem::path>& files) override;
  bool doOpenApplication(const std::filesystem::path& path,
                         const appkit::NSWorkspaceOpenConfiguration& configuration) override;
};

}  // namespace quorvane::test
