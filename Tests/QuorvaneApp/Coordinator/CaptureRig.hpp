// One coordinator over its own spool folder, simulated audio system (a speaker, a microphone and a
// meeting application playing a tone), recording workspace and page: the capture road's tests, and
// the live-audio test the ThreadSanitizer build runs on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"
#include "Platform/CoreAudio/SimulatedAudioHardware.hpp"
#include "Platform/WebKit/WKWebView.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"
#include "Support/CoordinatorHarness.hpp"
#include "Support/FakeWorkspace.hpp"
#include "Support/FaultInjectingFileSystem.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane::test {

// Speakers as the default output, a microphone playing a 220 Hz tone as the default input, and a
// meeting application (pid 4242) playing a 440 Hz tone; returns the application's process object.
// Not `audible`: the microphone and the application play silence.
coreaudio::AudioObjectID installMeetingScene(coreaudio::SimulatedAudioHardware& hw,
                                             bool audible = true);

// The audio framework's faults of a disk that fills once a recording holds `frames` frames: what
// fits is written, then every write fails with the system's text for ENOSPC.
avfaudio::AVFAudioFaults diskFullAfter(std::int64_t frames);

// A manifest as a capture leaves it in that state, made `now`, for the meeting "Standup".
CaptureSpoolManifest manifestMadeAt(Date now, CaptureSpoolManifestState state,
                                    std::optional<std::string> audio);

class CaptureRig {
 public:
  // The spool lives below `supportFolder`: a rig made over another rig's folder is a later launch.
  explicit CaptureRig(std::filesystem::path supportFolder = makeTemporaryDirectory("support"));
  ~CaptureRig();

  AppDelegate& delegate() { return *h.delegate; }
  std::filesystem::path spool() const { return support / "Quorvane" / "Captures"; }
  std::vector<CaptureSpoolManifest> stored() const;

  // Launches, then points the page events at the page stand-in: it records what the page would
  // receive, whatever the main window happens to show.
  void launch();
  void launchSignedIn();

  // Starts and waits until the start has ended, whatever its outcome.
  void start(WebBridge::CaptureStartContext context = {}, bool initiatedByWeb = true);

  // The arguments or script text of every page event of that name, in order.
  std::vector<webkit::WKIssuedScript> events(const std::string& name) const;
  std::vector<std::string> captureErrors() const;
  // The newest prepare request the service received; none fails the test and answers an empty one.
  MacPrepareCaptureRequest lastPrepareRequest() const;

  CaptureSpoolManifest manifestIn(CaptureSpoolManifestState state,
                                  std::optional<std::string> audio) const;

  std::filesystem::path support;
  std::shared_ptr<FaultInjectingFileSystem> files = std::make_shared<FaultInjectingFileSystem>();
  coreaudio::SimulatedAudioHardware hw;
  coreaudio::SimulatedAudioHardware::Installation installation{hw};
  coreaudio::AudioObjectID meetingApp = 0;
  std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
  CoordinatorHarness h{[this](AppDelegate::Dependencies& dependencies) {
    dependencies.applicationSupport = support;
    dependencies.fileSystem = files;
  }};
  std::shared_ptr<webkit::WKWebView> web = webkit::WKWebView::create({});
};

}  // namespace quorvane::test
