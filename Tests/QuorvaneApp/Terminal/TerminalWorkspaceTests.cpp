// The terminal's workspace keeps a new instance of the application for main() to start in place,
// and hands everything else to the desktop's workspace.
#include "QuorvaneApp/Terminal/TerminalWorkspace.hpp"

#include <gtest/gtest.h>

#include "Support/FakeWorkspace.hpp"

namespace quorvane {
namespace {

TEST(TerminalWorkspace, KeepsANewInstanceOfItselfAndForwardsEverythingElse) {
  const auto desktop = std::make_shared<test::FakeWorkspace>();
  TerminalWorkspace workspace(desktop);
  const std::filesystem::path self = appkit::NSWorkspace::runningApplicationPath();
  const appkit::NSWorkspaceOpenConfiguration newInstance{.createsNewApplicationInstance = true,
                                                         .arguments = {"--again"}};

  std::optional<bool> opened;
  workspace.openApplication(self, newInstance, [&](bool started) { opened = started; });
  EXPECT_EQ(opened, true);
  ASSERT_TRUE(workspace.relaunch());
  EXPECT_EQ(workspace.relaunch()->path, self);
  EXPECT_EQ(workspace.relaunch()->arguments, std::vector<std::string>{"--again"});
  EXPECT_TRUE(desktop->launches.empty());

  // Another application, and the running one brought forward rather than started anew, are the
  // desktop's to open.
  workspace.openApplication("/usr/bin/true", newInstance, nullptr);
  workspace.openApplication(self, {}, nullptr);
  EXPECT_EQ(desktop->launches.size(), 2U);
  EXPECT_TRUE(workspace.open(*URL::fromString("https://example.com/notes")));
  EXPECT_EQ(desktop->openedURLs, std::vector<std::string>{"https://example.com/notes"});
}

}  // namespace
}  // namespace quorvane
