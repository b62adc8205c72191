/*
 * Builds the coordinator rig for the capture tests and reads back what it recorded. The
 * constructor installs a simulated audio scene, swaps the shared workspace for a recording one and
 * points page events at a standalone web view. launch points them there again after the delegate
 * launches. The destructor stops any running capture and the level pump, then puts back the shared
 * workspace and audio authorization, so later tests start from the same state. The read-back
 * helpers load the spool's manifests, filter the web view's issued scripts by event name, pull
 * capture-error messages and decode the newest prepare request sent to the service.
 */
#include "CaptureRig.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "Platform/AVFAudio/AVCaptureDevice.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"

namespace quorvane::test {
namespace {

using Hardware = coreaudio::SimulatedAudioHardware;

// The device is named after its uid. A device with no signal given records silence.
Hardware::DeviceSpec device(std::string uid, std::vector<coreaudio::UInt32> inputs,
                            std::vector<coreaudio::UInt32> outputs,
                            Hardware::Signal input = Hardware::silence()) {
  Hardware::DeviceSpec spec;
  spec.uid = uid;
  spec.name = uid;
  spec.inputStreamChannels = std::move(inputs);
  spec.outputStreamChannels = std::move(outputs);
  spec.input = std::move(input);
  return spec;
}

// Every meeting process shares one bundle id and is marked as already playing output, so a capture
// can find it without starting it.
Hardware::ProcessSpec playing(coreaudio::SInt32 pid, Hardware::Signal output) {
  Hardware::ProcessSpec spec;
  spec.pid = pid;
  spec.bundleID = "com.example.meetings";
  spec.runningOutput = true;
  spec.output = std::move(output);
  return spec;
}

}  // namespace

coreaudio::AudioObjectID installMeetingScene(Hardware& hw, bool audible) {
  // The speakers have no input stream and one output stream of two channels. The microphone has
  // one input stream of one channel and no output.
  hw.setDefaultOutputDevice(hw.addDevice(device("speakers-uid", {}, {2})));
  hw.setDefaultInputDevice(hw.addDevice(
      device("mic-uid", {1}, {}, audible ? Hardware::tone(220, 0.05F) : Hardware::silence())));
  return hw.addProcess(playing(4242, audible ? Hardware::tone(440, 0.5F) : Hardware::silence()));
}

// Page events are pointed at the web view before launch as well, so events sent during launch are
// recorded too.
CaptureRig::CaptureRig(std::filesystem::path supportFolder) : support(std::move(supportFolder)) {
  meetingApp = installMeetingScene(hw);
  appkit::NSWorkspace::setShared(workspace);
  h.delegate->pageEvents().web = web;
}

CaptureRig::~CaptureRig() {
  // The capture is stopped before the level pump, then the process-wide workspace and audio
  // authorization are reset. A test that denied the microphone would otherwise leak that into the
  // next test.
  if (delegate().capture()) delegate().capture()->stop();
  delegate().stopLevelPump();
  appkit::NSWorkspace::setShared(nullptr);
  avfaudio::AVCaptureDevice::setAuthorizationStatusForAudio(
      avfaudio::AVAuthorizationStatus::authorized);
}

std::vector<CaptureSpoolManifest> CaptureRig::stored() const {
  return CaptureSpoolManifestStore(spool()).loadAllManifests();
}

void CaptureRig::launch() {
  h.launch();
  // Launching may set page events again, so the web view is set afresh afterwards and the
  // acceptsPage hook is cleared.
  delegate().pageEvents().web = web;
  delegate().pageEvents().acceptsPage = nullptr;
}

void CaptureRig::launchSignedIn() {
  h.storeSession();
  launch();
}

void CaptureRig::start(WebBridge::CaptureStartContext context, bool initiatedByWeb) {
  delegate().requestStartCapture(std::move(context), initiatedByWeb);
  // Waits for the in-flight flag to drop, then settles the loop so work queued by the start's
  // ending has also run.
  ASSERT_TRUE(h.settleUntil([&] { return !delegate().captureStartInFlight(); }));
  h.loop.settle();
}

std::vector<webkit::WKIssuedScript> CaptureRig::events(const std::string& name) const {
  std::vector<webkit::WKIssuedScript> found;
  for (const webkit::WKIssuedScript& script : web->issuedScripts()) {
    // The match includes the closing quote, so asking for "capture" does not also return
    // 'quorvane:capture-error' scripts.
    if (script.source.find("'quorvane:" + name + "'") != std::string::npos) {
      found.push_back(script);
    }
  }
  return found;
}

std::vector<std::string> CaptureRig::captureErrors() const {
  std::vector<std::string> messages;
  for (const auto& script : events("capture-error")) {
    for (const auto& [key, value] : script.arguments) {
      // Each string-valued argument of each capture-error event is kept in order. Arguments of
      // other types are skipped.
      if (value.asString()) messages.push_back(*value.asString());
    }
  }
  return messages;
}

MacPrepareCaptureRequest CaptureRig::lastPrepareRequest() const {
  const auto requests = h.service.requests(FakeRoute::prepareCapture);
  if (requests.empty()) {
    // ADD_FAILURE is non-fatal: the test is marked failed but goes on with a default request.
    ADD_FAILURE() << "no prepare request was made";
    return {};
  }
  return JSONDecoder().decode<MacPrepareCaptureRequest>(requests.back().body);
}

avfaudio::AVFAudioFaults diskFullAfter(std::int64_t frames) {
  avfaudio::AVFAudioFaults faults;
  faults.failWriteAfterFrames = frames;
  // The failing writes report the C library's own text for ENOSPC.
  faults.writeErrorDescription = std::strerror(ENOSPC);
  return faults;
}

CaptureSpoolManifest manifestMadeAt(Date now, CaptureSpoolManifestState state,
                                    std::optional<std::string> audio) {
  CaptureSpoolManifest manifest;
  manifest.manifestId = UUID::random();
  // The idempotency key reuses the manifest id, so each made manifest has a fresh, distinct key.
  manifest.idempotencyKey = manifest.manifestId;
  manifest.bridgeVersion = 9;
  manifest.createdAt = now;
  manifest.updatedAt = now;
  manifest.state = state;
  manifest.meetingId = UUID::random();
  manifest.title = "Standup";
  manifest.audioFilePath = std::move(audio);
  return manifest;
}

CaptureSpoolManifest CaptureRig::manifestIn(CaptureSpoolManifestState state,
                                            std::optional<std::string> audio) const {
  // Uses the loop's manual clock, so the manifest's dates match what the coordinator sees as now.
  return manifestMadeAt(h.loop.clock()->now(), state, std::move(audio));
}

}  // namespace quorvane::test
