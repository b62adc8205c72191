// The capture road through the coordinator over the loopback service and the simulated audio
// hardware: the spool and the upload card, the start with its prepare and reuse rules, the choice
// between a native recording and the page's recorder, held requests, the running capture and the
// account.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "CaptureRig.hpp"
#include "Platform/AVFAudio/AVCaptureDevice.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/WebKit/WKWebsiteDataStore.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "QuorvaneApp/Service/Keychain.hpp"
#include "QuorvaneApp/WebShell/SignInView.hpp"
#include "QuorvaneApp/WebShell/WebWindowController.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeBrowser.hpp"
#include "Support/FakeWorkspace.hpp"
#include "Support/FaultInjectingFileSystem.hpp"
#include "Support/TestEnvironment.hpp"
#include "Support/WaitUntil.hpp"

namespace quorvane {
namespace {

using Hardware = coreaudio::SimulatedAudioHardware;
using State = CaptureSpoolManifestState;
using Phase = MacCaptureState::Phase;
using test::CaptureRig;
using test::FakeGate;
using test::FakeReply;
using test::FakeRoute;
using test::RecordedRequest;

// Builds a start for a calendar event; the series key joins calendar and event id with a colon, so
// ("cal", "ev") gives "cal:ev". This is the form the reuse tests write into their own failed
// manifests so that a start can match them.
WebBridge::CaptureStartContext calendarStart(std::string calendarID, std::string eventID,
                                             std::string title) {
  WebBridge::CaptureStartContext context;
  WebBridge::CaptureStartContext::Calendar calendar;
  calendar.calendarID = calendarID;
  calendar.eventID = eventID;
  calendar.seriesKey = calendarID + ":" + eventID;
  calendar.title = std::move(title);
  calendar.startsAt = "2026-12-12T16:00:00Z";
  context.calendar = std::move(calendar);
  return context;
}

// A start that names only a meeting id, passed on exactly as given, so the tests see how the
// coordinator trims and checks it.
WebBridge::CaptureStartContext meetingStart(std::string meetingID) {
  WebBridge::CaptureStartContext context;
  context.meetingID = std::move(meetingID);
  return context;
}

// What the page is told when the prepare fails without a message of the service's own: both the
// signed-out case and the answer without an envelope expect it.
constexpr const char* kUnreachable =
    "Quorvane could not reach the server to prepare that recording. Try again when the connection "
    "is stable.";

// How the development service refuses a request body larger than it reads.
constexpr const char* kTooLarge = "The request is larger than the server accepts.";

// gtest builds the fixture anew for each test, so every test gets its own rig with its own
// harness, simulated hardware, spool and recording page.
class CaptureRoadTest : public ::testing::Test, public CaptureRig {};

// ----- the spool and the upload card -----

TEST_F(CaptureRoadTest, TheForegroundManifestIsMirroredIntoTheStateTheCardAndItsPanel) {
  // The card and its panel are attached with no launch, and the test calls adoptManifest itself,
  // so no start or refresh writes to the screen in between.
  auto card = UploadRecapCardController::create({});
  auto panel = appkit::NSPanel::create({0, 0, 392, 220}, 19);
  delegate().attachUploadCard(card, panel);
  // One adopted manifest. `audio` gives it an audio path; `bytes` and `uploaded` become its
  // audioBytes and uploadedBytes. The rest is what should show: the phase, the card's progress and
  // whether the panel comes up.
  struct Case {
    State state;
    bool audio;
    std::optional<std::int64_t> bytes;
    std::int64_t uploaded;
    std::optional<Phase> phase;  // absent: nothing on screen changes
    std::optional<double> progress;
    bool panelVisible;
  };
  // Progress is uploaded over bytes, so 50 of 200 reads 0.25. An upload of unknown size reads 0.0.
  // A queued manifest has no progress even at 0 bytes. Only a failed manifest with audio brings
  // the panel up, and states with nothing to upload leave the screen idle.
  const Case cases[] = {
      {State::queued, true, std::nullopt, 0, Phase::uploadQueued, std::nullopt, false},
      {State::queued, true, 0, 0, Phase::uploadQueued, std::nullopt, false},
      {State::uploading, true, std::nullopt, 0, Phase::uploading, 0.0, false},
      {State::uploading, true, 200, 50, Phase::uploading, 0.25, false},
      {State::failed, true, 200, 0, Phase::failed, 0.0, true},
      {State::failed, false, std::nullopt, 0, std::nullopt, std::nullopt, false},
      {State::prepared, false, std::nullopt, 0, std::nullopt, std::nullopt, false},
      {State::recording, true, std::nullopt, 0, std::nullopt, std::nullopt, false},
      {State::complete, true, 200, 200, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.state)) + (c.audio ? " with audio" : ""));
    // Every case starts from a blank screen: panel hidden, phase idle, no upload, no card. Without
    // this, the previous case's phase would still be showing in the cases that expect idle.
    panel->orderOut();
    MacCaptureState before = delegate().captureState();
    before.upload.reset();
    before.phase = Phase::idle;
    delegate().setCaptureState(before);
    card->clear();
    // The audio path "/a.wav" is given only in the cases marked with audio.
    CaptureSpoolManifest manifest =
        manifestIn(c.state, c.audio ? std::optional("/a.wav") : std::nullopt);
    manifest.audioBytes = c.bytes;
    manifest.uploadedBytes = c.uploaded;
    // A failed manifest carries a retryable "upload_recording" error, so the state can take over
    // its "HTTP 500" text and the card can offer a retry.
    if (c.state == State::failed) {
      manifest.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "HTTP 500",
                                                     manifest.updatedAt, true};
    }
    delegate().adoptManifest(manifest);

    // Written in every state.
    EXPECT_EQ(CaptureSpoolManifestStore(spool()).load(manifest.manifestId), manifest);
    const MacCaptureState& state = delegate().captureState();
    EXPECT_EQ(panel->isVisible(), c.panelVisible);
    // With no phase expected, the adoption leaves the state idle with no upload and clears the
    // card, even though the manifest itself was still saved.
    if (!c.phase) {
      EXPECT_EQ(state.phase, Phase::idle);
      EXPECT_FALSE(state.upload);
      EXPECT_FALSE(card->card());
      continue;
    }
    EXPECT_EQ(state.phase, *c.phase);
    ASSERT_TRUE(state.upload);
    // Both the state's upload and the card know the manifest by its id in lower case.
    EXPECT_EQ(state.upload->manifestID, manifest.manifestId.lowercaseString());
    // An absent audio size appears as 0 bytes in the state.
    EXPECT_EQ(state.upload->bytes, c.bytes.value_or(0));
    EXPECT_EQ(state.upload->uploadedBytes, c.uploaded);
    EXPECT_EQ(state.lastError,
              c.state == State::failed ? std::optional<std::string>("HTTP 500") : std::nullopt);
    ASSERT_TRUE(card->card());
    EXPECT_EQ(card->card()->id, manifest.manifestId.lowercaseString());
    EXPECT_EQ(card->card()->title, "Standup");
    EXPECT_EQ(card->card()->progress, c.progress);
    // The retry action is offered only for a failed manifest.
    const bool retryOffered = std::any_of(
        card->card()->actions.begin(), card->card()->actions.end(),
        [](const auto& item) { return item.action == UploadRecapCardAction::retryUpload; });
    EXPECT_EQ(retryOffered, c.state == State::failed);
  }

  // A panel the user already sees stays where it is; a manifest without a title is "Recording".
  panel->orderFront();
  // The panel is moved while it is showing. After the next adoption the origin is still (10, 10),
  // so the card places its panel only when it brings it up.
  panel->setFrameOrigin({10, 10});
  CaptureSpoolManifest untitled = manifestIn(State::failed, "/b.wav");
  untitled.title.reset();
  // A second failed manifest takes the card over: its title replaces "Standup".
  delegate().adoptManifest(untitled);
  EXPECT_EQ(panel->frame().origin, (appkit::NSPoint{10, 10}));
  EXPECT_EQ(card->card()->title, "Recording");
}

TEST_F(CaptureRoadTest, SpoolFailuresAreReportedAndTheCardStillFollowsTheManifest) {
  launch();
  // From now on every new file fails with EIO, so saving the prepared manifest fails. That failure
  // becomes the state's lastError text.
  files->inject(test::FileOperation::writeNewFile, EIO);
  delegate().adoptManifest(manifestIn(State::prepared, std::nullopt));
  EXPECT_EQ(delegate().captureState().lastError, "Quorvane could not save capture recovery state.");

  // A queued manifest's own (absent) error replaces the save failure's text.
  delegate().adoptManifest(manifestIn(State::queued, "/a.wav"));
  EXPECT_EQ(delegate().captureState().phase, Phase::uploadQueued);
  EXPECT_EQ(delegate().captureState().lastError, std::nullopt);

  // The write fault is cleared before the listing fault is injected, so only reading the spool
  // folder fails from here on.
  files->heal();
  files->inject(test::FileOperation::listDirectory, EACCES);
  // The capture is opened before the listing, so it catches the line logged by
  // storedCaptureManifests.
  Log::Capture log;
  // When the folder cannot be listed, the stored list comes back empty and the failure goes to the
  // state and the log; nothing is thrown.
  EXPECT_TRUE(delegate().storedCaptureManifests().empty());
  EXPECT_EQ(delegate().captureState().lastError,
            "Quorvane could not load saved capture recovery state.");
  EXPECT_TRUE(log.contains("[quorvane] could not load capture recovery state: "));
}

TEST_F(CaptureRoadTest, ASuccessfulUploadWalksEveryStateToCompleteWithItsCleanupTime) {
  launch();
  // 1234 bytes of 'x': the upload record takes its sizes from this file, not from the manifest.
  const std::filesystem::path audio = support / "take.wav";
  std::ofstream(audio) << std::string(1234, 'x');
  // Every state is tried. Each one ends complete except discarded, which stays discarded.
  for (const State from :
       {State::prepared, State::recording, State::finalizing, State::queued, State::uploading,
        State::uploaded, State::failed, State::transcribeRequested, State::transcribing,
        State::reconcilePending, State::complete, State::discarded}) {
    SCOPED_TRACE(rawValue(from));
    CaptureSpoolManifest manifest = manifestIn(from, std::nullopt);
    delegate().adoptManifest(manifest);
    // The clock moves 5 s after each adoption, so a cleanup time equal to now plus 86400 s (one
    // day) shows it was taken when the upload was recorded, not when the manifest was adopted.
    h.loop.advance(5);
    delegate().recordSuccessfulUploadManifest(manifest.manifestId, audio);
    const CaptureSpoolManifest saved = CaptureSpoolManifestStore(spool()).load(manifest.manifestId);
    EXPECT_EQ(saved.state, from == State::discarded ? State::discarded : State::complete);
    EXPECT_EQ(saved.cleanupAfter, h.loop.clock()->now().addingTimeInterval(86400));
    // Both the audio size and the uploaded size become the file's size, 1234.
    EXPECT_EQ(saved.audioBytes, 1234);
    EXPECT_EQ(saved.uploadedBytes, 1234);
    EXPECT_EQ(saved.audioFilePath, audio.string());
  }
}

TEST_F(CaptureRoadTest, AFlowNeverWritesAnotherCapturesManifestIntoTheScreen) {
  launch();
  const CaptureSpoolManifest background = manifestIn(State::uploading, "/b.wav");
  // The background manifest goes straight into the store and is never adopted, so only the
  // foreground one is on screen.
  CaptureSpoolManifestStore(spool()).save(background);
  const CaptureSpoolManifest foreground = manifestIn(State::queued, "/f.wav");
  delegate().adoptManifest(foreground);

  // Failing the background manifest rewrites only its own stored file. The active manifest, the
  // phase and the upload on screen stay with the foreground capture.
  delegate().failManifest(background.manifestId, "upload_recording", "broken pipe");
  EXPECT_EQ(CaptureSpoolManifestStore(spool()).load(background.manifestId).state, State::failed);
  EXPECT_EQ(delegate().activeManifest()->manifestId, foreground.manifestId);
  EXPECT_EQ(delegate().captureState().phase, Phase::uploadQueued);
  EXPECT_EQ(delegate().captureState().upload->manifestID, foreground.manifestId.lowercaseString());
  // The card lookup matches the lower-case id. The same id in the upper case that uuidString gives
  // finds nothing.
  EXPECT_EQ(delegate().manifestForCard(background.manifestId.lowercaseString())->state,
            State::failed);
  EXPECT_FALSE(delegate().manifestForCard(background.manifestId.uuidString()));
}

// ----- start and prepare -----

TEST_F(CaptureRoadTest, ANativeStartRecordsTheMeetingsAudioBesideTheManifests) {
  launchSignedIn();
  WebBridge::CaptureStartContext unplugged;
  unplugged.microphoneUID = "unplugged-uid";  // the default input records instead
  start(unplugged);
  // The start still records even though its microphone UID names no device.
  ASSERT_TRUE(delegate().capture());

  const std::vector<CaptureSpoolManifest> manifests = stored();
  ASSERT_EQ(manifests.size(), 1U);
  const CaptureSpoolManifest& manifest = manifests.front();
  EXPECT_EQ(manifest.state, State::recording);
  // A new capture uses its manifest id as its idempotency key, and the prepare request sends that
  // key in lower case.
  EXPECT_EQ(manifest.manifestId, manifest.idempotencyKey);
  EXPECT_EQ(manifest.bridgeVersion, 9);
  EXPECT_EQ(manifest.userId, UUID::fromString(h.service.currentSession().userID));
  EXPECT_EQ(manifest.capturePath, "native-process");
  ASSERT_TRUE(manifest.audioFilePath);
  // The audio file sits in the spool folder beside the manifests, named by a UUID of its own, in
  // upper case and different from the manifest id.
  const std::filesystem::path audio(*manifest.audioFilePath);
  EXPECT_EQ(audio.parent_path(), spool());
  EXPECT_EQ(audio.extension(), ".wav");
  const std::optional<UUID> fileID = UUID::fromString(audio.stem().string());
  ASSERT_TRUE(fileID);
  EXPECT_EQ(audio.stem().string(), fileID->uuidString());  // upper case
  EXPECT_NE(*fileID, manifest.manifestId);

  // The start named no meeting, so the request carries no meeting id but a meeting id made by the
  // client, and a title that begins with "Recording —".
  const MacPrepareCaptureRequest request = lastPrepareRequest();
  EXPECT_EQ(request.contractVersion, 1);
  EXPECT_EQ(request.idempotencyKey, manifest.idempotencyKey.lowercaseString());
  EXPECT_EQ(request.client, (MacClientDescriptor{10, "1.0.0"}));
  ASSERT_TRUE(request.clientMeetingId);
  EXPECT_TRUE(UUID::fromString(*request.clientMeetingId));
  EXPECT_EQ(request.meetingId, std::nullopt);
  ASSERT_TRUE(request.title);
  EXPECT_EQ(request.title->rfind("Recording \u2014 ", 0), 0U);
  // A native-process start asks for both sources; the browser path later asks only for the first.
  EXPECT_EQ(request.requestedSources, (MacRequestedSources{true, true}));
  EXPECT_EQ(request.capturePath, MacCapturePath::nativeProcess);
  EXPECT_EQ(request.noteMode, MacPrepareNoteMode::none);

  const MacCaptureState& state = delegate().captureState();
  // The state mirrors the running capture: recording, the prepared meeting's id in lower case, and
  // both sources capturing.
  EXPECT_TRUE(state.compatibilityConditions.recording);
  EXPECT_EQ(state.phase, Phase::recording);
  EXPECT_EQ(state.meetingID, manifest.meetingId->lowercaseString());
  EXPECT_EQ(state.actualSources.system, MacCaptureState::SourceStatus::capturing);
  EXPECT_EQ(state.actualSources.mic, MacCaptureState::SourceStatus::capturing);
  // The page is told once which input records: "mic-uid", the default, not the unplugged UID the
  // start asked for.
  const auto inputs = events("audio-inputs");
  ASSERT_EQ(inputs.size(), 1U);
  EXPECT_EQ(inputs[0].arguments.at("a"), webkit::JSValue("mic-uid"));
  EXPECT_TRUE(delegate().levelPumpRunning());
  EXPECT_TRUE(captureErrors().empty());
}

TEST(CaptureRoad, TheNativeChoiceFollowsWhatTheHardwareAllows) {
  // `arrange` gets the simulated hardware and the meeting app's audio object. `fallback` is the
  // reason sent to the page when it is handed the recording.
  struct Case {
    const char* name;
    std::function<void(Hardware&, coreaudio::AudioObjectID)> arrange;
    std::optional<std::string> fallback;  // absent: the start fails
    WebBridge::CaptureStartContext context = {};
  };
  WebBridge::CaptureStartContext browserTab;
  browserTab.capturePath = "web-tab";
  // Each case is a way the system audio cannot be recorded. All of them hand off to the page
  // except an unreadable process list, which fails the start with an "initialize_native_capture"
  // error.
  const Case cases[] = {
      {"browser meeting", [](Hardware&, auto) {}, "browser-meeting", browserTab},
      {"process list unreadable",
       [](Hardware& hw, auto) {
         // Reading the system object's process list fails with status -1.
         hw.failProperty(coreaudio::kAudioObjectSystemObject,
                         coreaudio::kAudioHardwarePropertyProcessObjectList, -1);
       },
       std::nullopt},
      {"no app playing", [](Hardware& hw, auto app) { hw.setProcessRunningOutput(app, false); },
       "no-system-audio-source"},
      {"tap denied", [](Hardware& hw, auto) { hw.setSystemAudioPermitted(false); },
       "system-audio-denied"},
      {"device refuses to start",
       [](Hardware& hw, auto) { hw.failNext(Hardware::Call::deviceStart, -50); },
       "system-audio-unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case, so a hardware fault from one case cannot reach the next.
    CaptureRig rig;
    rig.launchSignedIn();
    c.arrange(rig.hw, rig.meetingApp);
    Log::Capture log;
    rig.start(c.context);

    EXPECT_FALSE(rig.delegate().capture());
    std::vector<std::string> reasons;
    // Collects the "r" argument (the reason) of every hand-off sent to the page.
    for (const auto& script : rig.events("capture-microphone-only")) {
      reasons.push_back(*script.arguments.at("r").asString());
    }
    // A hand-off leaves no manifest: the page's recorder takes the meeting and the native side
    // stores nothing.
    if (c.fallback) {
      EXPECT_EQ(reasons, std::vector<std::string>{*c.fallback});
      EXPECT_TRUE(rig.stored().empty());
      continue;
    }
    EXPECT_TRUE(reasons.empty());
    ASSERT_TRUE(rig.delegate().activeManifest());
    EXPECT_EQ(rig.delegate().activeManifest()->state, State::failed);
    EXPECT_EQ(rig.delegate().activeManifest()->lastError->step, "initialize_native_capture");
    EXPECT_EQ(rig.captureErrors(),
              std::vector<std::string>{"Quorvane could not initialize that recording. Try again "
                                       "after checking audio permissions."});
    EXPECT_TRUE(log.contains("[quorvane] could not initialize native capture: "));
  }
}

TEST_F(CaptureRoadTest, AHandOffRetiresTheManifestAndTellsThePageOnceTheMicrophoneWasAsked) {
  using avfaudio::AVAuthorizationStatus;
  using avfaudio::AVCaptureDevice;
  // No app is playing output, so the native path hands the recording to the page.
  hw.setProcessRunningOutput(meetingApp, false);
  launchSignedIn();
  // The microphone has not been asked yet, so the hand-off must first ask and wait for the answer.
  AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::notDetermined);
  delegate().requestStartCapture({}, true);
  // The start is now parked on the question. While it waits, nothing is stored or active and the
  // page has not been told.
  ASSERT_TRUE(h.settleUntil([] { return AVCaptureDevice::pendingAccessRequests() == 1; }));
  EXPECT_TRUE(stored().empty());
  EXPECT_FALSE(delegate().activeManifest());
  EXPECT_FALSE(delegate().activePreparation());
  EXPECT_TRUE(events("capture-microphone-only").empty());  // the question is still open
  // A grant ends the start. The page gets one hand-off whose "m" argument is the meeting id the
  // state shows.
  AVCaptureDevice::answerPendingAccessRequests(true);
  h.loop.settle();
  EXPECT_FALSE(delegate().captureStartInFlight());
  EXPECT_EQ(delegate().captureState().permissions.microphone, MacPermissionStatus::granted);
  const auto handOffs = events("capture-microphone-only");
  ASSERT_EQ(handOffs.size(), 1U);
  EXPECT_EQ(*handOffs[0].arguments.at("m").asString(), delegate().captureState().meetingID);

  // Not asked by the page: the main window comes up and opens the draft instead.
  start({}, false);
  EXPECT_EQ(events("capture-microphone-only").size(), 1U);
  // The draft opens in the main window's web view: the last load is the new-meeting page, whose
  // query carries the same reason a hand-off to the page would carry.
  const auto& main = delegate().windowController();
  EXPECT_TRUE(main->window()->isVisible());
  ASSERT_TRUE(main->web() && !main->web()->loads().empty());
  const webkit::WKLoad& draft = main->web()->loads().back();
  ASSERT_TRUE(draft.request);
  EXPECT_EQ(draft.request->url.path(), "/meetings/new");
  EXPECT_NE(draft.request->url.absoluteString().find(
                "&mode=record&source=mic&why=no-system-audio-source"),
            std::string::npos);

  // The account changes while the question is open: the draft is not the new account's.
  AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::notDetermined);
  delegate().requestStartCapture({}, true);
  ASSERT_TRUE(h.settleUntil([] { return AVCaptureDevice::pendingAccessRequests() == 1; }));
  // The sign-out comes between the question and its answer. After the grant the count is still 1,
  // the earlier hand-off only.
  delegate().signOut();
  AVCaptureDevice::answerPendingAccessRequests(true);
  h.loop.settle();
  EXPECT_EQ(events("capture-microphone-only").size(), 1U);
}

// Until the page was told to record the prepared draft, the hand-off is the recorder: a start
// from the card or the menu while the microphone question is up records nothing beside it.
TEST_F(CaptureRoadTest, NoStartBesideAHandOffWaitingForTheMicrophoneQuestion) {
  using avfaudio::AVCaptureDevice;
  launchSignedIn();
  AVCaptureDevice::setAuthorizationStatusForAudio(avfaudio::AVAuthorizationStatus::notDetermined);
  WebBridge::CaptureStartContext browserTab;
  browserTab.capturePath = "web-tab";
  // A start asked for by the page, on the browser path, waits on the microphone question; the next
  // start comes from outside the page while that question is up.
  delegate().requestStartCapture(browserTab, true);
  ASSERT_TRUE(h.settleUntil([] { return AVCaptureDevice::pendingAccessRequests() == 1; }));
  delegate().requestStartCapture({}, false);
  AVCaptureDevice::answerPendingAccessRequests(true);
  ASSERT_TRUE(h.settleUntil([&] { return !delegate().captureStartInFlight(); }));
  h.loop.settle();

  // A single prepare was made: the second start made none of its own.
  EXPECT_EQ(h.service.requestCount(FakeRoute::prepareCapture), 1U);
  EXPECT_FALSE(delegate().capture());
  EXPECT_FALSE(delegate().conditions().recording);
  EXPECT_EQ(events("capture-microphone-only").size(), 1U);
  delegate().setMicrophoneCapture(true);  // the page then reports its recording
  // Once the hand-off has reached the page, the page's report of its recording is taken.
  EXPECT_TRUE(delegate().browserMicrophoneRecording());
}

// A stop or a discard that arrives while a start waits for the service or the microphone question
// ends that start: nothing records afterwards, and the prepared capture leaves nothing behind.
TEST(CaptureRoad, AStopOrDiscardWhileAStartIsInFlightEndsThatStart) {
  using avfaudio::AVCaptureDevice;
  const struct {
    // `handOff` parks the start on the microphone question. Otherwise a native start waits for a
    // held prepare.
    const char* name;
    bool handOff;  // else a native start whose prepare answer is held
    bool discard;
  } cases[] = {
      {"stop while the prepare is held", false, false},
      {"discard while the prepare is held", false, true},
      {"stop while the microphone is asked", true, false},
      {"discard while the microphone is asked", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    rig.launchSignedIn();
    // The gate holds the service's answer until the test opens it.
    auto gate = std::make_shared<FakeGate>();
    WebBridge::CaptureStartContext context;
    if (c.handOff) {
      AVCaptureDevice::setAuthorizationStatusForAudio(
          avfaudio::AVAuthorizationStatus::notDetermined);
      context.capturePath = "web-tab";
    } else {
      // The held answer is a valid prepared capture, so without the stop or discard this start
      // would record.
      FakeReply held = FakeReply::envelope(
          R"({"meetingId":"5d2c8a4e-1b3f-4c6d-8e7f-9a0b1c2d3e4f","title":"T","status":"prepared",)"
          R"("idempotencyKey":"k","calendarLinkApplied":false,"upload":{"storagePath":"u/m.wav",)"
          R"("maxUploadBytes":1000000,"resumableSupported":false},"capturePath":"native-process"})");
      held.gate = gate;
      rig.h.service.script(FakeRoute::prepareCapture, held);
    }
    rig.delegate().requestStartCapture(context, true);
    // Waits until the start is parked: either the question is pending or the prepare has reached
    // the service.
    ASSERT_TRUE(rig.h.settleUntil([&] {
      return c.handOff ? AVCaptureDevice::pendingAccessRequests() == 1
                       : rig.h.service.requestCount(FakeRoute::prepareCapture) == 1;
    }));
    if (c.discard) {
      rig.delegate().discardCapture();
    } else {
      rig.delegate().stopCapture(true);
    }
    // Only after the stop or discard is the start released: the question is answered with a grant,
    // or the prepared answer gets through.
    if (c.handOff) {
      AVCaptureDevice::answerPendingAccessRequests(true);
    } else {
      gate->open();
    }
    ASSERT_TRUE(rig.h.settleUntil([&] { return !rig.delegate().captureStartInFlight(); }));
    rig.h.loop.settle();

    // The start ended with nothing left: no capture, no hand-off, no manifest in memory or on
    // disk, and no error shown.
    EXPECT_FALSE(rig.delegate().capture());
    EXPECT_FALSE(rig.delegate().conditions().recording);
    EXPECT_TRUE(rig.events("capture-microphone-only").empty());
    EXPECT_FALSE(rig.delegate().activeManifest());
    EXPECT_TRUE(rig.stored().empty());
    EXPECT_TRUE(rig.captureErrors().empty());
    rig.delegate().requestStartCapture({}, true);  // the next start is a start of its own
    EXPECT_TRUE(rig.delegate().captureStartInFlight());
    ASSERT_TRUE(rig.h.settleUntil([&] { return !rig.delegate().captureStartInFlight(); }));
    EXPECT_TRUE(rig.delegate().capture());
  }
}

TEST(CaptureRoad, StartFailuresLeaveAFailedManifestAndTellThePage) {
  struct Case {
    // `step` is the failing step recorded in the manifest; when it is absent, no manifest is made.
    // `manifestText` is the manifest's message, and `pageText` is the one line the page is shown.
    const char* name;
    std::function<void(test::CoordinatorHarness&)> arrange;
    WebBridge::CaptureStartContext context;
    std::optional<std::string> step;  // absent: no manifest is made
    std::optional<std::string> manifestText;
    std::string pageText;
  };
  // The manifest keeps the detail, such as the status and code in parentheses or "HTTP 502: Bad
  // gateway". The page gets the service's own message when there is one, and otherwise
  // kUnreachable. An invalid meeting id fails before any manifest is made.
  const Case cases[] = {
      {"signed out",
       [](auto&) {},
       {},
       "prepare_capture",
       "The user is not signed in.",
       kUnreachable},
      {"service refuses",
       [](test::CoordinatorHarness& harness) {
         // Stores a session before launch; the signed-out case skips this, so its prepare never
         // has an account.
         harness.storeSession();
         harness.service.script(
             FakeRoute::prepareCapture,
             FakeReply::errorEnvelope(409, "conflict", "That meeting is locked."));
       },
       {},
       "prepare_capture",
       "That meeting is locked. (HTTP 409, conflict)",
       "That meeting is locked."},
      {"service answers without an envelope",
       [](test::CoordinatorHarness& harness) {
         harness.storeSession();
         harness.service.script(FakeRoute::prepareCapture,
                                FakeReply::text(502, "Bad gateway", "text/html"));
       },
       {},
       "prepare_capture",
       "HTTP 502: Bad gateway",
       kUnreachable},

      {"calendar title too long for the service",
       [](test::CoordinatorHarness& harness) { harness.storeSession(); },
       calendarStart("cal", "ev", std::string(1 << 20, 'x')), "prepare_capture",
       std::string(kTooLarge) + " (HTTP 413, validationFailed)", kTooLarge},
      {"invalid meeting id", [](test::CoordinatorHarness& harness) { harness.storeSession(); },
       meetingStart(" abc "), std::nullopt, std::nullopt,
       "Quorvane could not start recording because the meeting id was invalid."},
      {"prepared id not a UUID",
       [](test::CoordinatorHarness& harness) {
         harness.storeSession();
         harness.service.script(
             FakeRoute::prepareCapture,
             FakeReply::envelope(R"({"meetingId":"m-1","title":"T","status":"prepared",)"
                                 R"("idempotencyKey":"k","calendarLinkApplied":false,)"
                                 R"("upload":{"storagePath":"u/m-1.wav","maxUploadBytes":1000,)"
                                 R"("resumableSupported":false},"capturePath":"native-process"})"));
       },
       {},
       "prepare_capture",
       "The server returned an invalid prepared capture id.",
       "Quorvane could not start recording because the server returned an invalid capture id."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    // `arrange` runs before launch, so a stored session is found by the launch.
    c.arrange(rig.h);
    rig.launch();
    rig.start(c.context);

    EXPECT_EQ(rig.captureErrors(), std::vector<std::string>{c.pageText});
    EXPECT_FALSE(rig.delegate().capture());
    const std::vector<CaptureSpoolManifest> manifests = rig.stored();
    if (!c.step) {
      EXPECT_TRUE(manifests.empty());
      continue;
    }
    ASSERT_EQ(manifests.size(), 1U);
    EXPECT_EQ(manifests[0].state, State::failed);
    EXPECT_EQ(manifests[0].lastError->step, *c.step);
    // Every failure recorded here has the code "native_error" and is retryable.
    EXPECT_EQ(manifests[0].lastError->code, "native_error");
    EXPECT_TRUE(manifests[0].lastError->retryable);
    if (c.manifestText) {
      EXPECT_EQ(manifests[0].lastError->message, *c.manifestText);
    }
  }
}

TEST(CaptureRoad, AMeetingIDIsTrimmedOfEveryKindOfWhiteSpace) {
  // The cases pad this id with white space that is not ASCII.
  const std::string id = "0b7e6c1a-3f2d-4e5b-9a8c-7d6e5f4a3b2c";
  const struct {
    const char* name;
    std::string meetingID;
    std::optional<std::string> sent;  // absent: no meeting id, a client-made one is used
  } cases[] = {
      {"only no-break, ideographic and line separator spaces", "\u00A0\u3000\u2028\t",
       std::nullopt},
      {"a UUID padded with them", "\u2029\u00A0" + id + "\u3000\u202F\n", id},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    rig.launchSignedIn();
    rig.start(meetingStart(c.meetingID));
    // No error and a running capture in both cases.
    EXPECT_TRUE(rig.captureErrors().empty());
    EXPECT_TRUE(rig.delegate().capture());
    EXPECT_EQ(rig.lastPrepareRequest().meetingId, c.sent);
    const std::vector<CaptureSpoolManifest> manifests = rig.stored();
    ASSERT_EQ(manifests.size(), 1U);
    ASSERT_TRUE(manifests[0].meetingId);
    if (c.sent) {
      EXPECT_EQ(manifests[0].meetingId->lowercaseString(), *c.sent);
    }
  }
}

TEST_F(CaptureRoadTest, AFailedPrepareIsReusedWithinADayAndOnlyOnItsOwnPath) {
  launchSignedIn();
  // The service refuses this start, so a failed manifest stays behind for the event.
  h.service.script(FakeRoute::prepareCapture,
                   FakeReply::errorEnvelope(503, "temporarilyUnavailable", "Try later."));
  WebBridge::CaptureStartContext event = calendarStart("cal", "ev", "Planning");
  start(event);
  const CaptureSpoolManifest failed = stored().at(0);
  ASSERT_EQ(failed.state, State::failed);
  // The stored message appends the HTTP status and error code to the service's text.
  EXPECT_EQ(failed.lastError->message, "Try later. (HTTP 503, temporarilyUnavailable)");
  // The event's title reaches the state even though the start failed.
  EXPECT_EQ(delegate().captureState().calendarEvent->title, "Planning");

  // A browser-meeting start for the same event makes its own manifest.
  WebBridge::CaptureStartContext browser = event;
  // Same event, but the browser path asks only for the first source and gets a new key, so reuse
  // also needs the same capture path.
  browser.capturePath = "web-tab";
  h.service.script(FakeRoute::prepareCapture,
                   FakeReply::errorEnvelope(503, "temporarilyUnavailable", "Try later."));
  start(browser);
  EXPECT_EQ(stored().size(), 2U);
  EXPECT_EQ(lastPrepareRequest().capturePath, MacCapturePath::webTab);
  EXPECT_EQ(lastPrepareRequest().requestedSources, (MacRequestedSources{true, false}));
  EXPECT_NE(lastPrepareRequest().idempotencyKey, failed.idempotencyKey.lowercaseString());

  // A failed intent older than a day is no longer the same capture.
  CaptureSpoolManifest stale = manifestIn(State::failed, std::nullopt);
  // Updated 86401 s ago, one second past the day, although its event, path and sources all match
  // the next start.
  stale.updatedAt = h.loop.clock()->now().addingTimeInterval(-86401);
  stale.calendarId = "cal2";
  stale.eventId = "ev2";
  stale.seriesKey = "cal2:ev2";
  stale.capturePath = "native-process";
  stale.requestedSources = {true, true};
  CaptureSpoolManifestStore(spool()).save(stale);
  h.service.script(FakeRoute::prepareCapture,
                   FakeReply::errorEnvelope(503, "temporarilyUnavailable", "Try later."));
  start(calendarStart("cal2", "ev2", "Review"));
  // A third prepare with a new key. The stale manifest is left exactly as it was saved.
  EXPECT_EQ(h.service.requests(FakeRoute::prepareCapture).size(), 3U);
  EXPECT_NE(lastPrepareRequest().idempotencyKey, stale.idempotencyKey.lowercaseString());
  EXPECT_EQ(CaptureSpoolManifestStore(spool()).load(stale.manifestId), stale);

  // Ten minutes later the same event's start is the same capture again, and records.
  h.loop.advance(600);
  // No failure is scripted this time, so the prepare succeeds. The reused manifest keeps its
  // creation time, takes the new title, loses its error and records.
  event.calendar->title = "Planning (moved)";
  start(event);
  EXPECT_EQ(lastPrepareRequest().idempotencyKey, failed.idempotencyKey.lowercaseString());
  const CaptureSpoolManifest reused = CaptureSpoolManifestStore(spool()).load(failed.manifestId);
  EXPECT_EQ(reused.state, State::recording);
  EXPECT_EQ(reused.createdAt, failed.createdAt);
  EXPECT_EQ(reused.lastError, std::nullopt);
  EXPECT_EQ(reused.title, "Planning (moved)");
}

TEST_F(CaptureRoadTest, TheReuseRuleSeesTheSpoolAsItIsAtTheStartNotAsTheLaunchFoundIt) {
  // A failed intent that calendarStart("cal", eventID, …) would match on the native path with both
  // sources.
  const auto failedIntent = [&](const std::string& eventID) {
    CaptureSpoolManifest intent = manifestIn(State::failed, std::nullopt);
    intent.calendarId = "cal";
    intent.eventId = eventID;
    intent.seriesKey = "cal:" + eventID;
    intent.capturePath = "native-process";
    intent.requestedSources = {true, true};
    return intent;
  };
  // Written by an earlier run, long enough ago for the launch to keep what it read of them.
  CaptureSpoolManifest moved = failedIntent("ev-old");
  const CaptureSpoolManifest removed = failedIntent("ev-gone");
  const CaptureSpoolManifestStore store(spool());
  for (const CaptureSpoolManifest& manifest : {moved, removed}) {
    store.save(manifest);
    std::filesystem::last_write_time(
        store.manifestURL(manifest.manifestId),
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  launchSignedIn();

  // Another writer moves one intent to a new event and removes the other.
  moved.eventId = "ev";
  moved.seriesKey = "cal:ev";
  // Rewriting the file gives it a fresh modification time, unlike the backdated one that is
  // removed.
  store.save(moved);
  std::filesystem::remove(store.manifestURL(removed.manifestId));

  // One start matches the intent that was moved; the other names the intent that was deleted after
  // launch.
  for (const char* event : {"ev", "ev-gone"}) {
    h.service.script(FakeRoute::prepareCapture,
                     FakeReply::errorEnvelope(503, "temporarilyUnavailable", "Try later."));
    start(calendarStart("cal", event, "Planning"));
  }
  const auto requests = h.service.requests(FakeRoute::prepareCapture);
  ASSERT_EQ(requests.size(), 2U);
  // The first prepare reuses the moved intent's key, which the spool shows only as it is now, not
  // as the launch read it.
  EXPECT_EQ(JSONDecoder().decode<MacPrepareCaptureRequest>(requests[0].body).idempotencyKey,
            moved.idempotencyKey.lowercaseString());
  // The removed intent is neither reused nor written back.
  EXPECT_NE(lastPrepareRequest().idempotencyKey, removed.idempotencyKey.lowercaseString());
  for (const CaptureSpoolManifest& manifest : stored()) {
    EXPECT_NE(manifest.manifestId, removed.manifestId);
  }
}

// ----- held requests -----

TEST_F(CaptureRoadTest, RequestsArrivingWhileThePrepareIsHeld) {
  launchSignedIn();
  auto gate = std::make_shared<FakeGate>();
  // A 503 held behind the gate, so the start stays in flight until the test opens it.
  FakeReply held = FakeReply::errorEnvelope(503, "temporarilyUnavailable", "held");
  held.gate = gate;
  h.service.script(FakeRoute::prepareCapture, held);

  delegate().requestStartCapture({}, true);
  ASSERT_TRUE(
      h.settleUntil([&] { return h.service.requestCount(FakeRoute::prepareCapture) == 1; }));
  // Settling after the request arrives leaves the start parked on the gate before the second start
  // comes in.
  h.loop.settle();
  delegate().requestStartCapture({}, true);  // dropped without a word
  delegate().setMicrophoneCapture(true);     // the page may not record beside a starting capture
  // The page's report is refused while the start is in flight.
  EXPECT_FALSE(delegate().browserMicrophoneRecording());
  gate->open();
  ASSERT_TRUE(h.settleUntil([&] { return !delegate().captureStartInFlight(); }));

  // One prepare and one failed manifest: the second start never reached the service.
  EXPECT_EQ(h.service.requests(FakeRoute::prepareCapture).size(), 1U);
  EXPECT_FALSE(delegate().capture());
  const std::vector<CaptureSpoolManifest> manifests = stored();
  ASSERT_EQ(manifests.size(), 1U);
  EXPECT_EQ(manifests[0].state, State::failed);
  EXPECT_EQ(manifests[0].lastError->step, "prepare_capture");
  EXPECT_EQ(captureErrors(), std::vector<std::string>{"held"});  // the dropped one said nothing
}

TEST(CaptureRoad, OnlyAChangeOfAccountWhileThePrepareIsHeldStopsTheStart) {
  struct Case {
    const char* name;
    double sessionExpiresIn;  // seconds; below 120 the session is refreshed before the prepare
    std::function<void(AppDelegate&)> meanwhile;
    bool records;
  };
  const Case cases[] = {
      {"signed out", 3600, [](AppDelegate& delegate) { delegate.signOut(); }, false},
      {"the account holder lost the session", 3600,
       [](AppDelegate& delegate) { delegate.auth()->signOut(); }, false},
      {"the token was refreshed", 60, [](AppDelegate&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureRig rig;
    // Stores the service's current session with an expiry `sessionExpiresIn` seconds from the
    // loop's clock, under the configured project reference, so launch finds it.
    const test::FakeSession session = rig.h.service.currentSession();
    Keychain::save(
        {session.accessToken, session.refreshToken,
         rig.h.loop.clock()->now().addingTimeInterval(c.sessionExpiresIn), session.email},
        AppConfig::load(Bundle(rig.h.infoPlist), rig.h.defaults).projectRef(), rig.h.items);
    rig.launch();
    auto gate = std::make_shared<FakeGate>();
    // The prepare reply waits on the gate inside the service's handler. If the test never opens
    // the gate, the wait fails the test instead of hanging it.
    rig.h.service.script(FakeRoute::prepareCapture, [gate](const RecordedRequest& request) {
      EXPECT_TRUE(gate->wait(test::kEventPatience)) << "the test never opened the gate";
      const auto body = JSONDecoder().decode<MacPrepareCaptureRequest>(request.body);
      MacPrepareCaptureResponseData answer;
      // The answer repeats the request's client meeting id and key, so the prepared capture
      // matches what the client sent.
      answer.meetingId = *body.clientMeetingId;
      answer.title = "T";
      answer.idempotencyKey = body.idempotencyKey;
      answer.upload = {"u/x.wav", 1000, false};
      answer.capturePath = MacCapturePath::nativeProcess;
      return FakeReply::envelope(JSONEncoder().encode(answer));
    });
    rig.delegate().requestStartCapture({}, true);
    ASSERT_TRUE(rig.h.settleUntil(
        [&] { return rig.h.service.requestCount(FakeRoute::prepareCapture) == 1; }));
    c.meanwhile(rig.delegate());
    gate->open();
    ASSERT_TRUE(rig.h.settleUntil([&] { return !rig.delegate().captureStartInFlight(); }));

    // Only the two sign-outs fail the start, each with "The user is not signed in." A token
    // refreshed before the prepare is the same account and records.
    EXPECT_EQ(rig.delegate().capture() != nullptr, c.records);
    EXPECT_EQ(rig.delegate().conditions().recording, c.records);
    const CaptureSpoolManifest manifest = rig.stored().at(0);
    EXPECT_EQ(manifest.state, c.records ? State::recording : State::failed);
    EXPECT_EQ(manifest.lastError ? std::optional(manifest.lastError->message) : std::nullopt,
              c.records ? std::nullopt : std::optional<std::string>("The user is not signed in."));
  }
}

TEST_F(CaptureRoadTest, ASpoolFolderFailureLeavesARecoveredCardAlone) {
  launchSignedIn();
  // A failed upload, recovered, is on screen before the start.
  CaptureSpoolManifest recovered = manifestIn(State::failed, "/r.wav");
  recovered.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "offline",
                                                  recovered.updatedAt, true};
  delegate().adoptManifest(recovered);
  // Reading file attributes fails, so the native start fails at initialization, before any prepare
  // is sent.
  files->inject(test::FileOperation::attributes, EACCES);
  Log::Capture log;
  start();
  // The fault is cleared before checking, so the store below reads normally.
  files->heal();
  EXPECT_EQ(captureErrors(), std::vector<std::string>{"Quorvane could not initialize that "
                                                      "recording. Try again after checking audio "
                                                      "permissions."});
  EXPECT_TRUE(log.contains("[quorvane] could not initialize native capture: "));
  // The failed start leaves the recovered manifest active and unchanged on disk.
  EXPECT_EQ(delegate().activeManifest(), recovered);
  EXPECT_EQ(CaptureSpoolManifestStore(spool()).load(recovered.manifestId), recovered);
  EXPECT_TRUE(h.service.requests(FakeRoute::prepareCapture).empty());
}

// ----- the running capture -----

TEST_F(CaptureRoadTest, TheLevelPumpSendsZeroWhenItStopsAndNothingWithoutACapture) {
  launchSignedIn();
  delegate().startLevelPump();
  // With no capture running, a tick 0.05 s later sends no level.
  const std::size_t levelsBefore = events("level").size();
  h.loop.advance(0.05);
  h.loop.settle();
  EXPECT_EQ(events("level").size(), levelsBefore);  // no capture: a tick sends nothing
  EXPECT_FALSE(delegate().captureState().recording);
  delegate().stopLevelPump();  // written as a decimal float, and no record is made for it
  ASSERT_EQ(events("level").size(), levelsBefore + 1);
  // The closing level is written as "0.0".
  EXPECT_NE(events("level").back().source.find("{level:0.0}"), std::string::npos);
  EXPECT_FALSE(delegate().captureState().recording);

  start();
  ASSERT_TRUE(delegate().capture());
  // A marker script; only scripts issued after it are counted.
  web->evaluateJavaScript("mark");
  const std::size_t mark = web->issuedScripts().size();
  delegate().startLevelPump();  // a restart: level 0 in between, one timer after
  h.loop.advance(0.05);
  h.loop.settle();
  std::vector<std::string> levels;
  for (std::size_t i = mark; i < web->issuedScripts().size(); ++i) {
    const std::string& source = web->issuedScripts()[i].source;
    if (source.find("quorvane:level") != std::string::npos) levels.push_back(source);
  }
  // Exactly two levels: the 0 from the restart and a single tick, so the restart left one timer,
  // not two.
  ASSERT_EQ(levels.size(), 2U);
  EXPECT_NE(levels[0].find("{level:0.0}"), std::string::npos);
  delegate().stopLevelPump();
  // Stopping the pump sets the recording's level in the state to 0.
  EXPECT_EQ(delegate().captureState().recording->level, 0);
  EXPECT_FALSE(delegate().levelPumpRunning());
}

TEST_F(CaptureRoadTest, PauseReachesTheSessionOrThePage) {
  launchSignedIn();
  delegate().setCapturePaused(true);  // nothing records: nothing changes
  EXPECT_FALSE(delegate().conditions().paused);

  // While the page records, a pause sets the paused condition and is sent to the page once.
  delegate().setMicrophoneCapture(true);
  delegate().setCapturePaused(true);
  EXPECT_TRUE(delegate().conditions().paused);
  ASSERT_EQ(events("set-microphone-only-paused").size(), 1U);
  // The page stopping its recording clears the paused condition too.
  delegate().setMicrophoneCapture(false);
  EXPECT_FALSE(delegate().conditions().paused);

  start();
  ASSERT_TRUE(delegate().capture());
  // A native capture is paused through its session and the state's phase; the page is told nothing
  // more.
  delegate().setCapturePaused(true);
  EXPECT_TRUE(delegate().capture()->isPaused());
  EXPECT_EQ(delegate().captureState().phase, Phase::paused);
  delegate().setCapturePaused(false);
  EXPECT_FALSE(delegate().capture()->isPaused());
  EXPECT_EQ(delegate().captureState().phase, Phase::recording);
  EXPECT_EQ(events("set-microphone-only-paused").size(), 1U);
}

TEST_F(CaptureRoadTest, ThePagesOwnRecordingIsMirroredUnlessTheNativeRecorderHasTheMeeting) {
  using Status = MacCaptureState::SourceStatus;
  using TabStatus = MacCaptureState::BrowserTabStatus;
  // What the page records: the microphone and the browser tab, never system audio.
  const MacCaptureState::SourceSelection pageSources{
      .mic = true, .system = false, .browserTab = true};
  launchSignedIn();
  // The page's report is mirrored into the requested and actual sources and the phase.
  delegate().setMicrophoneCapture(true);
  EXPECT_TRUE(delegate().browserMicrophoneRecording());
  EXPECT_EQ(delegate().captureState().requestedSources, pageSources);
  EXPECT_EQ(
      delegate().captureState().actualSources,
      (MacCaptureState::ActualSources{Status::capturing, Status::inactive, TabStatus::capturing}));
  EXPECT_EQ(delegate().captureState().phase, Phase::recording);
  start();  // the page records: a native start is refused
  EXPECT_TRUE(h.service.requests(FakeRoute::prepareCapture).empty());

  delegate().setCapturePaused(true);
  // When the page stops, recording and paused are cleared and the actual sources reset to their
  // defaults; the requested sources stay.
  delegate().setMicrophoneCapture(false);
  EXPECT_FALSE(delegate().conditions().recording);
  EXPECT_FALSE(delegate().conditions().paused);
  EXPECT_EQ(delegate().captureState().requestedSources, pageSources);
  EXPECT_EQ(delegate().captureState().actualSources, MacCaptureState::ActualSources{});

  start();
  ASSERT_TRUE(delegate().capture());
  const MacCaptureState recording = delegate().captureState();
  // While a native capture runs, the page's reports change nothing, whether they say it started or
  // stopped.
  for (const bool active : {true, false}) {
    delegate().setMicrophoneCapture(active);
    EXPECT_EQ(delegate().captureState(), recording);
    EXPECT_FALSE(delegate().browserMicrophoneRecording());
  }
}

// The page was told to record, and a native capture began before the page reported its recording:
// the page drops its recording rather than record beside the native one.
TEST(CaptureRoad, APageRecordingReportedBesideANativeCaptureIsDiscarded) {
  for (const bool nativeRunning : {true, false}) {  // else the native start still waits
    SCOPED_TRACE(nativeRunning ? "native capture running" : "native start in flight");
    CaptureRig rig;
    rig.launchSignedIn();
    WebBridge::CaptureStartContext browserTab;
    browserTab.capturePath = "web-tab";
    // A browser-path start asked for by the page hands the recording to the page.
    rig.start(browserTab, true);
    ASSERT_EQ(rig.events("capture-microphone-only").size(), 1U);
    auto gate = std::make_shared<FakeGate>();
    // A second, native start, held at its prepare. Its count is 2 because the hand-off's prepare
    // came first.
    if (!nativeRunning) {
      FakeReply held = FakeReply::errorEnvelope(503, "temporarilyUnavailable", "held");
      held.gate = gate;
      rig.h.service.script(FakeRoute::prepareCapture, held);
      rig.delegate().toggleRecording();
      ASSERT_TRUE(rig.h.settleUntil(
          [&] { return rig.h.service.requestCount(FakeRoute::prepareCapture) == 2; }));
    } else {
      rig.start({}, false);
      ASSERT_TRUE(rig.delegate().capture());
    }

    rig.delegate().setMicrophoneCapture(true);  // the page's recorder has just started
    EXPECT_FALSE(rig.delegate().browserMicrophoneRecording());
    // The page is told to drop its recording with the "quorvane:discard-microphone-only" script.
    const auto& scripts = rig.web->issuedScripts();
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const webkit::WKIssuedScript& s) {
      const auto name = s.arguments.find("n");
      return name != s.arguments.end() && name->second.asString() &&
             *name->second.asString() == "quorvane:discard-microphone-only";
    }));
    // Recording holds only when the native capture is running; a start still in flight does not
    // count.
    EXPECT_EQ(rig.delegate().conditions().recording, nativeRunning);
    gate->open();
    // The held answer is a 503, so the in-flight start ends without recording.
    ASSERT_TRUE(rig.h.settleUntil([&] { return !rig.delegate().captureStartInFlight(); }));
  }
}

// ----- account and permissions -----

// The user's browser: at the loop's next turn, hands the application the callback that `answer`
// makes of the authorize address.
class AnsweringBrowser final : public authservices::BrowserOpener {
 public:
  // Posts instead of answering at once, so the callback reaches the broker on a later loop turn,
  // after open has returned, as a real browser's would.
  bool open(const URL& url) override {
    loop->post([this, url] {
      if (const std::optional<URL> callback = answer(url))
        broker.lock()->handleCallbackURL(*callback);
    });
    return true;
  }

  // Must be set before sign-in calls open.
  MainLoop* loop = nullptr;
  // When it returns nothing, no callback reaches the application.
  std::function<std::optional<URL>(const URL& authorize)> answer;
  // Held weakly, since the broker is built with this browser; it is locked only when a callback is
  // handed over.
  std::weak_ptr<authservices::WebAuthenticationBroker> broker;
};

TEST(CaptureRoad, SignInSignsTheUserInAndLoadsThePageOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::function<std::optional<URL>(const URL&)> answer;
    std::optional<std::string> error;  // absent: signed in
  };
  const Case cases[] = {
      {"signed in",
       [](const URL& authorize) {
         // followRedirects walks the fake authorize address through to the "quorvane" callback.
         return test::FakeBrowser::followRedirects(authorize, "quorvane");
       },
       std::nullopt},
      {"the provider refused",
       [](const URL&) { return URL::fromString("quorvane://auth-callback?error=access_denied"); },
       "The sign-in redirect carried no code: access_denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto browser = std::make_shared<AnsweringBrowser>();
    auto broker = std::make_shared<authservices::WebAuthenticationBroker>(browser);
    browser->broker = broker;
    browser->answer = c.answer;
    test::CoordinatorHarness h(
        [&](AppDelegate::Dependencies& dependencies) { dependencies.account.broker = broker; });
    browser->loop = &h.loop.loop();
    h.launch();
    const std::shared_ptr<WebWindowController>& main = h.delegate->windowController();
    ASSERT_TRUE(main->signInView());
    // The account epoch rises only when a sign-in succeeds.
    const std::uint64_t epoch = h.delegate->accountEpoch();
    h.delegate->signIn();
    // Waits for whichever outcome comes: signed in, or an error shown.
    ASSERT_TRUE(h.settleUntil([&] {
      return h.delegate->conditions().signedIn ||
             (main->signInView() && !main->signInView()->error()->isHidden());
    }));
    h.loop.settle();

    EXPECT_EQ(h.delegate->conditions().signedIn, !c.error);
    EXPECT_EQ(h.delegate->accountEpoch() > epoch, !c.error);
    if (c.error) {
      ASSERT_TRUE(main->signInView());
      EXPECT_FALSE(main->signInView()->error()->isHidden());
      EXPECT_EQ(main->signInView()->error()->stringValue(), *c.error);
      continue;
    }
    EXPECT_TRUE(main->window()->isVisible());
    // A successful sign-in swaps the sign-in view for the web view in a visible main window.
    EXPECT_FALSE(main->signInView());
    EXPECT_TRUE(main->web());
  }
}

TEST_F(CaptureRoadTest, SignOutForgetsTheSessionAndShowsTheSignedOutState) {
  launchSignedIn();
  ASSERT_TRUE(delegate().conditions().signedIn);
  const std::uint64_t epoch = delegate().accountEpoch();
  const auto store = webkit::WKWebsiteDataStore::defaultDataStore();
  store->removeAll();
  // One cookie record for the loopback host, the page's session.
  store->addRecord({"127.0.0.1", {"WKWebsiteDataTypeCookies"}});
  // The session goes from the account holder, then from the page, and only then does anything say
  // signed out.
  std::optional<bool> signedInWhenForgotten;
  std::optional<std::size_t> pageRecordsWhenForgotten;
  // Runs when the session is forgotten and records what held at that instant.
  delegate().auth()->addStoredObserver([&](const std::optional<StoredSession>&) {
    signedInWhenForgotten = delegate().conditions().signedIn;
    pageRecordsWhenForgotten = store->records().size();
  });
  delegate().signOut();
  // Still signed in and still one page record when the account holder forgets the session, so the
  // page's data is cleared after that and the signed-out state comes last.
  EXPECT_EQ(signedInWhenForgotten, true);
  EXPECT_EQ(pageRecordsWhenForgotten, 1U);
  EXPECT_TRUE(store->records().empty());
  EXPECT_FALSE(delegate().auth()->isSignedIn());
  EXPECT_FALSE(delegate().conditions().signedIn);
  // The upcoming list shows the signed-out status and no events.
  EXPECT_EQ(delegate().captureState().upcoming.status, "signed-out");
  EXPECT_TRUE(delegate().captureState().upcoming.events.empty());
  EXPECT_GT(delegate().accountEpoch(), epoch);
}

TEST_F(CaptureRoadTest, MicrophonePermissionIsAskedOrItsPaneOpened) {
  using avfaudio::AVAuthorizationStatus;
  launch();
  for (const AVAuthorizationStatus status :
       {AVAuthorizationStatus::denied, AVAuthorizationStatus::restricted}) {
    avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(status);
    workspace->openedURLs.clear();
    h.loop.run(delegate().requestOrOpenMicrophonePermission());
    EXPECT_EQ(workspace->openedURLs,
              std::vector<std::string>{
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"});
    EXPECT_EQ(delegate().captureState().permissions.microphone, MacPermissionStatus::denied);
  }
  EXPECT_EQ(events("microphone-permission").size(), 2U);

  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(AVAuthorizationStatus::notDetermined);
  workspace->openedURLs.clear();
  // Spawned, not run, since it waits on a question the test answers after settling.
  spawn(h.loop.loop(), delegate().requestOrOpenMicrophonePermission());
  h.loop.settle();
  EXPECT_EQ(avfaudio::AVCaptureDevice::pendingAccessRequests(), 1);
  avfaudio::AVCaptureDevice::answerPendingAccessRequests(true);
  h.loop.settle();
  // A granted question opens no pane.
  EXPECT_TRUE(workspace->openedURLs.empty());
  EXPECT_EQ(delegate().captureState().permissions.microphone, MacPermissionStatus::granted);
}

TEST_F(CaptureRoadTest, SystemAudioIsProbedOnBecomingActiveUnlessACaptureRuns) {
  launchSignedIn();
  // The simulated hardware permits system audio at launch.
  EXPECT_EQ(delegate().captureState().permissions.systemAudio, MacPermissionStatus::granted);
  for (const bool permitted : {false, true}) {
    hw.setSystemAudioPermitted(permitted);
    // Each activation probes again; a denial also sets the missing-permission condition.
    delegate().applicationDidBecomeActive(h.application);
    EXPECT_EQ(delegate().captureState().permissions.systemAudio,
              permitted ? MacPermissionStatus::granted : MacPermissionStatus::denied);
    EXPECT_EQ(delegate().conditions().missingPermission, !permitted);
  }
  start();
  ASSERT_TRUE(delegate().capture());
  // While a capture runs, activation does not probe: the status stays granted even though the
  // hardware now denies.
  hw.setSystemAudioPermitted(false);
  delegate().applicationDidBecomeActive(h.application);
  EXPECT_EQ(delegate().captureState().permissions.systemAudio, MacPermissionStatus::granted);
}

TEST_F(CaptureRoadTest, TheSystemAudioPaneFallsBackOnlyWhenItCannotOpen) {
  const std::string screen =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
  // The screen capture privacy pane is opened first.
  delegate().openSystemAudioSettings();
  EXPECT_EQ(workspace->openedURLs, std::vector<std::string>{screen});
  workspace->openedURLs.clear();
  // When that open fails, the general security pane is opened after it, so both addresses are
  // recorded.
  workspace->openResult = false;
  delegate().openSystemAudioSettings();
  EXPECT_EQ(workspace->openedURLs,
            (std::vector<std::string>{screen,
                                      "x-apple.systempreferences:com.apple.preference.security"}));
}

}  // namespace
}  // namespace quorvane
