// The application itself, as a separate process driven through its terminal, whose run ends while
// a recording is unfinished: killed without warning while it records or between storing the audio
// and starting its transcription, or quit with "Stop and Quit". The next launch offers what was
// recorded, and Retry brings it to the service. The process is the built application (a copy beside
// an Info.plist that names a loopback service of this test), never a fork of the sanitized test
// binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>

#include "DevServer/DevelopmentData.hpp"
#include "FakeService/FakeQuorvaneService.hpp"
#include "QuorvaneApp/ApplicationProcess.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "Support/FileDigest.hpp"
#include "Support/StrictWAVReader.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;

// Frames in the data chunk of a 16-bit PCM WAV file, as a reader finds them.
std::int64_t wavFrames(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return -1;
  }
  const auto le32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  int channels = 0;
  int bits = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le32(at + 4);
    if (id == "fmt ") {
      channels = static_cast<unsigned char>(bytes[at + 10]);
      bits = static_cast<unsigned char>(bytes[at + 22]);
    } else if (id == "data" && channels > 0 && bits > 0) {
      const std::size_t present = std::min<std::size_t>(size, bytes.size() - at - 8);
      return static_cast<std::int64_t>(present / (channels * bits / 8));
    }
    at += 8 + size + (size % 2);
  }
  return -1;
}

std::optional<CaptureSpoolManifest> storedManifest(const CaptureSpoolManifestStore& store,
                                                   const UUID& id) {
  for (CaptureSpoolManifest& manifest : store.loadAllManifests()) {
    if (manifest.manifestId == id) return manifest;
  }
  return std::nullopt;
}

// Signs in through the terminal and has the page start a recording; waits until a second of audio
// is on disk. Returns the recording's manifest.
std::optional<CaptureSpoolManifest> recordASecond(test::ApplicationProcess& app,
                                                  const CaptureSpoolManifestStore& store) {
  EXPECT_TRUE(test::waitFor([&] { return app.output().find("commands:") != std::string::npos; }))
      << app.output();
  app.command("click Sign in\u2026");
  // Signed in: the status item reads idle, with or without a next meeting after it.
  EXPECT_TRUE(test::waitFor([&] {
    return app.output().find("label=\"Idle.") != std::string::npos;
  })) << app.output();
  // The page can ask to record once the main window shows the web application: a request before
  // that is dropped.
  EXPECT_TRUE(test::waitFor([&] {
    return app.output().find("── main window loads ") != std::string::npos;
  })) << "the main window never loaded the web application\n"
      << app.output();
  std::optional<CaptureSpoolManifest> recording;
  const auto isRecording = [&] {
    for (const CaptureSpoolManifest& manifest : store.loadAllManifests()) {
      if (manifest.state == State::recording && manifest.audioFilePath) recording = manifest;
    }
    return recording.has_value();
  };
  app.command(R"(page {"kind":"startCapture"})");
  EXPECT_TRUE(test::waitFor(isRecording)) << "no recording began\n" << app.output();
  if (!recording) return std::nullopt;
  // Recorded audio reaches the file: the writer makes it durable about once a second.
  EXPECT_TRUE(test::waitFor([&] { return wavFrames(*recording->audioFilePath) > 16000; }))
      << app.output();
  return recording;
}

// How the run that recorded ends; false when the test cannot go on. `held` holds the service's
// answer to the transcription start for endings that need it held.
using EndRun = bool (*)(test::ApplicationProcess& app, const CaptureSpoolManifestStore& store,
                        const UUID& id, test::FakeGate& held);

bool killWhileRecording(test::ApplicationProcess& app, const CaptureSpoolManifestStore& store,
                        const UUID& id, test::FakeGate&) {
  const int status = app.kill();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Left as the killed run had it: recording, beside its audio, which the scan lists.
  const std::optional<CaptureSpoolManifest> left = storedManifest(store, id);
  EXPECT_TRUE(left && left->state == State::recording);
  const std::vector<CaptureSpoolManifest> scanned = store.recoveryReport().manifests();
  EXPECT_EQ(scanned.size(), 1U);
  EXPECT_TRUE(store.recoveryReport().recoverableOrphanAudio().empty());
  return true;
}

bool stopAndQuit(test::ApplicationProcess& app, const CaptureSpoolManifestStore& store,
                 const UUID& id, test::FakeGate&) {
  app.command("quit");
  if (!test::waitFor([&] { return app.output().find("Stop and Quit") != std::string::npos; })) {
    ADD_FAILURE() << app.output();
    return false;
  }
  app.command("answer Stop and Quit");
  if (!test::waitFor([&] { return app.output().find("Recording saved") != std::string::npos; })) {
    ADD_FAILURE() << app.output();
    return false;
  }
  app.command("answer OK");
  EXPECT_TRUE(WIFEXITED(app.waitForExit())) << app.output();
  EXPECT_EQ(storedManifest(store, id)->state, State::recording);
  return true;
}

// The transcription start is held: the run is killed between storing the audio and starting its
// transcription.
bool killBeforeTranscription(test::ApplicationProcess& app, const CaptureSpoolManifestStore& store,
                             const UUID& id, test::FakeGate& held) {
  app.command("click Stop recording");
  if (!test::waitFor([&] { return storedManifest(store, id)->state == State::uploaded; })) {
    ADD_FAILURE() << app.output();
    return false;
  }
  app.kill();
  held.open();
  return true;
}

struct Ending {
  const char* name;
  EndRun end;
  bool audioStoredBefore;  // the first run stored the audio and had only transcription left
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// One test per ending, so that shards run them side by side: each runs the application twice.
class CaptureCrash : public ::testing::TestWithParam<Ending> {};

// However the run that recorded ended, the next launch offers the recording on its card, readable
// by a strict reader; Retry brings it to the service, and its meeting page opens.
TEST_P(CaptureCrash, ARecordingIsOfferedAgainHoweverTheRunThatMadeItEnded) {
  const Ending& ending = GetParam();
  const auto gate = std::make_shared<test::FakeGate>();
  test::FakeQuorvaneService service;
  test::DevelopmentData::install(service, Date::now());
  const std::optional<std::filesystem::path> executable = test::bundleFor(service);
  if (!executable) GTEST_SKIP() << "the application is not built";
  if (ending.audioStoredBefore) {
    test::FakeReply held = test::FakeReply::json(200, "{}");
    held.gate = gate;
    service.script(test::FakeRoute::transcribe, held);
  }
  const std::filesystem::path home = test::makeTemporaryDirectory("home");
  const CaptureSpoolManifestStore store(home / ".local/share/Quorvane/Captures");

  std::optional<CaptureSpoolManifest> recording;
  {
    test::ApplicationProcess first(*executable, home);
    recording = recordASecond(first, store);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(ending.end(first, store, recording->manifestId, *gate));
  }
  EXPECT_EQ(service.requestCount(test::FakeRoute::putObject), ending.audioStoredBefore ? 1U : 0U);
  // The killed run may or may not have sent the request it was held on.
  const std::size_t transcriptionsBefore = service.requestCount(test::FakeRoute::transcribe);

  test::ApplicationProcess next(*executable, home);
  ASSERT_TRUE(test::waitFor([&] { return next.output().find("commands:") != std::string::npos; }))
      << next.output();
  // Settled at launch: failed with its audio, the recording a strict reader takes whole.
  const CaptureSpoolManifest offered = *storedManifest(store, recording->manifestId);
  EXPECT_EQ(offered.state, State::failed);
  ASSERT_TRUE(offered.lastError);
  EXPECT_NE(offered.lastError->message.find("Quorvane quit"), std::string::npos);
  EXPECT_GT(offered.durationSeconds.value_or(0), 1.0);
  const std::optional<test::StrictWAV> read = test::readWAVStrictly(*offered.audioFilePath);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->headerFrames, read->diskFrames);
  EXPECT_GT(read->headerFrames, 16000);

  // The terminal shows the card with its Retry.
  next.command("wait Upload failed");
  ASSERT_TRUE(test::waitFor([&] {
    return next.output().find("NSButton \"Retry\"") != std::string::npos;
  })) << next.output();
  next.command("press Retry");
  ASSERT_TRUE(test::waitFor([&] {
    return storedManifest(store, recording->manifestId)->state == State::complete;
  })) << next.output();
  const std::string storagePath =
      offered.storagePath->ends_with(".wav") ? *offered.storagePath : *offered.storagePath + ".wav";
  const auto objects = service.storedObjects();
  ASSERT_EQ(objects.count(storagePath), 1U);
  EXPECT_EQ(objects.at(storagePath).sha256, test::sha256Hex(*offered.audioFilePath));
  EXPECT_EQ(service.requestCount(test::FakeRoute::putObject), 1U);  // never twice
  EXPECT_EQ(service.requestCount(test::FakeRoute::transcribe), transcriptionsBefore + 1);
  const std::string meetingPage = "/meetings/" + offered.meetingId->lowercaseString();
  EXPECT_TRUE(test::waitFor([&] { return next.output().find(meetingPage) != std::string::npos; }))
      << next.output();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CaptureCrash,
    ::testing::Values(Ending{"KilledWhileRecording", killWhileRecording, false},
                      Ending{"StopAndQuit", stopAndQuit, false},
                      Ending{"KilledBetweenTheStorageUploadAndTheTranscriptionRequest",
                             killBeforeTranscription, true}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
