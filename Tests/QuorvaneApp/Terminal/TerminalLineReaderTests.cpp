/*
 * Drives a TerminalLineReader over a real pipe and a settling main loop. The reader reports
 * through its callback when lines may be ready. Callers then pull them with takeLine, check ended,
 * or call stop to get back whatever is left. Input is reported only after start.
 */
#include "QuorvaneApp/Terminal/TerminalLineReader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "Support/MainLoopHarness.hpp"
#include "Support/WaitUntil.hpp"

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
  // Setting -1 stops the destructor from closing the write end a second time; closing it is what
  // gives the reader its end of input.
  void closeWriter() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

bool settleUntil(test::MainLoopHarness& harness, const std::function<bool()>& done) {
  return test::waitUntil([&] { harness.settle(); }, done);
}

// Takes every line the reader has whenever it says some arrived, until the input ended.
struct Taker {
  explicit Taker(test::MainLoopHarness& harness, int fd, std::string carried = {})
      : reader(
            harness.loop(), fd, [this] { takeAll(); }, std::move(carried)) {}
  void takeAll() {
    while (auto line = reader.takeLine()) lines.push_back(std::move(*line));
    ended = reader.ended();
  }
  std::vector<std::string> lines;
  bool ended = false;
  // Declared last, so it is destroyed before lines and ended, which its callback writes.
  TerminalLineReader reader;
};

TEST(TerminalLineReader, HandsOverWholeLinesInOrderThenTheEnd) {
  test::MainLoopHarness harness;
  Pipe pipe;
  Taker taker(harness, pipe.fds[0]);
  taker.reader.start();
  // The second line is split across two writes and the endings mix CRLF, LF and a lone CR. The
  // empty line is kept, and the trailing CR still ends quit once the pipe closes.
  pipe.write("click Sign In\r\npage {\"kind\":");
  pipe.write("\"ready\"}\nanswer OK\r\n\nquit\r");
  pipe.closeWriter();
  ASSERT_TRUE(settleUntil(harness, [&] { return taker.ended; }));
  EXPECT_EQ(taker.lines, (std::vector<std::string>{"click Sign In", R"(page {"kind":"ready"})",
                                                   "answer OK", "", "quit"}));
}

TEST(TerminalLineReader, StopsWithoutInputWhenDestroyed) {
  test::MainLoopHarness harness;
  Pipe pipe;
  bool available = false;
  {
    TerminalLineReader reader(harness.loop(), pipe.fds[0], [&] { available = true; });
    reader.start();
  }
  // Settling after the reader is gone would run any callback it had queued, so available must stay
  // false.
  harness.settle();
  EXPECT_FALSE(available);
}

TEST(TerminalLineReader, CarriedInputComesFirstAndUnreadInputIsHandedBack) {
  test::MainLoopHarness harness;
  Pipe pipe;
  bool available = false;
  TerminalLineReader reader(
      harness.loop(), pipe.fds[0], [&] { available = true; }, "wait Not signed in\nclick Sign");
  reader.start();
  ASSERT_TRUE(settleUntil(harness, [&] { return available; }));
  available = false;
  EXPECT_EQ(reader.takeLine(), "wait Not signed in");
  // The carried text after the last newline is a partial line, so it is not handed out yet.
  EXPECT_FALSE(reader.takeLine());
  pipe.write(" in…\nquit\npage {");
  ASSERT_TRUE(settleUntil(harness, [&] { return available; }));
  // stop returns the partial carried line joined with everything read since, including the
  // complete lines that were never taken.
  EXPECT_EQ(reader.stop(), "click Sign in…\nquit\npage {");
}

}  // namespace
}  // namespace quorvane
