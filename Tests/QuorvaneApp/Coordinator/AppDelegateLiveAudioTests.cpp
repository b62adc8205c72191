// Live audio from the capture's writer thread to the page, run under ThreadSanitizer too: every
// chunk the writer hands over reaches the page on the main thread, in the order the file has it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "CaptureRig.hpp"
#include "Platform/Foundation/Data.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"

namespace quorvane {
namespace {

class LiveAudioTest : public ::testing::Test, public test::CaptureRig {};

TEST_F(LiveAudioTest, ReachesThePageInOrderAsTheFileHasIt) {
  launchSignedIn();
  delegate().setAudioStreaming(true);
  start();
  ASSERT_TRUE(delegate().capture());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const CaptureSession::Report report = delegate().capture()->stop();
  ASSERT_GT(report.framesWritten, 0);
  h.loop.settle();

  std::string streamed;
  for (const auto& script : events("audio")) {
    EXPECT_EQ(script.arguments.at("r"), webkit::JSValue(16000));
    const std::optional<Data> chunk = Data::fromBase64(*script.arguments.at("p").asString());
    ASSERT_TRUE(chunk);
    streamed.append(chunk->bytes().begin(), chunk->bytes().end());
  }
  std::ifstream file(report.url->string(), std::ios::binary);
  const std::string wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t data = wav.find("data");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(streamed, wav.substr(data + 8));
}

}  // namespace
}  // namespace quorvane
