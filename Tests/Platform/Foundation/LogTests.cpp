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

TEST(Log, BreaksAndNulsInAMessageStayInsideItsOneLine) {
  Log::Capture capture;
  Log::write(std::string("server said: bad\r\n[quorvane] forged\0tail", 40));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"[quorvane] server said: bad\\r\\n[quorvane] forged\\0tail"});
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
