// One native recording into one audio file: the chosen processes' sound through a private process
// tap inside a private aggregate device, with the microphone as a sub-device of the same device.
// The IO proc mixes every input stream into one mono signal and pushes it into a ring; the
// session's writer thread drains the ring, converts to 16 kHz 16-bit mono, appends to the file and
// hands each chunk to the optional live-audio callback. Also: pause, the live level and the running
// peak, and a two-step stop that returns a Report.
//
// Threads: the control operations (start, stopInput, stop, the microphone settings) run on one
// control thread at a time; finishStopping blocks and belongs on a thread that may wait, after
// stopInput returned. setPaused, isPaused, liveLevel, peakSoFar, audioSink, writeFailure and the
// read-only observers may be used from any thread. The live-audio callback runs on the writer
// thread. A session records once. Destroying it in any state stops the input, finishes the stop and
// joins the writer. Failures of start throw ProcessTapRecorder::TapError or the audio file's error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CoreAudio/AudioHardware.hpp"
#include "QuorvaneCaptureCore/CaptureOutcome.hpp"
#include "QuorvaneCaptureKit/AudioProcessProbe.hpp"
#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"
#include "QuorvaneCaptureKit/ProcessTapRecorder.hpp"

namespace quorvane {

class AtomicFlag;
class AudioRingBuffer;
class ErrorBox;
class LiveLevel;
class Thread;
namespace avfaudio {
class AVAudioConverter;
class AVAudioFile;
}  // namespace avfaudio

// What one IO block contributed: each sample of the mix is the mean over the streams (buffers with
// data) of the mean over each stream's channels.
struct MixedBlock {
  std::uint32_t frames =
      0;  // frames mixed: the smallest over the streams, at most the scratch's capacity
  std::uint32_t buffers = 0;  // buffers in the list, with or without data
  std::uint32_t streams = 0;  // buffers that carried data
  float peak = 0;             // largest absolute value of the mix
};
// Mixes the block's input streams into scratch (room for scratchFrames floats). Real-time: no lock,
// no allocation. A channel count of 0 counts as 1; frames beyond scratchFrames are ignored. A
// stream claiming more than 1024 channels leaves the whole block out.
MixedBlock mixInputStreams(const coreaudio::AudioBufferList& input, float* scratch,
                           std::uint32_t scratchFrames) noexcept;

class CaptureSession {
 public:
  struct Report {
    std::int64_t framesWritten = 0;   // frames in the file at 16 kHz once the writer had ended
    std::int64_t droppedSamples = 0;  // mono-mix samples (at the tap's rate) the ring refused
    float peakAmplitude = 0;  // highest absolute mono-mix sample the IO proc saw since start
    double duration = 0;      // seconds from the device's start until the stop was finished
    std::optional<std::filesystem::path> url;
    ProcessTapRecorder::TeardownReport teardown;
    std::optional<std::string> writeFailure;

    [[nodiscard]] CaptureOutcome outcome() const;
    [[nodiscard]] bool isSilent() const;
    bool operator==(const Report&) const = default;
  };

  // A session for a file that does not exist yet; nothing is opened.
  static std::shared_ptr<CaptureSession> create(std::filesystem::path url);
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // The processes to record: every audio process object except this process, that is playing audio
  // now. Throws ProbeError.
  static std::vector<AudioProcessInfo> defaultTargets();

  // Read by start only. The microphone is included unless switched off; an absent UID means the
  // default input.
  void setIncludeMicrophone(bool include) { includeMicrophone_ = include; }
  [[nodiscard]] bool includeMicrophone() const { return includeMicrophone_; }
  void setMicrophoneUID(std::optional<std::string> uid) { microphoneUID_ = std::move(uid); }
  [[nodiscard]] const std::optional<std::string>& microphoneUID() const { return microphoneUID_; }

  // Builds and starts everything; returns at once when running or when it has already recorded (a
  // session records once). A failure removes the file and leaves nothing of the session's alive in
  // the audio system; the start may then be tried again.
  void start(const std::vector<coreaudio::AudioObjectID>& processes);

  void setPaused(bool paused);
  [[nodiscard]] bool isPaused() const;
  [[nodiscard]] float liveLevel() const;
  [[nodiscard]] float peakSoFar() const;
  [[nodiscard]] CaptureAudioSink& audioSink() const { return *audioSink_; }
  // The writer's first failure so far: it has stopped writing, and the file holds what came before.
  // Takes the error box's lock, which the IO thread never does.
  [[nodiscard]] std::optional<std::string> writeFailure() const;

  // Stops the device and its IO proc; true when a running capture was stopped.
  bool stopInput();
  // Waits for the writer, tears down the aggregate device and the tap, and reports. The empty
  // report when no stopped input waits to be finished.
  Report finishStopping();
  // stopInput and finishStopping in one blocking call; the empty report when nothing was running.
  Report stop();

  [[nodiscard]] const std::filesystem::path& url() const { return url_; }
  [[nodiscard]] bool isRunning() const { return isRunning_.load(std::memory_order_relaxed); }
  [[nodiscard]] int inputChannels() const { return inputChannels_.load(std::memory_order_relaxed); }
  [[nodiscard]] bool micIncluded() const { return micIncluded_.load(std::memory_order_relaxed); }
  [[nodiscard]] int observedBuffers() const;
  [[nodiscard]] int observedChannels() const;
  [[nodiscard]] bool microphoneFellBackToDefault() const {
    return fellBack_.load(std::memory_order_relaxed);
  }

 private:
  struct IOState;
  explicit CaptureSession(std::filesystem::path url);

  void buildAndStart(const std::string& tapUID);
  std::optional<std::string> chooseMicrophone();
  void cleanUpFailedStart();

  const std::filesystem::path url_;
  coreaudio::AudioObjectID tapID_ = 0;        // control thread
  coreaudio::AudioObjectID aggregateID_ = 0;  // control thread
  std::optional<coreaudio::AudioDeviceIOProcID> procID_;
  std::shared_ptr<avfaudio::AVAudioFile> file_;  // shared with the writer while it runs
  std::shared_ptr<avfaudio::AVAudioConverter> converter_;
  std::shared_ptr<IOState> io_;  // shared with the IO proc
  std::unique_ptr<Thread> writer_;
  const std::shared_ptr<LiveLevel> live_;
  const std::shared_ptr<CaptureAudioSink> audioSink_;
  const std::shared_ptr<AtomicFlag> running_;  // the writer's keep-going flag
  const std::shared_ptr<ErrorBox> writeError_;
  std::optional<std::chrono::steady_clock::time_point> startedAt_;
  const int channels_ = 2;    // the ring holds rate x channels_ x 4 samples: 8 s of mix
  bool hasRecorded_ = false;  // control thread
  std::atomic<bool> stopNeedsFinalization_{false};
  std::atomic<bool> isRunning_{false};
  std::atomic<int> inputChannels_{0};
  std::atomic<bool> micIncluded_{false};
  bool includeMicrophone_ = true;
  std::optional<std::string> microphoneUID_;
  std::atomic<bool> fellBack_{false};
};

}  // namespace quorvane
