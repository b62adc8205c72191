// What the capture's writer thread hands the coordinator, run under ThreadSanitizer too: every
// chunk of live audio reaches the page on the main thread, in the order the file has it, and the
// writer's first failure ends the capture at the recording clock's next tick.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "CaptureRig.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/Foundation/Data.hpp"
#include "QuorvaneApp/MenuBar/StatusItemController.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "Support/StrictWAVReader.hpp"

namespace quorvane {
namespace {

class LiveAudioTest : public ::testing::Test, public test::CaptureRig {};

TEST_F(LiveAudioTest, ReachesThePageInOrderAsTheFileHasIt) {
  launchSignedIn();
  delegate().setAudioStreaming(true);
  start();
  ASSERT_TRUE(delegate().capture());
  // More than one chunk, so that their order counts.
  ASSERT_TRUE(h.settleUntil([&] { return events("audio").size() >= 2; }))
      << "live audio never reached the page";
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

// The disk fills partway through a meeting: the person learns it within a tick of the recording
// clock, not at their own Stop, while nothing goes on claiming to record, and what was written
// before stays on disk. Also when the full disk refuses the spool's manifests as well.
TEST(WriterFailure, AFullDiskEndsTheCaptureAtTheNextClockTickAndKeepsWhatWasWritten) {
  using Phase = MacCaptureState::Phase;
  constexpr std::int64_t kWritableFrames = 1600;
  const std::string diskFull = std::strerror(ENOSPC);
  for (const bool manifestsToo : {false, true}) {
    SCOPED_TRACE(manifestsToo ? "the manifests cannot be written either" : "the audio alone");
    test::CaptureRig rig;
    rig.launchSignedIn();
    AppDelegate& delegate = rig.delegate();
    const std::shared_ptr<webkit::WKWebView> page = delegate.windowController()->web();
    ASSERT_TRUE(page);
    page->commitNavigation();  // the page receives the capture state from here on
    const avfaudio::ScopedAVFAudioFaults disk(test::diskFullAfter(kWritableFrames));
    rig.start();
    const std::shared_ptr<CaptureSession> session = delegate.capture();
    ASSERT_TRUE(session);
    if (manifestsToo) rig.files->inject(test::FileOperation::writeNewFile, ENOSPC);
    ASSERT_TRUE(rig.h.settleUntil([&] { return session->writeFailure().has_value(); }))
        << "the writer never failed";
    EXPECT_EQ(delegate.captureState().phase, Phase::recording);

    rig.h.thenChoose("OK");
    rig.h.loop.advance(AppDelegate::kRecordingClockSeconds);
    ASSERT_TRUE(rig.h.settleUntil([&] { return !rig.h.alerts.empty(); }))
        << "no alert came after the recording clock's tick";
    const std::filesystem::path wav = session->url();
    EXPECT_EQ(rig.h.alerts[0].message, "The recording was cut short");
    EXPECT_EQ(rig.h.alerts[0].informative,
              "Writing the audio failed partway through, so this capture is incomplete and was "
              "not uploaded.\n\n" +
                  diskFull + "\n\nWhat was recorded is still at " + wav.string());

    EXPECT_FALSE(delegate.capture());
    EXPECT_FALSE(delegate.conditions().recording);
    EXPECT_NE(delegate.captureState().phase, Phase::recording);
    EXPECT_FALSE(delegate.recordingClockRunning());
    EXPECT_FALSE(delegate.levelPumpRunning());
    EXPECT_FALSE(delegate.status()->conditions().recording);
    EXPECT_EQ(delegate.status()->item()->button()->accessibilityLabel().find("RECORDING"),
              std::string::npos);
    std::string lastState;
    for (const auto& script : page->issuedScripts()) {
      if (script.source.find("'quorvane:state'") != std::string::npos) lastState = script.source;
    }
    EXPECT_NE(lastState.find(R"("recording":false)"), std::string::npos) << lastState;
    ASSERT_FALSE(rig.events("level").empty());
    EXPECT_NE(rig.events("level").back().source.find("{level:0.0}"), std::string::npos);

    const std::optional<test::StrictWAV> read = test::readWAVStrictly(wav);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->headerFrames, kWritableFrames);
    EXPECT_EQ(read->diskFrames, kWritableFrames);
    EXPECT_TRUE(rig.h.service.requests(test::FakeRoute::putObject).empty());
    rig.files->heal();
  }
}

}  // namespace
}  // namespace quorvane
