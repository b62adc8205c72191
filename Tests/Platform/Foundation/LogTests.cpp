/*
 * Tests Log: each write becomes one captured line prefixed with "[quorvane] ", and a Log::Capture
 * collects lines from any thread that are written after it is made.
 */
#include "Platform/Foundation/Log.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane {
namespace {

TEST(Log, EveryLineCarriesThePrefix) {
  Log::Capture capture;
  Log::write("could not upload recording: offline");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "[quorvane] could not upload recording: offline");
  EXPECT_TRUE(capture.contains("offline"));
  EXPECT_FALSE(capture.contains("online"));
}

TEST(Log, BreaksNulsAndOtherControlsInAMessageStayInsideItsOneLineEscaped) {
  Log::Capture capture;
  // The explicit length 46 keeps the embedded NUL and the bytes after it; a plain C string would
  // stop at the NUL.
  Log::write(std::string("server said: bad\r\n[quorvane] forged\0tail\x1b[7m\xc2\x9b", 46));
  // Controls are escaped in place, so the forged prefix stays inside the first line and cannot
  // start a second one.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{
                R"([quorvane] server said: bad\r\n[quorvane] forged\u{0}tail\u{1B}[7m\u{9B})"});
}

TEST(Log, CapturesLinesFromOtherThreadsOnlyWhileAlive) {
  Log::write("before");
  Log::Capture capture;
  std::thread writer([] { Log::write("from a worker"); });
  writer.join();
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"[quorvane] from a worker"});
}

}  // namespace
}  // namespace quorvane
