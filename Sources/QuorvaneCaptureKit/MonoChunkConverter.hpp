// Converts chunks of a mono float stream to 16 kHz 16-bit mono for the capture writer and the
// dictation drain. The converter keeps its state from chunk to chunk: each conversion hands it the
// chunk once, then answers "no data now", so the resampler holds back its last few milliseconds
// until finish() tells it the input has ended. The input and output buffers are made once, for the
// largest chunk, and reused. Owned by one worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/AVFAudio/AVFAudioError.hpp"

namespace quorvane {

class AudioRingBuffer;

namespace avfaudio {
class AVAudioConverter;
}

class MonoChunkConverter {
 public:
  struct Result {
    // The converter's own output buffer, valid until the next call; null when a buffer could not be
    // made: the chunk is lost.
    const avfaudio::AVAudioPCMBuffer* output = nullptr;
    std::optional<avfaudio::AVFAudioError> error;  // the conversion failed
    bool ended = true;  // finish(): false while more of what was held back is left
  };

  // The output buffer holds output rate / input rate x maxChunkFrames frames plus a margin of 1024.
  MonoChunkConverter(std::shared_ptr<avfaudio::AVAudioConverter> converter,
                     avfaudio::AVAudioFormat input, avfaudio::AVAudioFormat output,
                     avfaudio::AVAudioFrameCount maxChunkFrames);
  ~MonoChunkConverter();
  MonoChunkConverter(const MonoChunkConverter&) = delete;
  MonoChunkConverter& operator=(const MonoChunkConverter&) = delete;

  // Requires: count <= maxChunkFrames.
  [[nodiscard]] Result convert(const float* samples, std::int64_t count);
  // The converter's own input buffer, room for maxChunkFrames samples, for a reader that fills it
  // in place and then calls convertInput: one copy less than convert. Null when it could not be
  // made; a later call tries again.
  [[nodiscard]] float* inputSamples();
  // Converts the first count samples of the input buffer. Requires: count <= maxChunkFrames.
  [[nodiscard]] Result convertInput(std::int64_t count);
  // Tells the converter the input has ended and takes what it held back, one output buffer a call.
  // Later conversions of the same converter make nothing.
  [[nodiscard]] Result finish();

 private:
  // False when a buffer cannot be made now; a later chunk tries again.
  bool haveBuffers();

  std::shared_ptr<avfaudio::AVAudioConverter> converter_;
  avfaudio::AVAudioFormat input_;
  avfaudio::AVAudioFormat output_;
  avfaudio::AVAudioFrameCount maxChunkFrames_;
  std::unique_ptr<avfaudio::AVAudioPCMBuffer> inputBuffer_;
  std::unique_ptr<avfaudio::AVAudioPCMBuffer> outputBuffer_;
};

// The largest absolute value among the samples; 0 for none. A NaN never wins.
float peakMagnitude(const float* samples, std::int64_t count) noexcept;
// Copies the samples to destination and returns their peakMagnitude, reading them once.
// Requires: the two ranges do not overlap.
float copyPeakMagnitude(const float* samples, std::int64_t count, float* destination) noexcept;

// A read from the ring with the live level of what it read.
struct MeasuredRead {
  std::int64_t count = 0;  // samples read, 0 when the ring was empty
  float peak = 0;          // their peakMagnitude
};
// Consumer side of the ring. Reads up to max of its oldest samples into destination, as
// readSamples does, and measures them in the same pass. Requires: room for max >= 1 samples.
MeasuredRead readMeasured(AudioRingBuffer& ring, float* destination, std::int64_t max) noexcept;

}  // namespace quorvane
