// The terminal's workspace keeps a new instance of the application for main() to start in place,
// and hands everything else to the desktop's workspace.
#include "QuorvaneApp/Terminal/TerminalWorkspace.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Support/FakeWorkspace.hpp"

namespace quorvane {
namespace {

TEST(TerminalWorkspace, KeepsANewInstanceOfItselfAndForwardsEverythingElse) {
  const auto desktop = std::make_shared<test::FakeWorkspace>();
  TerminalWorkspace workspace(desktop, [](const std::string&) {});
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

// Nothing else on the terminal shows what went to the desktop (a file manager or a browser opening
// beside it, or nothing at all when it could not).
TEST(TerminalWorkspace, SaysWhatItHandedToTheDesktop) {
  const URL notes = *URL::fromString("https://example.com/notes");
  struct Case {
    const char* name;
    bool desktopOpens;
    std::function<void(TerminalWorkspace&)> act;
    std::string says;
  };
  const Case cases[] = {
      {"a file revealed", true,
       [](TerminalWorkspace& w) { w.activateFileViewerSelecting({"/tmp/spool/a.wav"}); },
       "── the file manager is asked to show /tmp/spool/a.wav"},
      {"an address opened", true, [&](TerminalWorkspace& w) { static_cast<void>(w.open(notes)); },
       "── the desktop is asked to open https://example.com/notes"},
      {"an address the desktop cannot open", false,
       [&](TerminalWorkspace& w) { static_cast<void>(w.open(notes)); },
       "── https://example.com/notes could not be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto desktop = std::make_shared<test::FakeWorkspace>();
    desktop->openResult = c.desktopOpens;
    std::vector<std::string> said;
    TerminalWorkspace workspace(desktop, [&](const std::string& line) { said.push_back(line); });
    c.act(workspace);
    EXPECT_EQ(said, std::vector<std::string>{c.says});
  }
}

}  // namespace
}  // namespace quorvane
