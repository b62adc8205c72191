/*
 * Each seam appends its arguments to a public field for the test to read; doOpen answers
 * openResult, and doOpenApplication runs onOpenApplication, when set, then answers true.
 */
#include "Support/FakeWorkspace.hpp"

namespace quorvane::test {

bool FakeWorkspace::doOpen(const URL& url) {
  openedURLs.push_back(url.absoluteString());
  return openResult;
}

void FakeWorkspace::doReveal(const std::vector<std::filesystem::path>& files) {
  revealed.push_back(files);
}

bool FakeWorkspace::doOpenApplication(const std::filesystem::path& path,
                                      const appkit::NSWorkspaceOpenConfiguration& configuration) {
  launches.push_back({path, configuration});
  if (onOpenApplication) onOpenApplication();
  return true;
}

}  // namespace quorvane::test
