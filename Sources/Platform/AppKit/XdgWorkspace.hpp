// The Linux workspace: URLs and folders open with the desktop's `xdg-open` (started in the
// background, never waited for beyond knowing it exists); revealing files opens their folders; an
// application starts as a detached process in its own session, so it outlives this one (Restart).
// Main thread only.
#pragma once

#include "Platform/AppKit/NSWorkspace.hpp"

namespace quorvane::appkit {

class XdgWorkspace final : public NSWorkspace {
 public:
  XdgWorkspace() = default;

 private:
  bool doOpen(const URL& url) override;
  void doReveal(const std::vector<std::filesystem::path>& files) override;
  bool doOpenApplication(const std::filesystem::path& path,
                         const NSWorkspaceOpenConfiguration& configuration) override;
};

}  // namespace quorvane::appkit
