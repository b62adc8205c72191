// A restart in place, through the built application (a copy beside an Info.plist that names a
// loopback service of this test) run as a separate process with a pipe as its terminal's input:
// the input after Restart Quorvane reaches the instance that goes on, however long it is, and the
// new instance's environment holds none of it. Then what a new instance takes as the input of the
// one before, however that came.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "DevServer/DevelopmentData.hpp"
#include "FakeService/FakeQuorvaneService.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "QuorvaneApp/ApplicationProcess.hpp"
#include "QuorvaneApp/Service/MacAPIContracts.hpp"
#include "QuorvaneApp/Terminal/TerminalRestart.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Restart {
  const char* name;
  // Whether the new instance's executable is gone when the restart comes (it cannot start).
  bool executableRemoved;
  std::string says;  // under the restart
};

void PrintTo(const Restart& restart, std::ostream* out) { *out << restart.name; }

class RestartInPlace : public ::testing::TestWithParam<Restart> {};

// The input after Restart Quorvane (150 KB here, a callback with the session's tokens among it)
// runs in the instance that goes on: the new one, whose environment holds neither the tokens nor
// any other line, or, when the new one cannot start, this one, which says so. The restart waits
// until the application read the whole input: the service holds its answer to the sign-in's first
// refresh until then, and the restart waits for the meeting that answer shows.
TEST_P(RestartInPlace, TheRestOfTheInputRunsInTheInstanceThatGoesOn) {
  const Restart& restart = GetParam();
  test::FakeQuorvaneService service;
  test::DevelopmentData::install(service, Date::now());
  const auto held = std::make_shared<test::FakeGate>();
  service.script(test::FakeRoute::preferences, [held](const test::RecordedRequest& request) {
    held->wait(test::kEventPatience);
    return test::echoingEnvelope(JSONEncoder().encode(MacPreferencesSnapshot{}))(request);
  });
  const std::optional<std::filesystem::path> executable = test::bundleFor(service);
  if (!executable) GTEST_SKIP() << "the application is not built";
  test::ApplicationProcess app(*executable, test::makeTemporaryDirectory("home"));
  ASSERT_TRUE(app.waitForOutput("commands:")) << app.output();
  if (restart.executableRemoved) std::filesystem::remove(*executable);

  std::string input =
      "click Sign in…\n"
      "wait Next meeting Weekly product sync\n"
      "click Restart Quorvane\n";
  input +=
      "callback quorvane://auth/callback?state=secret-state#access_token=secret-access"
      "&refresh_token=secret-refresh\n";
  const std::string filler(100, 'x');
  for (int line = 0; input.size() < 150 * 1024; ++line) {
    input += "click Carried line " + std::to_string(line) + " " + filler + "\n";
  }
  input += "click The end of the carried input\n";
  app.type(input);
  ASSERT_TRUE(test::waitFor([&] { return app.readAll(); }));
  held->open();
  ASSERT_TRUE(app.waitForOutput("no menu item \"The end of the carried input\"")) << app.output();

  const std::string output = app.output();
  const std::size_t restarted = output.find("── restarting");
  ASSERT_NE(restarted, std::string::npos) << output;
  EXPECT_NE(output.find(restart.says, restarted), std::string::npos) << output;
  EXPECT_NE(output.find("no sign-in waits for that callback", restarted), std::string::npos)
      << output;
  EXPECT_NE(output.find("no menu item \"Carried line 0 " + filler + "\"", restarted),
            std::string::npos);
  EXPECT_EQ(output.find("secret"), std::string::npos);
  // What the new instance was started with: its environment as exec handed it over.
  const std::string environment = contentsOf("/proc/" + std::to_string(app.pid()) + "/environ");
  ASSERT_FALSE(environment.empty());
  EXPECT_EQ(environment.find("secret"), std::string::npos);
  EXPECT_EQ(environment.find("Carried line"), std::string::npos);

  app.type("quit\n");
  const int status = app.waitForExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << app.output();
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, RestartInPlace,
    ::testing::Values(
        Restart{"NewInstance", false, "── status item 1"},
        Restart{"CannotStart", true,
                "── could not restart: No such file or directory; Quorvane starts again in this "
                "process with the rest of the input"}),
    [](const ::testing::TestParamInfo<Restart>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// A sealed memory file holding `text`, sealed as the kernel or a restart leaves it, its number in
// the variable the new instance reads.
void handOverAs(const std::string& text, int seals) {
  const int file = ::memfd_create("carried", MFD_ALLOW_SEALING);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(::fcntl(file, F_ADD_SEALS, seals), 0);
  ASSERT_EQ(::lseek(file, 0, SEEK_SET), 0);
  ::setenv(TerminalRestart::kInputDescriptorVariable, std::to_string(file).c_str(), 1);
}

// What the new instance takes as the input of the one before, and what it leaves in its
// environment: nothing, whichever way the input came.
TEST(TerminalRestartCarriedInput, IsTakenWhicheverWayItCameAndLeavesNothingInTheEnvironment) {
  constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
  };
  const std::string callback = "callback quorvane://auth/callback#access_token=secret\n";
  const Case cases[] = {
      {"a restart's memory file", [&] { handOverAs(callback, kSeals); }, callback},
      // A newer kernel may seal a memory file further (against execution) on its own.
      {"a memory file with a further seal",
       [&] { handOverAs(callback, kSeals | F_SEAL_FUTURE_WRITE); }, callback},
      {"a memory file left writable", [&] { handOverAs(callback, F_SEAL_SHRINK); }, ""},
      {"a pipe",
       [&] {
         int ends[2];
         ASSERT_EQ(::pipe(ends), 0);
         ::setenv(TerminalRestart::kInputDescriptorVariable, std::to_string(ends[0]).c_str(), 1);
       },
       ""},
      // An earlier build carried the input in the environment itself.
      {"an earlier build's variable",
       [&] { ::setenv("QUORVANE_TERMINAL_INPUT", callback.c_str(), 1); }, callback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(TerminalRestart::takeCarriedInput(), c.expected);
    EXPECT_EQ(std::getenv(TerminalRestart::kInputDescriptorVariable), nullptr);
    EXPECT_EQ(std::getenv("QUORVANE_TERMINAL_INPUT"), nullptr);
  }
}

}  // namespace
}  // namespace quorvane
