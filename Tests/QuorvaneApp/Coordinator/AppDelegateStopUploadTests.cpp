// The end of the capture road through the coordinator over the loopback service and the simulated
// audio hardware: stop, finish and discard, the upload with its transcription question, the
// recovery at launch with the card's actions, and the quit rules. A scripted blocking runner holds
// every finishing capture until the test lets its writer end, so interleavings are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "CaptureRig.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"
#include "Platform/Foundation/CurlURLSession.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/URLError.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "QuorvaneCapturePersistence/CaptureSpoolKeepers.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeBlockingRunner.hpp"
#include "Support/FakeWorkspace.hpp"
#include "Support/FaultInjectingFileSystem.hpp"
#include "Support/FileDigest.hpp"
#include "Support/StrictWAVReader.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using Hardware = coreaudio::SimulatedAudioHardware;
using State = CaptureSpoolManifestState;
using Phase = MacCaptureState::Phase;
using Report = CaptureSession::Report;
using test::FakeGate;
using test::FakeReply;
using test::FakeRoute;

Report report(std::int64_t frames, float peak, std::optional<std::filesystem::path> url,
              std::optional<std::string> writeFailure = std::nullopt,
              std::optional<coreaudio::OSStatus> tapStatus = std::nullopt) {
  Report made;
  made.framesWritten = frames;
  made.peakAmplitude = peak;
  made.duration = 2;
  made.url = std::move(url);
  made.writeFailure = std::move(writeFailure);
  made.teardown.aggregateStatus = 0;
  made.teardown.tapStatus = tapStatus;
  return made;
}

// One coordinator over its own spool (a rig over another rig's support folder is a later launch),
// a simulated meeting application playing a tone (or silence) beside a microphone, a recording
// workspace and page, the upload card, and a blocking runner the test steps (or real workers, for
// the end-to-end road).
class EndRig {
 public:
  explicit EndRig(bool realWorkers = false, bool audible = true,
                  std::filesystem::path supportFolder = test::makeTemporaryDirectory("support"))
      : realWorkers_(realWorkers), support(std::move(supportFolder)) {
    hw.setClock(Hardware::Clock::stepped);
    meetingApp = test::installMeetingScene(hw, audible);
    appkit::NSWorkspace::setShared(workspace);
  }

  // The page asks for a browser-tab recording and is told to record it; it has not reported yet.
  void handOffToThePage() {
    WebBridge::CaptureStartContext browserTab;
    browserTab.capturePath = "web-tab";
    delegate().requestStartCapture(browserTab, true);
    ASSERT_TRUE(h.settleUntil([&] { return !delegate().captureStartInFlight(); }));
  }

  ~EndRig() {
    if (delegate().capture()) delegate().capture()->stop();
    h.loop.settle();
    while (runner->pendingRuns() > 0) {
      runner->runNext();
      h.loop.settle();
    }
    delegate().stopLevelPump();
    appkit::NSWorkspace::setShared(nullptr);
  }

  AppDelegate& delegate() { return *h.delegate; }
  std::filesystem::path spool() const { return support / "Quorvane" / "Captures"; }
  CaptureSpoolManifestStore store() const { return CaptureSpoolManifestStore(spool()); }
  std::optional<CaptureSpoolManifest> stored(const UUID& id) const {
    for (CaptureSpoolManifest& m : store().loadAllManifests()) {
      if (m.manifestId == id) return m;
    }
    return std::nullopt;
  }

  // Launches, then points the page events at the page stand-in and the card at the test's own.
  void launch() {
    h.launch();
    delegate().pageEvents().web = web;
    delegate().pageEvents().acceptsPage = nullptr;
    delegate().attachUploadCard(card, panel);
  }

  void launchSignedIn() {
    h.storeSession();
    launch();
  }

  // The paths the main window was asked to open.
  std::vector<std::string> openedPaths() const {
    std::vector<std::string> paths;
    const auto& window = h.delegate->windowController();
    if (!window || !window->web()) return paths;
    for (const webkit::WKLoad& load : window->web()->loads()) {
      if (load.kind == webkit::WKLoad::Kind::request && load.request) {
        paths.push_back(load.request->url.path());
      }
    }
    return paths;
  }
  bool opened(const std::string& path) const {
    const std::vector<std::string> paths = openedPaths();
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  }
  bool openedAMeeting() const {
    for (const std::string& path : openedPaths()) {
      if (path.starts_with("/meetings/") && path != "/meetings/new") return true;
    }
    return false;
  }

  // Starts a native recording and runs `cycles` IO cycles of its device; returns its manifest id.
  UUID record(int cycles = 40) {
    delegate().requestStartCapture({}, true);
    EXPECT_TRUE(h.settleUntil([&] { return !delegate().captureStartInFlight(); }));
    h.loop.settle();
    EXPECT_TRUE(delegate().capture());
    if (!delegate().capture()) return UUID{};
    EXPECT_EQ(hw.runCycles(recordingDevice(), cycles), cycles);
    return delegate().activeManifest()->manifestId;
  }

  // The device the latest capture records from: the last aggregate device made.
  coreaudio::AudioObjectID recordingDevice() const {
    coreaudio::AudioObjectID aggregate = 0;
    for (const Hardware::CallRecord& call : hw.calls()) {
      if (call.call == Hardware::Call::createAggregateDevice && call.status == 0) {
        aggregate = call.object;
      }
    }
    return aggregate;
  }

  // Lets the oldest finishing capture's writer end and the main loop handle its report.
  void finishNext() {
    h.loop.settle();
    runner->runNext();
    h.loop.settle();
  }

  bool uploadsDone() {
    return delegate().conditions().uploadsPending == 0 && h.responder.pendingSteps() == 0;
  }
  bool settleUploads() {
    return h.settleUntil([&] { return uploadsDone(); });
  }

  // The next storage upload answers `reply` only once the returned gate opens.
  std::shared_ptr<FakeGate> holdNextUpload(FakeReply reply = FakeReply::json(200, "{}")) {
    auto gate = std::make_shared<FakeGate>();
    reply.gate = gate;
    h.service.script(FakeRoute::putObject, std::move(reply));
    return gate;
  }
  // Runs the loop until the service has seen the first storage upload.
  bool firstUploadArrived() {
    return h.settleUntil([&] { return h.service.requestCount(FakeRoute::putObject) == 1; });
  }

  std::vector<std::string> pageEvents(const std::string& name) const {
    std::vector<std::string> found;
    const std::string event = "quorvane:" + name;
    for (const webkit::WKIssuedScript& script : web->issuedScripts()) {
      bool named = script.source.find("'" + event + "'") != std::string::npos;
      for (const auto& [key, value] : script.arguments)
        named = named || (value.asString() && *value.asString() == event);
      if (named) found.push_back(script.source);
    }
    return found;
  }

  CaptureSpoolManifest manifestIn(State state, std::optional<std::string> audio) const {
    return test::manifestMadeAt(h.loop.clock()->now(), state, std::move(audio));
  }

  // A recording on disk in the spool folder.
  std::filesystem::path audioFile(std::size_t bytes = 4000) const {
    std::filesystem::create_directories(spool());
    const std::filesystem::path file = spool() / (UUID::random().uuidString() + ".wav");
    std::ofstream(file) << std::string(bytes, 'a');
    return file;
  }

  bool realWorkers_;
  std::filesystem::path support;
  Hardware hw;
  Hardware::Installation installation{hw};
  coreaudio::AudioObjectID meetingApp = 0;
  std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
  std::shared_ptr<test::FakeBlockingRunner> runner = std::make_shared<test::FakeBlockingRunner>();
  test::CoordinatorHarness h{[this](AppDelegate::Dependencies& dependencies) {
    dependencies.applicationSupport = support;
    if (!realWorkers_) dependencies.blockingRunner = runner;
  }};
  std::shared_ptr<webkit::WKWebView> web = webkit::WKWebView::create({});
  std::shared_ptr<UploadRecapCardController> card = UploadRecapCardController::create({});
  std::shared_ptr<appkit::NSPanel> panel = appkit::NSPanel::create({0, 0, 392, 220}, 19);
};

class StopUploadTest : public ::testing::Test, public EndRig {};

// ----- finish: the outcome of a stopped recording -----

TEST_F(StopUploadTest, EveryOutcomeButACleanOneIsExplainedAndNotUploaded) {
  launchSignedIn();
  const std::filesystem::path wav = audioFile();
  const std::string at = "\n\nWhat was recorded is still at " + wav.string();
  struct Case {
    const char* name;
    Report report;
    bool upload;
    std::optional<std::string> title;  // absent: no alert
    std::string text;
  };
  const Case cases[] = {
      {"no frames", report(0, 0.5F, wav), true, "Nothing was recorded",
       "The capture produced no audio at all."},
      {"no frames, teardown failed", report(0, 0, wav, std::nullopt, -50), true,
       "Nothing was recorded", "The capture produced no audio at all.\n\nTeardown also failed."},
      {"silent", report(16000, 0.00005F, wav), true, "Recorded, but silent",
       "Frames were written and nothing audible was captured, so this was not uploaded." + at},
      {"writer failed", report(800, 0.5F, wav, "disk full"), true, "The recording was cut short",
       "Writing the audio failed partway through, so this capture is incomplete and was not "
       "uploaded.\n\ndisk full" +
           at},
      {"teardown status 0 is success", report(10, 0, wav, std::nullopt, 0), true,
       "Recorded, but silent",
       "Frames were written and nothing audible was captured, so this was not uploaded." + at},
      {"clean without a file", report(10, 0.5F, std::nullopt), true, std::nullopt, ""},
      {"clean after sign-out without a file", report(10, 0.5F, std::nullopt), false, std::nullopt,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.alerts.clear();
    if (c.title) h.thenChoose("OK");
    delegate().finishCapture(c.report, c.upload, {});
    h.loop.settle();
    ASSERT_EQ(h.alerts.size(), c.title ? 1U : 0U);
    if (c.title) {
      EXPECT_EQ(h.alerts[0].style, appkit::NSAlertStyle::informational);
      EXPECT_EQ(h.alerts[0].message, *c.title);
      EXPECT_EQ(h.alerts[0].informative, c.text);
    }
  }
  EXPECT_TRUE(h.service.requests(FakeRoute::putObject).empty());
  EXPECT_EQ(delegate().conditions().uploadsPending, 0);
}

// A recording the stop refuses to upload ends as a launch settles an interrupted one: failed,
// saying what happened, its audio readable and kept. This run's card and a later launch offer it
// with that reason, not as one the application quit on, and Retry uploads what was recorded.
TEST(StopUpload, ARefusedRecordingIsOfferedWithWhatHappenedAndRetryUploadsIt) {
  struct Case {
    const char* name;
    bool audible;
    std::optional<std::int64_t> writableFrames;  // the disk fills after that many frames
    std::string title;
    std::string refusal;
  };
  const Case cases[] = {
      {"silent", false, std::nullopt, "Recorded, but silent",
       "Frames were written and nothing audible was captured, so this was not uploaded."},
      {"cut short", true, 4000, "The recording was cut short",
       "Writing the audio failed partway through, so this capture is incomplete and was not "
       "uploaded.\n\n" +
           std::string(std::strerror(ENOSPC))},
  };
  // Retry sends the recording to the service whole, and the capture completes.
  const auto retryUploads = [](test::CoordinatorHarness& h, const std::filesystem::path& spool,
                               const UUID& id, const std::filesystem::path& wav) {
    h.delegate->retryUploadCard(id.lowercaseString());
    ASSERT_TRUE(h.settleUntil([&] {
      return h.delegate->conditions().uploadsPending == 0 && h.responder.pendingSteps() == 0;
    }));
    const auto objects = h.service.storedObjects();
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects.begin()->second.bytes, std::filesystem::file_size(wav));
    EXPECT_EQ(objects.begin()->second.sha256, test::sha256Hex(wav));
    EXPECT_EQ(CaptureSpoolManifestStore(spool).load(id).state, State::complete);
  };
  for (const Case& c : cases) {
    for (const bool relaunch : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (relaunch ? ", after a relaunch" : ", in the same run"));
      const std::string message = c.title + ". " + c.refusal;
      const std::filesystem::path support = test::makeTemporaryDirectory("support");
      const std::filesystem::path spool = support / "Quorvane" / "Captures";
      UUID id;
      std::filesystem::path wav;
      {
        EndRig rig(false, c.audible, support);
        rig.launchSignedIn();
        std::optional<avfaudio::ScopedAVFAudioFaults> disk;
        if (c.writableFrames) disk.emplace(test::diskFullAfter(*c.writableFrames));
        id = rig.record();
        rig.h.thenChoose("OK");
        rig.delegate().stopCapture(true);
        rig.finishNext();
        disk.reset();
        ASSERT_EQ(rig.h.alerts.size(), 1U);
        EXPECT_EQ(rig.h.alerts[0].message, c.title);

        const std::optional<CaptureSpoolManifest> settled = rig.stored(id);
        ASSERT_TRUE(settled);
        EXPECT_EQ(settled->state, State::failed);
        ASSERT_TRUE(settled->lastError);
        EXPECT_EQ(settled->lastError->message, message);
        EXPECT_EQ(settled->lastError->step, "upload_recording");
        EXPECT_TRUE(settled->lastError->retryable);
        ASSERT_TRUE(settled->audioFilePath);
        wav = *settled->audioFilePath;
        EXPECT_EQ(settled->audioBytes, std::filesystem::file_size(wav));
        const std::optional<test::StrictWAV> read = test::readWAVStrictly(wav);
        ASSERT_TRUE(read);
        EXPECT_GT(read->diskFrames, 0);
        EXPECT_EQ(read->headerFrames, read->diskFrames);
        EXPECT_EQ(read->diskFrames, c.writableFrames.value_or(read->diskFrames));
        EXPECT_EQ(settled->durationSeconds, static_cast<double>(read->diskFrames) / 16000);

        EXPECT_EQ(rig.delegate().captureState().lastError, message);
        EXPECT_TRUE(rig.panel->isVisible());
        ASSERT_TRUE(rig.card->card());
        EXPECT_EQ(rig.card->card()->id, id.lowercaseString());
        EXPECT_TRUE(rig.h.service.requests(FakeRoute::putObject).empty());
        if (!relaunch) {
          retryUploads(rig.h, spool, id, wav);
          continue;
        }
      }
      test::CaptureRig later(support);
      later.launchSignedIn();
      ASSERT_TRUE(later.delegate().activeManifest());
      EXPECT_EQ(later.delegate().activeManifest()->manifestId, id);
      EXPECT_EQ(later.delegate().captureState().lastError, message);
      EXPECT_TRUE(later.delegate().uploadRecapPanel()->isVisible());
      retryUploads(later.h, spool, id, wav);
    }
  }
}

// With nothing recorded there is nothing to offer: the capture goes as a discarded one does.
TEST_F(StopUploadTest, ARecordingWithNothingInItGoesAsADiscardedOne) {
  launchSignedIn();
  const UUID id = record(0);
  const std::filesystem::path wav = *delegate().activeManifest()->audioFilePath;
  h.thenChoose("OK");
  delegate().stopCapture(true);
  finishNext();
  ASSERT_EQ(h.alerts.size(), 1U);
  EXPECT_EQ(h.alerts[0].message, "Nothing was recorded");
  EXPECT_FALSE(stored(id));
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(delegate().activeManifest());
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(StopUploadTest, AStopBySignOutKeepsACleanRecordingForRetry) {
  launchSignedIn();
  const UUID id = record();
  h.thenChoose("OK");
  delegate().signOut();
  EXPECT_EQ(delegate().captureState().phase, Phase::finalizing);
  finishNext();

  ASSERT_EQ(h.alerts.size(), 1U);
  EXPECT_EQ(h.alerts[0].message, "Recording stopped");
  const CaptureSpoolManifest manifest = *stored(id);
  EXPECT_EQ(h.alerts[0].informative,
            "The audio was kept at " + *manifest.audioFilePath + ". Sign in again to upload it.");
  EXPECT_TRUE(h.service.requests(FakeRoute::putObject).empty());
  // Recoverable: failed with its audio, so the card's Retry and the next launch offer it.
  EXPECT_EQ(manifest.state, State::failed);
  EXPECT_EQ(manifest.lastError->step, "upload_recording");
  EXPECT_EQ(manifest.lastError->code, "native_error");
  EXPECT_EQ(manifest.lastError->message, "The user is not signed in.");
  EXPECT_TRUE(manifest.lastError->retryable);
  EXPECT_GT(*manifest.audioBytes, 44);
  EXPECT_GT(*manifest.durationSeconds, 0);
  EXPECT_TRUE(panel->isVisible());
  ASSERT_TRUE(card->card());
  EXPECT_TRUE(card->card());
}

TEST_F(StopUploadTest, StoppingThePagesRecordingTellsThePage) {
  launch();
  delegate().stopCapture(true);  // nothing records: nothing is sent
  EXPECT_TRUE(pageEvents("stop-microphone-only").empty());
  for (const bool upload : {true, false}) {
    delegate().setMicrophoneCapture(true);
    delegate().setCapturePaused(true);
    delegate().stopCapture(upload);
    EXPECT_FALSE(delegate().browserMicrophoneRecording());
    EXPECT_FALSE(delegate().conditions().paused);
    EXPECT_FALSE(delegate().conditions().recording);
  }
  EXPECT_EQ(pageEvents("stop-microphone-only").size(), 1U);
  EXPECT_EQ(pageEvents("discard-microphone-only").size(), 1U);
  delegate().setMicrophoneCapture(true);
  delegate().discardCapture();
  EXPECT_EQ(pageEvents("discard-microphone-only").size(), 2U);
}

// ----- discard -----

TEST_F(StopUploadTest, DiscardRemovesTheAudioAndTheManifest) {
  launchSignedIn();
  const UUID id = record();
  const std::filesystem::path wav = *delegate().activeManifest()->audioFilePath;
  delegate().discardCapture();
  EXPECT_EQ(delegate().captureState().phase, Phase::idle);
  EXPECT_TRUE(delegate().finalizingCapture());
  finishNext();
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(stored(id));
  EXPECT_FALSE(delegate().activeManifest());
  EXPECT_FALSE(delegate().activePreparation());
  EXPECT_TRUE(h.alerts.empty());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(pageEvents("capture-upload-error").empty());
}

// A session whose input had already stopped leaves nothing to finish: the discard still removes
// its recording at once, without a card.
TEST_F(StopUploadTest, DiscardingAnAlreadyStoppedSessionStillRemovesItsRecording) {
  launchSignedIn();
  const UUID id = record();
  const std::filesystem::path wav = *delegate().activeManifest()->audioFilePath;
  (void)delegate().capture()->stop();
  delegate().discardCapture();
  EXPECT_FALSE(delegate().finalizingCapture());
  EXPECT_EQ(delegate().captureState().phase, Phase::idle);
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_FALSE(stored(id));
  EXPECT_FALSE(delegate().activeManifest());
  EXPECT_FALSE(delegate().activePreparation());
  EXPECT_FALSE(panel->isVisible());
}

// ----- upload -----

TEST_F(StopUploadTest, AStoppedRecordingIsUploadedAndItsMeetingOpened) {
  launchSignedIn();
  const UUID id = record();
  const std::string meetingID = *delegate().captureState().meetingID;
  const std::string storagePath = delegate().activePreparation()->upload.storagePath;
  delegate().stopCapture(true);
  EXPECT_EQ(stored(id)->state, State::finalizing);
  Log::Capture log;
  finishNext();
  EXPECT_EQ(delegate().conditions().uploadsPending, 1);
  ASSERT_TRUE(settleUploads());

  const CaptureSpoolManifest manifest = *stored(id);
  EXPECT_EQ(manifest.state, State::complete);
  EXPECT_EQ(manifest.uploadAttempt, 1);
  EXPECT_EQ(manifest.cleanupAfter, h.loop.clock()->now().addingTimeInterval(86400));
  const auto objects = h.service.storedObjects();
  ASSERT_EQ(objects.count(storagePath), 1U);
  EXPECT_EQ(objects.at(storagePath).bytes, std::filesystem::file_size(*manifest.audioFilePath));
  EXPECT_EQ(objects.at(storagePath).sha256, test::sha256Hex(*manifest.audioFilePath));
  const auto patches = h.service.requests(FakeRoute::patchMeeting);
  ASSERT_EQ(patches.size(), 1U);
  EXPECT_NE(patches[0].query.find(meetingID), std::string::npos);
  EXPECT_NE(patches[0].body.find(storagePath), std::string::npos);
  EXPECT_EQ(h.service.requests(FakeRoute::transcribe).size(), 1U);

  EXPECT_FALSE(delegate().activeManifest());
  EXPECT_FALSE(delegate().activePreparation());
  EXPECT_FALSE(card->card());
  EXPECT_FALSE(panel->isVisible());
  const MacCaptureState& state = delegate().captureState();
  EXPECT_EQ(state.meetingID, meetingID);
  EXPECT_EQ(state.phase, Phase::transcribing);
  EXPECT_FALSE(state.upload);
  EXPECT_FALSE(state.lastError);
  EXPECT_FALSE(state.compatibilityConditions.uploadFailing);
  EXPECT_TRUE(opened("/meetings/" + meetingID));
}

TEST(StopUpload, FailedUploadsLeaveARecoverableManifestAndSayWhy) {
  struct Case {
    const char* name;
    std::function<void(EndRig&)> arrange;
    std::string alert;
    std::string messagePart;  // of the manifest's last error
    bool pageEvent;
  };
  const Case cases[] = {
      {"signed out", [](EndRig& rig) { rig.delegate().auth()->signOut(); }, "Not signed in",
       "The user is not signed in.", false},
      {"storage refuses",
       [](EndRig& rig) {
         rig.h.service.script(FakeRoute::putObject, FakeReply::json(403, R"({"error":"denied"})"));
       },
       "Could not upload the recording", "(HTTP 403)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndRig rig;
    rig.launchSignedIn();
    const std::filesystem::path wav = rig.audioFile();
    CaptureSpoolManifest manifest = rig.manifestIn(State::finalizing, std::nullopt);
    rig.delegate().adoptManifest(manifest);
    c.arrange(rig);
    rig.h.thenChoose("OK");
    Log::Capture log;
    rig.delegate().upload(wav, 12.5,
                          {.manifestID = manifest.manifestId, .preparation = std::nullopt});
    ASSERT_TRUE(rig.settleUploads());

    ASSERT_EQ(rig.h.alerts.size(), 1U);
    EXPECT_EQ(rig.h.alerts[0].message, c.alert);
    const CaptureSpoolManifest saved = *rig.stored(manifest.manifestId);
    EXPECT_EQ(saved.state, State::failed);
    EXPECT_EQ(saved.audioFilePath, wav.string());
    EXPECT_EQ(saved.durationSeconds, 12.5);
    EXPECT_EQ(saved.audioBytes, 4000);
    EXPECT_EQ(saved.lastError->step, "upload_recording");
    EXPECT_NE(saved.lastError->message.find(c.messagePart), std::string::npos)
        << saved.lastError->message;
    EXPECT_TRUE(rig.delegate().conditions().uploadFailing);
    EXPECT_EQ(rig.delegate().conditions().uploadsPending, 0);
    EXPECT_TRUE(rig.panel->isVisible());
    EXPECT_TRUE(rig.card->card());
    const std::string message =
        "The upload could not finish. The audio is still safely stored at " + wav.string() + ".";
    EXPECT_EQ(rig.pageEvents("capture-upload-error").size(), c.pageEvent ? 1U : 0U);
    if (c.pageEvent) {
      EXPECT_EQ(rig.h.alerts[0].informative, message);
      EXPECT_TRUE(
          log.contains("[quorvane] could not upload recording: " + saved.lastError->message));
    } else {
      EXPECT_EQ(rig.h.alerts[0].informative, "The recording is kept at " + wav.string());
    }
  }
}

TEST_F(StopUploadTest, ATranscriptionThatDidNotStartIsAskedAboutAgain) {
  launchSignedIn();
  const std::filesystem::path wav = audioFile();
  const CaptureSpoolManifest manifest = manifestIn(State::finalizing, std::nullopt);
  delegate().adoptManifest(manifest);
  h.service.script(FakeRoute::transcribe, FakeReply::json(422, R"({"error":"busy"})"));
  h.service.script(FakeRoute::transcribe, FakeReply::json(422, R"({"error":"busy"})"));
  h.thenChoose("Retry now");
  h.thenChoose("Retry now");
  Log::Capture log;
  delegate().upload(wav, 3, {.manifestID = manifest.manifestId, .preparation = std::nullopt});
  ASSERT_TRUE(settleUploads());

  ASSERT_EQ(h.alerts.size(), 2U);
  EXPECT_EQ(h.alerts[0].style, appkit::NSAlertStyle::warning);
  EXPECT_EQ(h.alerts[0].message, "Transcription is waiting for a connection");
  EXPECT_EQ(h.alerts[0].informative,
            "The recording was uploaded safely, but the connection dropped while starting "
            "transcription. Try again without recording or uploading the audio a second time.\n\n"
            "The local audio is also kept at " +
                wav.string() + ".");
  EXPECT_EQ(h.alerts[0].buttons, (std::vector<std::string>{"Retry now", "Keep recording"}));
  EXPECT_EQ(h.alerts[1].message, h.alerts[0].message);
  // Uploaded once, transcription asked three times, and the capture ended as a first success does.
  EXPECT_EQ(h.service.requests(FakeRoute::putObject).size(), 1U);
  EXPECT_EQ(h.service.requests(FakeRoute::transcribe).size(), 3U);
  EXPECT_EQ(stored(manifest.manifestId)->state, State::complete);
  EXPECT_EQ(delegate().captureState().phase, Phase::transcribing);
  EXPECT_FALSE(delegate().conditions().uploadFailing);
  EXPECT_EQ(delegate().conditions().uploadsPending, 0);
  EXPECT_TRUE(openedAMeeting());
}

TEST_F(StopUploadTest, KeepRecordingAfterAPendingTranscriptionLeavesARetryableFailure) {
  launchSignedIn();
  const std::filesystem::path wav = audioFile();
  const CaptureSpoolManifest manifest = manifestIn(State::finalizing, std::nullopt);
  delegate().adoptManifest(manifest);
  h.service.script(FakeRoute::transcribe, FakeReply::json(422, R"({"error":"busy"})"));
  h.thenChoose("Keep recording");
  delegate().upload(wav, 3, {.manifestID = manifest.manifestId, .preparation = std::nullopt});
  ASSERT_TRUE(settleUploads());

  const CaptureSpoolManifest saved = *stored(manifest.manifestId);
  EXPECT_EQ(saved.state, State::failed);
  EXPECT_EQ(saved.lastError->step, "upload_recording");
  EXPECT_EQ(saved.lastError->message,
            "The recording uploaded, but transcription has not started yet.");
  EXPECT_TRUE(delegate().conditions().uploadFailing);
  EXPECT_EQ(delegate().conditions().uploadsPending, 0);
  EXPECT_TRUE(panel->isVisible());

  // Retry asks for the transcription again; the stored audio is not uploaded a second time.
  delegate().retryUploadCard(manifest.manifestId.lowercaseString());
  ASSERT_TRUE(settleUploads());
  EXPECT_EQ(h.service.requests(FakeRoute::putObject).size(), 1U);
  EXPECT_EQ(h.service.requests(FakeRoute::transcribe).size(), 2U);
  EXPECT_EQ(stored(manifest.manifestId)->state, State::complete);
  EXPECT_TRUE(openedAMeeting());
}

// The alert says the recording was uploaded safely: from then on its transcription stays within
// reach of the card's Retry, in the same run and after a relaunch, also once the local copy is
// gone. Nothing is uploaded again, no alert claims a local copy that is not there, and Show in
// Finder has nothing to reveal.
TEST(StopUpload, StoredAudioWhoseLocalCopyIsGoneIsStillRetriedForItsTranscription) {
  const std::string waiting =
      "The recording was uploaded safely, but the connection dropped while starting "
      "transcription. Try again without recording or uploading the audio a second time.";
  for (const bool relaunch : {false, true}) {
    SCOPED_TRACE(relaunch ? "after a relaunch" : "in the same run");
    const std::filesystem::path support = test::makeTemporaryDirectory("support");
    auto rig = std::make_unique<EndRig>(false, true, support);
    rig->launchSignedIn();
    const std::filesystem::path wav = rig->audioFile();
    const CaptureSpoolManifest manifest = rig->manifestIn(State::finalizing, std::nullopt);
    rig->delegate().adoptManifest(manifest);
    rig->h.service.script(FakeRoute::transcribe, FakeReply::json(422, R"({"error":"busy"})"));
    rig->h.thenChoose("Keep recording");
    rig->delegate().upload(wav, 3,
                           {.manifestID = manifest.manifestId, .preparation = std::nullopt});
    ASSERT_TRUE(rig->settleUploads());
    const CaptureSpoolManifest stored = *rig->stored(manifest.manifestId);
    ASSERT_EQ(stored.state, State::failed);
    ASSERT_GT(stored.uploadedBytes, 0);
    ASSERT_TRUE(stored.meetingId);
    std::filesystem::remove(wav);
    if (relaunch) {
      rig.reset();
      rig = std::make_unique<EndRig>(false, true, support);
      rig->h.storeSession();
      rig->h.launch();  // the card the launch made is the one it offers
      ASSERT_TRUE(rig->delegate().activeManifest());
      EXPECT_EQ(rig->delegate().activeManifest()->manifestId, manifest.manifestId);
    }
    ASSERT_TRUE(rig->delegate().uploadRecapPanel()->isVisible());
    // The card promises no local audio and offers nothing to reveal once it is gone.
    const auto expectNoLocalCopy = [&] {
      const auto card = rig->delegate().uploadRecapController()->card();
      ASSERT_TRUE(card);
      EXPECT_EQ(card->id, manifest.manifestId.lowercaseString());
      ASSERT_EQ(card->actions.size(), 1U);
      EXPECT_EQ(card->actions.front().action, UploadRecapCardAction::retryUpload);
      EXPECT_TRUE(card->actions.front().isEnabled);
      EXPECT_EQ(card->durabilityText, "Local audio status unknown");
    };
    if (relaunch) expectNoLocalCopy();
    const std::size_t uploads = rig->h.service.requestCount(FakeRoute::putObject);
    const std::size_t asked = rig->h.service.requestCount(FakeRoute::transcribe);

    // Each Retry asks for the transcription once: the first is refused again and kept for later,
    // the second starts it.
    rig->h.alerts.clear();
    rig->h.service.script(FakeRoute::transcribe, FakeReply::json(422, R"({"error":"busy"})"));
    rig->h.thenChoose("Keep recording");
    rig->delegate().retryUploadCard(manifest.manifestId.lowercaseString());
    ASSERT_TRUE(rig->settleUploads());
    EXPECT_EQ(rig->h.service.requestCount(FakeRoute::transcribe), asked + 1);
    ASSERT_EQ(rig->h.alerts.size(), 1U);
    EXPECT_EQ(rig->h.alerts[0].message, "Transcription is waiting for a connection");
    EXPECT_EQ(rig->h.alerts[0].informative, waiting);
    EXPECT_EQ(rig->stored(manifest.manifestId)->state, State::failed);
    expectNoLocalCopy();
    rig->delegate().showUploadInFinder(manifest.manifestId.lowercaseString());
    EXPECT_TRUE(rig->workspace->revealed.empty());

    rig->delegate().retryUploadCard(manifest.manifestId.lowercaseString());
    ASSERT_TRUE(rig->settleUploads());
    const auto asks = rig->h.service.requests(FakeRoute::transcribe);
    ASSERT_EQ(asks.size(), asked + 2);
    EXPECT_NE(asks.back().body.find(stored.meetingId->lowercaseString()), std::string::npos);
    EXPECT_EQ(rig->h.service.requestCount(FakeRoute::putObject), uploads);
    EXPECT_EQ(rig->stored(manifest.manifestId)->state, State::complete);
    EXPECT_TRUE(rig->opened("/meetings/" + stored.meetingId->lowercaseString()));
    EXPECT_FALSE(std::filesystem::exists(wav));
  }
}

// ----- recovery and the card -----

TEST_F(StopUploadTest, LaunchRestoresTheNewestFailedRecordingAndSweepsFinishedOnes) {
  const Date ten = h.loop.clock()->now();
  const auto failed = [&](Date updated, Date created, bool audio) {
    CaptureSpoolManifest m =
        manifestIn(State::failed, audio ? std::optional(audioFile().string()) : std::nullopt);
    m.createdAt = created;
    m.updatedAt = updated;
    m.lastError =
        CaptureSpoolManifestError{"upload_recording", "native_error", "offline", updated, true};
    store().save(m);
    return m;
  };
  const auto finished = [&](State state, double dueIn) {
    CaptureSpoolManifest m = manifestIn(state, audioFile().string());
    m.cleanupAfter = ten.addingTimeInterval(dueIn);
    store().save(m);
    return m;
  };
  failed(ten, ten, true);
  const CaptureSpoolManifest tieEarlier =
      failed(ten.addingTimeInterval(3600), ten.addingTimeInterval(1), true);
  failed(ten.addingTimeInterval(3600), ten.addingTimeInterval(2), true);
  failed(ten.addingTimeInterval(7200), ten.addingTimeInterval(3), false);  // no audio: never
  CaptureSpoolManifest queued = manifestIn(State::queued, audioFile().string());
  queued.updatedAt = ten.addingTimeInterval(-60);
  store().save(queued);  // left by a crash: settled, and older than the one restored
  const CaptureSpoolManifest dueComplete = finished(State::complete, -1);
  const CaptureSpoolManifest dueDiscarded = finished(State::discarded, 0);
  const CaptureSpoolManifest laterComplete = finished(State::complete, 60);

  h.storeSession();
  h.launch();
  const auto launchPanel = delegate().uploadRecapPanel();
  ASSERT_TRUE(delegate().activeManifest());
  EXPECT_EQ(delegate().activeManifest()->manifestId, tieEarlier.manifestId);
  EXPECT_EQ(delegate().activePreparation(), std::nullopt);  // no storage path
  EXPECT_EQ(delegate().captureState().phase, Phase::failed);
  EXPECT_EQ(delegate().captureState().lastError, "offline");
  ASSERT_TRUE(launchPanel);
  EXPECT_TRUE(launchPanel->isVisible());

  EXPECT_FALSE(stored(dueComplete.manifestId));
  EXPECT_FALSE(std::filesystem::exists(*dueComplete.audioFilePath));
  EXPECT_FALSE(stored(dueDiscarded.manifestId));
  EXPECT_TRUE(stored(laterComplete.manifestId));
  EXPECT_TRUE(std::filesystem::exists(*laterComplete.audioFilePath));
  EXPECT_EQ(stored(queued.manifestId)->state, State::failed);

  delegate().showUploadInFinder(tieEarlier.manifestId.lowercaseString());
  delegate().showUploadInFinder(tieEarlier.manifestId.uuidString());  // upper case: nothing
  EXPECT_EQ(workspace->revealed, (std::vector<std::vector<std::filesystem::path>>{
                                     {std::filesystem::path(*tieEarlier.audioFilePath)}}));
}

TEST_F(StopUploadTest, RetryUsesThePreparationOfItsOwnCaptureOnly) {
  launchSignedIn();
  struct Case {
    const char* name;
    bool meetingID;
    bool storagePath;
    bool foreignPreparation;  // another capture's prepare answer is active
    std::optional<std::string> alert;
    bool intoPreparedMeeting;  // else a new meeting row
  };
  const Case cases[] = {
      {"rebuilt from the manifest", true, true, false, std::nullopt, true},
      {"another capture's answer is not used", true, true, true, std::nullopt, true},
      {"storage path without meeting", false, true, false,
       "Retry needs the prepared upload contract", false},
      {"no storage path", true, false, true, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.alerts.clear();
    h.service.clearRequests();
    const std::filesystem::path wav = audioFile();
    CaptureSpoolManifest manifest = manifestIn(State::failed, wav.string());
    if (!c.meetingID) manifest.meetingId.reset();
    if (c.storagePath) manifest.storagePath = "user/" + UUID::random().lowercaseString() + ".wav";
    manifest.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "offline",
                                                   manifest.updatedAt, true};
    store().save(manifest);
    if (c.foreignPreparation) {
      h.loop.advance(1);
      CaptureSpoolManifest other = manifestIn(State::failed, audioFile().string());
      other.storagePath = "user/other.wav";
      store().save(other);
      // The newest: its preparation is active.
      const std::optional<CaptureSpoolReading> reading = delegate().readSpool();
      delegate().restoreLatestRecoverableUpload(*reading, CaptureSpoolKeepers(*reading));
      ASSERT_TRUE(delegate().activePreparation());
    }
    if (c.alert) h.thenChoose("OK");
    delegate().retryUploadCard(manifest.manifestId.lowercaseString());
    ASSERT_TRUE(settleUploads());

    if (c.alert) {
      ASSERT_EQ(h.alerts.size(), 1U);
      EXPECT_EQ(h.alerts[0].message, *c.alert);
      EXPECT_EQ(h.alerts[0].informative,
                "The local audio is still kept at " + wav.string() +
                    ". Open the meeting in Quorvane or start a new capture retry while this "
                    "prepared session is still active.");
      EXPECT_EQ(stored(manifest.manifestId), manifest);
      continue;
    }
    EXPECT_EQ(stored(manifest.manifestId)->state, State::complete);
    const auto puts = h.service.requests(FakeRoute::putObject);
    ASSERT_EQ(puts.size(), 1U);
    if (c.storagePath) {
      EXPECT_NE(puts[0].path.find(*manifest.storagePath), std::string::npos);
    }
    EXPECT_EQ(h.service.requests(FakeRoute::insertMeeting).empty(), c.intoPreparedMeeting);
  }
}

// A session over the real one for a run that ends once the service answered the request
// `endsTheRun` picks: that answer, and every later one, never reaches the application, nothing
// after it reaches the service, and `onEnd` keeps the run from changing anything else.
class EndingSession final : public URLSession {
 public:
  EndingSession(std::function<bool(const URLRequest&)> endsTheRun, std::function<void()> onEnd)
      : endsTheRun_(std::move(endsTheRun)), onEnd_(std::move(onEnd)) {}

  bool ended() const { return ended_; }

 private:
  Task<Result> doData(URLRequest request) override {
    const bool last = admit(request);
    Result answer = co_await target_->data(std::move(request));
    co_return passOn(last, std::move(answer));
  }
  Task<Result> doUpload(URLRequest request, std::filesystem::path file) override {
    const bool last = admit(request);
    Result answer = co_await target_->upload(std::move(request), std::move(file));
    co_return passOn(last, std::move(answer));
  }
  std::shared_ptr<URLSessionWebSocketTask> doWebSocketTask(const URL& url) override {
    return target_->webSocketTask(url);
  }

  bool admit(const URLRequest& request) {
    if (ended_) throw URLError(URLError::Code::cancelled);
    return endsTheRun_(request);
  }
  Result passOn(bool last, Result answer) {
    if (last && !ended_) {
      ended_ = true;
      onEnd_();
    }
    if (ended_) throw URLError(URLError::Code::cancelled);
    return answer;
  }

  std::function<bool(const URLRequest&)> endsTheRun_;
  std::function<void()> onEnd_;
  std::shared_ptr<URLSession> target_ = std::make_shared<CurlURLSession>();
  bool ended_ = false;
};

// A recording of `frames` frames as the capture writer makes and names them, in `spool`.
std::filesystem::path writersRecording(const std::filesystem::path& spool, std::uint32_t frames) {
  const auto le32 = [](std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
  };
  std::filesystem::create_directories(spool);
  const std::filesystem::path file = spool / (UUID::random().uuidString() + ".wav");
  std::string samples;
  for (std::uint32_t i = 0; i < frames; ++i) samples += le32(0x1000 + i).substr(0, 2);
  std::ofstream(file, std::ios::binary)
      << "RIFF" << le32(36 + 2 * frames) << "WAVEfmt " << le32(16)
      << std::string("\x01\x00\x01\x00", 4) << le32(16000) << le32(32000)
      << std::string("\x02\x00\x10\x00", 4) << "data" << le32(2 * frames) << samples;
  return file;
}

// The points after which a run uploading a recording no manifest named is killed: once its meeting
// was made, and once its audio was stored too (`objectsLeft` is what the killed run left stored).
struct TakenUpKill {
  const char* name;
  std::function<bool(const URLRequest&)> endsTheRun;
  std::size_t objectsLeft;
};

std::vector<TakenUpKill> takenUpKills() {
  return {
      {"killed once the meeting was made",
       [](const URLRequest& r) {
         return r.httpMethod == "POST" && r.url.path().ends_with("/rest/v1/meetings");
       },
       0},
      {"killed once the audio was stored",
       [](const URLRequest& r) {
         return r.url.path().find("/storage/v1/object/audio/") != std::string::npos;
       },
       1},
  };
}

// A launch over `support` takes up `recording`, which no manifest named, with no meeting, and the
// card's Retry is killed at `kill`: the disk and `service` stay as the kill left them. `taken` is
// the manifest the launch made for the recording.
void killTheUploadOfATakenUpRecording(const std::shared_ptr<test::FakeQuorvaneService>& service,
                                      const std::filesystem::path& support,
                                      const std::filesystem::path& recording,
                                      const TakenUpKill& kill, UUID& taken) {
  const auto files = std::make_shared<test::FaultInjectingFileSystem>();
  const auto session = std::make_shared<EndingSession>(kill.endsTheRun, [files] {
    // The disk stays as the kill left it.
    for (const test::FileOperation operation :
         {test::FileOperation::writeNewFile, test::FileOperation::rename,
          test::FileOperation::removeFile, test::FileOperation::removeDirectory}) {
      files->inject(operation, EIO);
    }
  });
  test::CoordinatorHarness killed(
      [&](AppDelegate::Dependencies& dependencies) {
        dependencies.applicationSupport = support;
        dependencies.fileSystem = files;
        dependencies.account.session = session;
      },
      service);
  killed.storeSession();
  killed.launch();
  ASSERT_TRUE(killed.delegate->activeManifest());
  ASSERT_EQ(killed.delegate->activeManifest()->audioFilePath, recording.string());
  ASSERT_FALSE(killed.delegate->activeManifest()->meetingId);
  taken = killed.delegate->activeManifest()->manifestId;
  killed.thenChoose("OK");  // the dying run's failure, which reaches neither disk nor service
  killed.delegate->retryUploadCard(taken.lowercaseString());
  ASSERT_TRUE(killed.settleUntil(
      [&] { return session->ended() && killed.delegate->conditions().uploadsPending == 0; }));
  ASSERT_EQ(service->meetings().size(), 1U);
  ASSERT_EQ(service->storedObjects().size(), kill.objectsLeft);
}

// The launch after a killed run, over the same support folder and service, presses the card's
// Retry of `taken` and settles once the upload ended.
void retryAfterTheKill(test::CoordinatorHarness& next, const UUID& taken) {
  next.storeSession();
  next.launch();
  ASSERT_TRUE(next.delegate->activeManifest());
  EXPECT_EQ(next.delegate->activeManifest()->manifestId, taken);
  EXPECT_EQ(next.delegate->activeManifest()->state, State::failed);
  EXPECT_TRUE(next.delegate->uploadRecapPanel()->isVisible());
  next.delegate->retryUploadCard(taken.lowercaseString());
  ASSERT_TRUE(next.settleUntil([&] {
    return next.delegate->conditions().uploadsPending == 0 && next.responder.pendingSteps() == 0;
  }));
}

// A recording no manifest named is taken up at launch with no meeting; its Retry makes the
// meeting. A run killed anywhere after that meeting was made leaves the next launch's Retry to go
// on with the same meeting and the same stored object.
TEST(StopUpload, ARetryAfterAKilledUploadOfATakenUpRecordingMakesNoSecondMeeting) {
  namespace fs = std::filesystem;
  // One pair of runs per kill; a failed assertion ends that pair only.
  const auto killThenRetry = [](const TakenUpKill& kill) {
    const auto service = std::make_shared<test::FakeQuorvaneService>();
    const fs::path support = test::makeTemporaryDirectory("support");
    const fs::path recording = writersRecording(support / "Quorvane" / "Captures", 3200);
    UUID taken;
    ASSERT_NO_FATAL_FAILURE(
        killTheUploadOfATakenUpRecording(service, support, recording, kill, taken));

    test::CoordinatorHarness next(
        [&](AppDelegate::Dependencies& dependencies) { dependencies.applicationSupport = support; },
        service);
    ASSERT_NO_FATAL_FAILURE(retryAfterTheKill(next, taken));

    // One meeting, holding the one stored copy of the recording, transcribed once.
    const auto objects = service->storedObjects();
    ASSERT_EQ(objects.size(), 1U);
    const auto meetings = service->meetings();
    ASSERT_EQ(meetings.size(), 1U);
    const std::string meeting = meetings.begin()->first;
    EXPECT_EQ(meetings.begin()->second.audioPath, objects.begin()->first);
    EXPECT_EQ(objects.begin()->second.sha256, test::sha256Hex(recording));
    const auto asks = service->requests(FakeRoute::transcribe);
    ASSERT_EQ(asks.size(), 1U);
    EXPECT_NE(asks[0].body.find(meeting), std::string::npos);
    const CaptureSpoolManifest finished =
        CaptureSpoolManifestStore(support / "Quorvane" / "Captures").load(taken);
    EXPECT_EQ(finished.state, State::complete);
    EXPECT_EQ(finished.meetingId, UUID::fromString(meeting));
  };
  for (const TakenUpKill& kill : takenUpKills()) {
    SCOPED_TRACE(kill.name);
    killThenRetry(kill);
  }
}

// The meeting a killed run made belongs to the person signed in then. When another person presses
// Retry after signing in, the database refuses that id again but shows them no such row: going on
// into it would store their audio for a meeting they cannot see. Their Retry makes a meeting of
// their own.
TEST(StopUpload, ARetryByAnotherPersonAfterAKilledUploadMakesTheirOwnMeeting) {
  namespace fs = std::filesystem;
  const auto killThenRetry = [](const TakenUpKill& kill) {
    const auto service = std::make_shared<test::FakeQuorvaneService>();
    const fs::path support = test::makeTemporaryDirectory("support");
    const fs::path recording = writersRecording(support / "Quorvane" / "Captures", 3200);
    UUID taken;
    ASSERT_NO_FATAL_FAILURE(
        killTheUploadOfATakenUpRecording(service, support, recording, kill, taken));
    const auto [before, firstRow] = *service->meetings().begin();
    const std::string first = before;
    const std::string firstUser = firstRow.userID;

    const test::FakeSession other =
        service->signIn("0c9e8d7f-6a5b-4c3d-9e2f-1a0b9c8d7e6f", "grace@example.com");
    ASSERT_NE(other.userID, firstUser);
    test::CoordinatorHarness next(
        [&](AppDelegate::Dependencies& dependencies) { dependencies.applicationSupport = support; },
        service);
    ASSERT_NO_FATAL_FAILURE(retryAfterTheKill(next, taken));

    // The first person's meeting stays theirs; the second's holds the recording under their own
    // storage folder and is the one transcribed.
    const auto meetings = service->meetings();
    ASSERT_EQ(meetings.size(), 2U);
    EXPECT_EQ(meetings.at(first).userID, firstUser);
    const auto theirs = std::find_if(meetings.begin(), meetings.end(),
                                     [&](const auto& row) { return row.first != first; });
    const std::string meeting = theirs->first;
    EXPECT_EQ(theirs->second.userID, other.userID);
    const std::string path = other.userID + "/" + meeting + ".wav";
    EXPECT_EQ(theirs->second.audioPath, path);
    const auto objects = service->storedObjects();
    ASSERT_TRUE(objects.contains(path));
    EXPECT_EQ(objects.at(path).sha256, test::sha256Hex(recording));
    EXPECT_FALSE(objects.contains(other.userID + "/" + first + ".wav"));
    const auto asks = service->requests(FakeRoute::transcribe);
    ASSERT_EQ(asks.size(), 1U);
    EXPECT_NE(asks[0].body.find(meeting), std::string::npos);
    EXPECT_EQ(asks[0].header("Authorization"), "Bearer " + other.accessToken);
    const CaptureSpoolManifest finished =
        CaptureSpoolManifestStore(support / "Quorvane" / "Captures").load(taken);
    EXPECT_EQ(finished.state, State::complete);
    EXPECT_EQ(finished.meetingId, UUID::fromString(meeting));
    EXPECT_EQ(finished.userId, UUID::fromString(other.userID));
  };
  for (const TakenUpKill& kill : takenUpKills()) {
    SCOPED_TRACE(kill.name);
    killThenRetry(kill);
  }
}

// Without a prepare answer the upload makes its meeting, whose id and owner must be on disk before
// anything is sent: a disk that refuses either keeps the upload from sending anything, and the next
// Retry makes the meeting under the id it then saved.
TEST(StopUpload, AnUploadThatMakesItsMeetingSendsNothingBeforeItsIdIsSaved) {
  const struct {
    const char* name;
    int savesFirst;  // The Retry saves the manifest as it takes it up, as the upload queues it,
                     // then as the upload starts and records whose meeting it makes.
  } refusals[] = {{"the meeting's id refused", 1}, {"the meeting's owner refused", 2}};
  const auto refuseThenRetry = [](int savesFirst) {
    test::CaptureRig rig;
    rig.launchSignedIn();
    CaptureSpoolManifest manifest =
        rig.manifestIn(State::failed, writersRecording(rig.spool(), 1600).string());
    manifest.meetingId.reset();
    CaptureSpoolManifestStore(rig.spool()).save(manifest);
    const auto sentToTheMeeting = [&rig] {
      return rig.h.service.requestCount(FakeRoute::limits) +
             rig.h.service.requestCount(FakeRoute::insertMeeting) +
             rig.h.service.requestCount(FakeRoute::putObject);
    };
    rig.files->inject(test::FileOperation::writeNewFile, ENOSPC, savesFirst, 1);
    rig.h.thenChoose("OK");
    rig.delegate().retryUploadCard(manifest.manifestId.lowercaseString());
    ASSERT_TRUE(rig.h.settleUntil([&] { return rig.delegate().conditions().uploadsPending == 0; }));
    EXPECT_EQ(sentToTheMeeting(), 0U);
    ASSERT_EQ(rig.h.alerts.size(), 1U);
    EXPECT_EQ(rig.h.alerts[0].message, "Could not upload the recording");
    const CaptureSpoolManifest refused =
        CaptureSpoolManifestStore(rig.spool()).load(manifest.manifestId);
    EXPECT_EQ(refused.state, State::failed);
    ASSERT_TRUE(refused.lastError);
    EXPECT_EQ(refused.lastError->message, "Quorvane could not save capture recovery state.");

    rig.delegate().retryUploadCard(manifest.manifestId.lowercaseString());
    ASSERT_TRUE(rig.h.settleUntil([&] { return rig.delegate().conditions().uploadsPending == 0; }));
    const CaptureSpoolManifest uploaded =
        CaptureSpoolManifestStore(rig.spool()).load(manifest.manifestId);
    EXPECT_EQ(uploaded.state, State::complete);
    EXPECT_EQ(uploaded.userId, UUID::fromString(rig.h.service.currentSession().userID));
    const auto meetings = rig.h.service.meetings();
    ASSERT_EQ(meetings.size(), 1U);
    EXPECT_EQ(UUID::fromString(meetings.begin()->first), uploaded.meetingId);
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    refuseThenRetry(refusal.savesFirst);
  }
}

TEST_F(StopUploadTest, RetryNeverTakesTheScreenFromARecordingNorRunsTwice) {
  launchSignedIn();
  const std::filesystem::path wav = audioFile();
  CaptureSpoolManifest recovered = manifestIn(State::failed, wav.string());
  store().save(recovered);
  record();
  const UUID recording = delegate().activeManifest()->manifestId;
  delegate().retryUploadCard(recovered.manifestId.lowercaseString());
  h.loop.settle();
  EXPECT_EQ(delegate().activeManifest()->manifestId, recording);
  EXPECT_EQ(stored(recovered.manifestId), recovered);
  delegate().stopCapture(false);
  delegate().retryUploadCard(recovered.manifestId.lowercaseString());  // still finishing
  EXPECT_EQ(stored(recovered.manifestId), recovered);
  h.thenChoose("OK");
  finishNext();

  // Two clicks while the first upload is held: one upload.
  const std::shared_ptr<FakeGate> gate = holdNextUpload();
  delegate().retryUploadCard(recovered.manifestId.lowercaseString());
  ASSERT_TRUE(firstUploadArrived());
  delegate().retryUploadCard(recovered.manifestId.lowercaseString());
  gate->open();
  ASSERT_TRUE(settleUploads());
  EXPECT_EQ(h.service.requests(FakeRoute::putObject).size(), 1U);
  EXPECT_EQ(stored(recovered.manifestId)->state, State::complete);
}

// While the page records its microphone the screen shows that recording: a Retry waits, and an
// upload already running when the page began never takes the recording off the screen.
TEST_F(StopUploadTest, ThePagesRecordingKeepsTheScreenFromUploads) {
  launchSignedIn();
  CaptureSpoolManifest recovered = manifestIn(State::failed, audioFile().string());
  store().save(recovered);
  CaptureSpoolManifest running = manifestIn(State::failed, audioFile().string());
  store().save(running);
  const std::shared_ptr<FakeGate> gate =
      holdNextUpload(FakeReply::json(403, R"({"error":"denied"})"));
  delegate().retryUploadCard(running.manifestId.lowercaseString());
  ASSERT_TRUE(firstUploadArrived());

  delegate().setMicrophoneCapture(true);
  const auto recordingShown = [&] {
    EXPECT_TRUE(delegate().conditions().recording);
    EXPECT_EQ(delegate().captureState().phase, Phase::recording);
  };
  recordingShown();
  delegate().retryUploadCard(recovered.manifestId.lowercaseString());
  h.loop.settle();
  recordingShown();
  EXPECT_EQ(stored(recovered.manifestId), recovered);

  h.responder.then([&](appkit::NSAlert& alert) {
    EXPECT_EQ(alert.messageText(), "Could not upload the recording");
    recordingShown();  // also while the failure is being told
    alert.respond(*alert.responseForButton("OK"));
  });
  gate->open();
  ASSERT_TRUE(settleUploads());
  EXPECT_EQ(stored(running.manifestId)->state, State::failed);
  recordingShown();
  EXPECT_EQ(h.service.requests(FakeRoute::putObject).size(), 1U);
}

// ----- overlapping captures -----

TEST_F(StopUploadTest, AnEarlierReportUploadsToItsOwnMeetingAndLeavesTheNewCaptureAlone) {
  launchSignedIn();
  const UUID a = record();
  const std::string meetingA = *delegate().captureState().meetingID;
  const std::string storageA = delegate().activePreparation()->upload.storagePath;
  delegate().stopCapture(true);
  const UUID b = record();
  ASSERT_NE(a, b);
  const CaptureSpoolManifest recordingB = *delegate().activeManifest();
  const std::string meetingB = *delegate().captureState().meetingID;

  Log::Capture log;
  finishNext();  // A's report arrives while B records
  ASSERT_TRUE(settleUploads());
  EXPECT_EQ(stored(a)->state, State::complete);
  EXPECT_EQ(h.service.storedObjects().count(storageA), 1U);
  const auto patches = h.service.requests(FakeRoute::patchMeeting);
  ASSERT_EQ(patches.size(), 1U);
  EXPECT_NE(patches[0].query.find(meetingA), std::string::npos);
  // B is untouched: its manifest, its meeting, its phase, and no navigation.
  EXPECT_EQ(delegate().activeManifest(), recordingB);
  EXPECT_EQ(stored(b), recordingB);
  EXPECT_EQ(delegate().captureState().meetingID, meetingB);
  EXPECT_EQ(delegate().captureState().phase, Phase::recording);
  EXPECT_FALSE(openedAMeeting());
}

TEST_F(StopUploadTest, TwoFinishingCapturesAreBothHandledAndQuittingWaitsForBoth) {
  launchSignedIn();
  const UUID a = record();
  delegate().stopCapture(true);
  const UUID b = record();
  delegate().stopCapture(true);
  h.loop.settle();
  EXPECT_EQ(runner->pendingRuns(), 2U);

  for (int finished = 0; finished < 2; ++finished) {
    h.alerts.clear();
    h.thenChoose("Wait");
    EXPECT_EQ(h.application.terminate(), appkit::NSApplicationTerminateReply::terminateCancel);
    ASSERT_EQ(h.alerts.size(), 1U);
    EXPECT_EQ(h.alerts[0].message, "Finishing recording");
    finishNext();
  }
  ASSERT_TRUE(settleUploads());
  EXPECT_EQ(stored(a)->state, State::complete);
  EXPECT_EQ(stored(b)->state, State::complete);
  EXPECT_EQ(h.service.requests(FakeRoute::putObject).size(), 2U);
}

TEST_F(StopUploadTest, AHeldUploadFinishingDuringTheNextRecordingDoesNotNavigate) {
  launchSignedIn();
  const UUID a = record();
  const std::shared_ptr<FakeGate> gate = holdNextUpload();
  delegate().stopCapture(true);
  finishNext();
  ASSERT_TRUE(firstUploadArrived());
  const UUID b = record();
  const CaptureSpoolManifest recordingB = *delegate().activeManifest();
  Log::Capture log;
  gate->open();
  ASSERT_TRUE(settleUploads());
  EXPECT_EQ(stored(a)->state, State::complete);
  EXPECT_EQ(stored(b), recordingB);
  EXPECT_EQ(delegate().activeManifest(), recordingB);
  EXPECT_EQ(delegate().captureState().phase, Phase::recording);
  EXPECT_TRUE(delegate().activePreparation());
  EXPECT_FALSE(openedAMeeting());
}

// A start that took the foreground failed before it had audio; the upload still on screen then
// ends: the screen stops saying it uploads, and shows its failure.
TEST(StopUpload, AnUploadEndingBehindAFailedStartLeavesNoUploadOnScreen) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the upload fails" : "the upload succeeds");
    EndRig rig;
    rig.launchSignedIn();
    const UUID a = rig.record();
    const std::shared_ptr<FakeGate> gate = rig.holdNextUpload(
        fails ? FakeReply::json(403, R"({"error":"denied"})") : FakeReply::json(200, "{}"));
    rig.delegate().stopCapture(true);
    rig.finishNext();
    ASSERT_TRUE(rig.firstUploadArrived());
    ASSERT_EQ(rig.delegate().captureState().phase, Phase::uploading);

    rig.h.service.script(FakeRoute::prepareCapture,
                         FakeReply::errorEnvelope(503, "temporarilyUnavailable", "Try later."));
    rig.delegate().requestStartCapture({}, true);
    ASSERT_TRUE(rig.h.settleUntil([&] { return !rig.delegate().captureStartInFlight(); }));
    ASSERT_NE(rig.delegate().activeManifest()->manifestId, a);
    if (fails) rig.h.thenChoose("OK");
    gate->open();
    ASSERT_TRUE(rig.settleUploads());

    const MacCaptureState& state = rig.delegate().captureState();
    if (!fails) {
      EXPECT_EQ(rig.stored(a)->state, State::complete);
      EXPECT_EQ(state.phase, Phase::idle);
      EXPECT_FALSE(state.upload);
      EXPECT_FALSE(rig.card->card());
      EXPECT_FALSE(rig.panel->isVisible());
      continue;
    }
    EXPECT_EQ(rig.stored(a)->state, State::failed);
    EXPECT_EQ(state.phase, Phase::failed);
    ASSERT_TRUE(state.upload);
    EXPECT_EQ(state.upload->manifestID, a.lowercaseString());
    EXPECT_TRUE(state.upload->lastError);
    ASSERT_TRUE(rig.card->card());
    EXPECT_EQ(rig.card->card()->id, a.lowercaseString());
    EXPECT_TRUE(rig.panel->isVisible());
  }
}

// An upload that ends after the account changed keeps its result in its manifest but opens no
// meeting in the window of whoever is signed in now.
TEST_F(StopUploadTest, AnUploadEndingAfterTheAccountChangedOpensNoMeeting) {
  launchSignedIn();
  const UUID a = record();
  const std::shared_ptr<FakeGate> gate = holdNextUpload();
  delegate().stopCapture(true);
  finishNext();
  ASSERT_TRUE(firstUploadArrived());
  // The account holder loses the session (its refresh was refused), and the user signs in again,
  // as the sign-in does it, to whichever account; the main window keeps its page meanwhile.
  delegate().auth()->signOut();
  ASSERT_TRUE(delegate().windowController()->web());
  delegate().bumpAccountEpoch();
  CaptureConditions conditions = delegate().conditions();
  conditions.signedIn = true;
  delegate().setConditions(conditions);
  gate->open();
  ASSERT_TRUE(settleUploads());

  EXPECT_EQ(stored(a)->state, State::complete);
  EXPECT_FALSE(openedAMeeting());
  EXPECT_NE(delegate().captureState().phase, Phase::uploading);
  EXPECT_FALSE(delegate().captureState().upload);
  EXPECT_FALSE(card->card());
}

TEST_F(StopUploadTest, DiscardingAFinishingCaptureSparesTheNextOne) {
  launchSignedIn();
  const UUID a = record();
  delegate().discardCapture();
  const UUID b = record();
  const CaptureSpoolManifest recordingB = *delegate().activeManifest();
  finishNext();
  EXPECT_FALSE(stored(a));
  EXPECT_EQ(stored(b), recordingB);
  EXPECT_EQ(delegate().activeManifest(), recordingB);
  EXPECT_TRUE(delegate().activePreparation());
  EXPECT_TRUE(delegate().capture());
}

// ----- the main loop while a recording stops -----

// The wait for the writer and the teardown go to a worker: the stop request returns with the
// capture finalizing, nothing gives up on a writer that takes long (ten minutes here, on the
// manual clock) nor uploads before it ends, and its report alone ends the finalizing and uploads
// the recording. How long the main loop's turns take meanwhile is measured by the capture stop
// benchmark.
TEST(StopUploadTiming, TheWritersReportAloneEndsTheStopHoweverLongItTakes) {
  EndRig rig;
  rig.launchSignedIn();
  const UUID id = rig.record();
  rig.delegate().stopCapture(true);
  EXPECT_FALSE(rig.delegate().capture());
  rig.h.loop.settle();
  EXPECT_EQ(rig.runner->pendingRuns(), 1U);
  EXPECT_EQ(rig.delegate().captureState().phase, Phase::finalizing);
  EXPECT_EQ(rig.stored(id)->state, State::finalizing);

  rig.h.loop.advance(600);
  EXPECT_EQ(rig.runner->pendingRuns(), 1U);
  EXPECT_TRUE(rig.delegate().finalizingCapture());
  EXPECT_EQ(rig.delegate().captureState().phase, Phase::finalizing);
  EXPECT_EQ(rig.stored(id)->state, State::finalizing);
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::putObject), 0U);
  EXPECT_TRUE(rig.h.alerts.empty());

  rig.finishNext();
  EXPECT_FALSE(rig.delegate().finalizingCapture());
  ASSERT_TRUE(rig.settleUploads());
  EXPECT_EQ(rig.h.service.requestCount(FakeRoute::putObject), 1U);
  EXPECT_EQ(rig.stored(id)->state, State::complete);
  EXPECT_GT(*rig.stored(id)->durationSeconds, 0);
}

// ----- quit rules -----

TEST(StopUpload, QuitRulesProtectRecordingsWithTheirTexts) {
  using Reply = appkit::NSApplicationTerminateReply;
  struct Case {
    const char* name;
    std::function<void(EndRig&)> arrange;
    std::vector<std::string> answers;
    std::vector<std::string> messages;
    Reply reply;
  };
  const auto pending = [](int n) {
    return [n](EndRig& rig) {
      CaptureConditions conditions = rig.delegate().conditions();
      conditions.uploadsPending = n;
      rig.delegate().setConditions(conditions);
    };
  };
  const Case cases[] = {
      {"nothing runs", [](EndRig&) {}, {}, {}, Reply::terminateNow},
      {"one upload, wait",
       pending(1),
       {"Wait"},
       {"Quit while uploads are still finishing?"},
       Reply::terminateCancel},
      {"three uploads, quit anyway",
       pending(3),
       {"Quit Anyway"},
       {"Quit while uploads are still finishing?"},
       Reply::terminateNow},
      {"page records, keep",
       [](EndRig& rig) { rig.delegate().setMicrophoneCapture(true); },
       {"Keep Recording"},
       {"Stop recording and quit?"},
       Reply::terminateCancel},
      {"page records with uploads, stop",
       [&](EndRig& rig) {
         rig.delegate().setMicrophoneCapture(true);
         pending(2)(rig);
       },
       {"Stop and Quit", "Quit Anyway"},
       {"Stop recording and quit?", "Quit while uploads are still finishing?"},
       Reply::terminateNow},
      {"native, keep",
       [](EndRig& rig) { rig.record(); },
       {"Keep Recording"},
       {"Stop recording and quit?"},
       Reply::terminateCancel},
      {"native with uploads, stop: no uploads question",
       [&](EndRig& rig) {
         rig.record();
         pending(2)(rig);
       },
       {"Stop and Quit", "OK"},
       {"Stop recording and quit?", "Recording saved"},
       Reply::terminateNow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndRig rig;
    rig.launchSignedIn();
    c.arrange(rig);
    for (const std::string& answer : c.answers) rig.h.thenChoose(answer);
    EXPECT_EQ(rig.h.application.terminate(), c.reply);
    std::vector<std::string> messages;
    for (const auto& alert : rig.h.alerts) messages.push_back(alert.message);
    EXPECT_EQ(messages, c.messages);
    if (rig.h.alerts.empty()) continue;
    if (c.messages.front() == "Quit while uploads are still finishing?") {
      const std::string n = std::to_string(rig.delegate().conditions().uploadsPending);
      EXPECT_EQ(rig.h.alerts[0].informative,
                n + (n == "1" ? " recording is" : " recordings are") +
                    " still uploading. The audio stays on this Mac, but quitting now means it will "
                    "not reach your meetings.");
    }
  }
}

// The main loop runs while a question is up: once it is answered the rules are applied again from
// the top, so a recording that began meanwhile is asked about and stopped before quitting.
TEST(StopUpload, QuitRulesStartOverAfterEveryQuestion) {
  using Reply = appkit::NSApplicationTerminateReply;
  const struct {
    const char* name;
    bool native;  // else the page begins recording its microphone
    std::string secondAnswer;
    Reply reply;
  } cases[] = {
      {"the page records, stop", false, "Stop and Quit", Reply::terminateNow},
      {"the page records, keep", false, "Keep Recording", Reply::terminateCancel},
      {"a start in flight records, stop", true, "Stop and Quit", Reply::terminateNow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndRig rig;
    rig.launchSignedIn();
    CaptureConditions conditions = rig.delegate().conditions();
    conditions.uploadsPending = 2;
    rig.delegate().setConditions(conditions);
    if (c.native) rig.delegate().requestStartCapture({}, true);
    std::function<void()> answerOnceRecording;
    rig.h.responder.then([&](appkit::NSAlert& alert) {
      EXPECT_EQ(alert.messageText(), "Quit while uploads are still finishing?");
      if (!c.native) {
        rig.delegate().setMicrophoneCapture(true);
        alert.respond(*alert.responseForButton("Quit Anyway"));
        return;
      }
      // The question stays up while the start gets its answer and begins recording.
      const auto deadline = std::chrono::steady_clock::now() + test::kEventPatience;
      answerOnceRecording = [&, deadline] {
        if (!rig.delegate().capture() && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          rig.h.loop.loop().post(answerOnceRecording);
          return;
        }
        EXPECT_TRUE(rig.delegate().capture()) << "the start never began recording";
        alert.respond(*alert.responseForButton("Quit Anyway"));
      };
      rig.h.loop.loop().post(answerOnceRecording);
    });
    rig.h.thenChoose(c.secondAnswer);
    EXPECT_EQ(rig.h.application.terminate(), c.reply);
    ASSERT_EQ(rig.h.alerts.size(), 1U);
    EXPECT_EQ(rig.h.alerts[0].message, "Stop recording and quit?");
    const bool stopped = c.reply == Reply::terminateNow;
    EXPECT_EQ(rig.delegate().conditions().recording, !stopped);
    EXPECT_EQ(rig.delegate().capture() != nullptr, c.native && !stopped);
    EXPECT_EQ(rig.delegate().browserMicrophoneRecording(), !c.native && !stopped);
    EXPECT_EQ(rig.pageEvents("discard-microphone-only").size(), !c.native && stopped ? 1U : 0U);
  }
}

// The page was told to record a hand-off, and a native start came before the page reported. After
// Stop and Quit of the native recording the loop runs under "Recording saved": a recording that
// begins meanwhile is asked about and stopped before the application quits.
TEST(StopUpload, QuitAsksAboutARecordingThatBeganUnderTheSavedRecordingNotice) {
  const struct {
    const char* name;
    std::function<void(EndRig&)> begin;
    bool pageRecords;  // else a native capture
  } cases[] = {
      {"the page reports the hand-off's recording",
       [](EndRig& rig) { rig.delegate().setMicrophoneCapture(true); }, true},
      {"a start from the card",
       [](EndRig& rig) {
         rig.delegate().requestStartCapture({}, false);
         ASSERT_TRUE(rig.h.settleUntil([&] { return !rig.delegate().captureStartInFlight(); }));
         ASSERT_TRUE(rig.delegate().capture());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EndRig rig;
    rig.launchSignedIn();
    rig.handOffToThePage();
    ASSERT_EQ(rig.pageEvents("capture-microphone-only").size(), 1U);
    rig.record();
    rig.h.thenChoose("Stop and Quit");
    rig.h.responder.then([&](appkit::NSAlert& alert) {
      EXPECT_EQ(alert.messageText(), "Recording saved");
      c.begin(rig);
      alert.respond(*alert.responseForButton("OK"));
    });
    rig.h.thenChoose("Stop and Quit");
    EXPECT_EQ(rig.h.application.terminate(), appkit::NSApplicationTerminateReply::terminateNow);
    // The notice between the two questions is answered by the step above, which records nothing.
    std::vector<std::string> questions;
    for (const auto& alert : rig.h.alerts) questions.push_back(alert.message);
    EXPECT_EQ(questions,
              (std::vector<std::string>{"Stop recording and quit?", "Stop recording and quit?"}));
    EXPECT_FALSE(rig.delegate().capture());
    EXPECT_FALSE(rig.delegate().captureStartInFlight());
    EXPECT_FALSE(rig.delegate().browserMicrophoneRecording());
    EXPECT_FALSE(rig.delegate().conditions().recording);
    EXPECT_EQ(rig.pageEvents("discard-microphone-only").size(), c.pageRecords ? 1U : 0U);
  }
}

// The quit stopped the native recording, then the page reported its own under the notice and the
// user kept that one: the application runs on, so the stopped recording is offered on the card
// instead of waiting for the next launch.
TEST(StopUpload, AQuitRefusedAfterItStoppedARecordingOffersThatRecording) {
  EndRig rig;
  rig.launchSignedIn();
  rig.handOffToThePage();
  const UUID stopped = rig.record();
  rig.h.thenChoose("Stop and Quit");
  rig.h.responder.then([&](appkit::NSAlert& alert) {
    rig.delegate().setMicrophoneCapture(true);
    alert.respond(*alert.responseForButton("OK"));
  });
  rig.h.thenChoose("Keep Recording");
  EXPECT_EQ(rig.h.application.terminate(), appkit::NSApplicationTerminateReply::terminateCancel);
  EXPECT_TRUE(rig.delegate().browserMicrophoneRecording());
  const std::optional<CaptureSpoolManifest> kept = rig.stored(stopped);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->state, State::failed);
  ASSERT_TRUE(kept->audioFilePath);
  EXPECT_TRUE(std::filesystem::exists(*kept->audioFilePath));
  EXPECT_TRUE(rig.panel->isVisible());
  ASSERT_TRUE(rig.card->card());
  EXPECT_EQ(rig.card->card()->id, stopped.lowercaseString());
}

TEST_F(StopUploadTest, StopAndQuitKeepsTheRecordingAndSaysWhereItIs) {
  launchSignedIn();
  const UUID id = record();
  h.thenChoose("Stop and Quit");
  h.thenChoose("OK");
  EXPECT_EQ(h.application.terminate(), appkit::NSApplicationTerminateReply::terminateNow);
  ASSERT_EQ(h.alerts.size(), 2U);
  const CaptureSpoolManifest manifest = *stored(id);
  EXPECT_EQ(manifest.state, State::recording);
  EXPECT_EQ(h.alerts[1].style, appkit::NSAlertStyle::informational);
  EXPECT_EQ(h.alerts[1].informative,
            "It was not uploaded, because Quorvane is quitting.\n\n" + *manifest.audioFilePath);
  EXPECT_TRUE(std::filesystem::exists(*manifest.audioFilePath));
  EXPECT_FALSE(delegate().capture());
  EXPECT_FALSE(delegate().conditions().recording);
}

// The notice after Stop and Quit runs with the loop going: nothing may still say paused then.
TEST_F(StopUploadTest, StopAndQuitOfAPausedRecordingLeavesNothingPaused) {
  launchSignedIn();
  record();
  delegate().setCapturePaused(true);
  h.thenChoose("Stop and Quit");
  std::optional<MacCaptureState> duringNotice;
  h.responder.then([this, &duringNotice](appkit::NSAlert& alert) {
    duringNotice = delegate().captureState();
    alert.respond(*alert.responseForButton("OK"));
  });
  EXPECT_EQ(h.application.terminate(), appkit::NSApplicationTerminateReply::terminateNow);
  ASSERT_TRUE(duringNotice);
  EXPECT_FALSE(duringNotice->compatibilityConditions.paused);
  EXPECT_FALSE(duringNotice->compatibilityConditions.recording);
  EXPECT_NE(duringNotice->phase, Phase::paused);
  EXPECT_FALSE(delegate().status()->conditions().paused);
}

TEST_F(StopUploadTest, AStopArrivingWhileTheQuitQuestionIsUpIsNotStoppedTwice) {
  launchSignedIn();
  record();
  // The page stops the capture while the question is up; the finishing capture then keeps the
  // application running.
  h.responder.then([this](appkit::NSAlert& alert) {
    delegate().stopCapture(true);
    alert.respond(*alert.responseForButton("Stop and Quit"));
  });
  h.thenChoose("Wait");
  EXPECT_EQ(h.application.terminate(), appkit::NSApplicationTerminateReply::terminateCancel);
  ASSERT_EQ(h.alerts.size(), 1U);
  EXPECT_EQ(h.alerts[0].message, "Finishing recording");

  // Restart while finishing is refused and does not relaunch a later quit.
  h.thenChoose("Wait");
  delegate().restart();
  EXPECT_FALSE(delegate().relaunchAfterQuit());
  finishNext();
  ASSERT_TRUE(settleUploads());
  EXPECT_FALSE(delegate().finalizingCapture());
}

}  // namespace
}  // namespace quorvane
