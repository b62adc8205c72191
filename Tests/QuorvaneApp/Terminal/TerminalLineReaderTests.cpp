#include "QuorvaneApp/Terminal/TerminalLineReader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Support/MainLoopHarness.hpp"

namespace quorvane {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    closeWriter();
    ::close(fds[0]);
  }
  void write(std::string_view text) const {
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriter() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

bool settleUntil(test::MainLoopHarness& harness, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (harness.settle(); !done(); harness.settle()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TerminalLineReader, HandsOverWholeLinesInOrderThenTheEnd) {
  test::MainLoopHarness harness;
  Pipe pipe;
  std::vector<std::string> lines;
  bool ended = false;
  TerminalLineReader reader(
      harness.loop(), pipe.fds[0], [&](std::string line) { lines.push_back(std::move(line)); },
      [&] { ended = true; });
  reader.start();
  pipe.write("click Sign In\npage {\"kind\":");
  pipe.write("\"ready\"}\nquit");
  pipe.closeWriter();
  ASSERT_TRUE(settleUntil(harness, [&] { return ended; }));
  EXPECT_EQ(lines, (std::vector<std::string>{"click Sign In", R"(page {"kind":"ready"})", "quit"}));
}

TEST(TerminalLineReader, StopsWithoutInputWhenDestroyed) {
  test::MainLoopHarness harness;
  Pipe pipe;
  bool ended = false;
  {
    TerminalLineReader reader(
        harness.loop(), pipe.fds[0], [](std::string) {}, [&] { ended = true; });
    reader.start();
  }
  harness.settle();
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace quorvane
