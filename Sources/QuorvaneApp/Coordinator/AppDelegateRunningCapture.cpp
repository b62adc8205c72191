// A capture while it runs: pause, the level the page draws its waveform from, and the recorded
// audio teed to the page for its live transcript. The writer thread encodes each chunk itself and
// hands the main thread only the text.
#include <utility>

#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Data.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/AppDelegate.hpp"
#include "QuorvaneCaptureKit/CaptureSession.hpp"

namespace quorvane {

void AppDelegate::setMicrophoneCapture(bool active) {
  assertMainThread();
  if (capture_ || captureStartInFlight_) {
    // The native recorder owns the meeting, or is about to: never two recorders. A recording the
    // page began meanwhile (it was told to record before this start came) is dropped, not left
    // running where nothing shows it or stops it.
    Log::write("page microphone recording ignored: a native capture is running or starting");
    if (active) pageEvents_.publishDiscardMicrophoneOnlyCapture();
    return;
  }
  browserMicrophoneRecording_ = active;
  using SourceStatus = MacCaptureState::SourceStatus;
  using BrowserTabStatus = MacCaptureState::BrowserTabStatus;
  MacCaptureState next = captureState_;
  next.requestedSources = {.mic = true, .system = false, .browserTab = true};
  setCaptureState(next);
  next.actualSources =
      active ? MacCaptureState::ActualSources{.mic = SourceStatus::capturing,
                                              .system = SourceStatus::inactive,
                                              .browserTab = BrowserTabStatus::capturing}
             : MacCaptureState::ActualSources{};
  setCaptureState(std::move(next));
  CaptureConditions conditions = this->conditions();
  conditions.recording = active;
  setConditions(conditions);
  if (active) return;
  conditions.paused = false;
  setConditions(conditions);
}

void AppDelegate::setCapturePaused(bool paused) {
  assertMainThread();
  if (capture_) {
    capture_->setPaused(paused);
  } else if (browserMicrophoneRecording_) {
    pageEvents_.publishMicrophoneOnlyPause(paused);
  } else {
    return;
  }
  CaptureConditions conditions = this->conditions();
  conditions.paused = paused;
  setConditions(conditions);
}

void AppDelegate::startLevelPump() {
  assertMainThread();
  stopLevelPump();
  levelPump_ = std::make_unique<RepeatingTimer>(loop_, dependencies_.clock, kLevelPumpSeconds,
                                                [weak = weak_from_this()] {
                                                  if (auto self = weak.lock())
                                                    self->tickLevelPump();
                                                });
}

void AppDelegate::tickLevelPump() {
  if (!capture_) return;
  MacCaptureState next = captureState_;
  if (!next.recording) {
    next.recording.emplace();
    next.recording->startedAt = dependencies_.clock->now();
    setCaptureState(next);
  }
  next.recording->level = capture_->liveLevel();
  setCaptureState(std::move(next));
  pageEvents_.publishLevel(capture_->liveLevel());
}

void AppDelegate::stopLevelPump() {
  assertMainThread();
  levelPump_.reset();
  pageEvents_.publishLevel(0);
  if (!captureState_.recording) return;
  MacCaptureState next = captureState_;
  next.recording->level = 0;
  setCaptureState(std::move(next));
}

void AppDelegate::setAudioStreaming(bool enabled) {
  assertMainThread();
  audioStreamingRequested_ = enabled;
  applyAudioStreaming();
}

void AppDelegate::applyAudioStreaming() {
  if (!capture_) return;
  if (!audioStreamingRequested_) {
    capture_->audioSink().set(nullptr);
    return;
  }
  capture_->audioSink().set(
      [weak = weak_from_this(), &loop = loop_](std::vector<std::uint8_t> chunk) {
        // On the writer thread: the encoding stays off the main thread.
        std::string pcm = Data(std::move(chunk)).base64EncodedString();
        loop.post([weak, pcm = std::move(pcm)] {
          if (auto self = weak.lock())
            self->pageEvents_.publishAudioChunk(pcm, kLiveAudioSampleRate);
        });
      });
}

}  // namespace quorvane
