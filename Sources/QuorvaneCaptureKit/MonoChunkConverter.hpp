// Converts chunks of a mono float stream to 16 kHz 16-bit mono for the capture writer and the
// dictation drain. The converter keeps its state from chunk to chunk: each conversion hands it the
// chunk once, then answers "no data now", so the resampler holds back its last few milliseconds
// until finish() tells it the input has ended. Owned by one worker thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/AVFAudio/AVFAudioError.hpp"

namespace quorvane {

namespace avfaudio {
class AVAudioConverter;
}

class MonoChunkConverter {
 public:
  struct Result {
    std::unique_ptr<avfaudio::AVAudioPCMBuffer>
        output;  // null when a buffer could not be made: the chunk is lost
    std::optional<avfaudio::AVFAudioError> error;  // the conversion failed
  };

  MonoChunkConverter(std::shared_ptr<avfaudio::AVAudioConverter> converter,
                     avfaudio::AVAudioFormat input, avfaudio::AVAudioFormat output);

  // The output buffer holds room for output rate / input rate x count frames plus a margin of 1024.
  [[nodiscard]] Result convert(const float* samples, std::int64_t count) const;
  // Tells the converter the input has ended and takes what it held back, at most 1024 frames a
  // call; `ended` is false while more is left. Later conversions of the same converter make
  // nothing.
  struct Finished {
    Result result;
    bool ended = true;
  };
  [[nodiscard]] Finished finish() const;

 private:
  std::shared_ptr<avfaudio::AVAudioConverter> converter_;
  avfaudio::AVAudioFormat input_;
  avfaudio::AVAudioFormat output_;
};

// The largest absolute value among the samples; 0 for none. A NaN never wins.
float peakMagnitude(const float* samples, std::int64_t count) noexcept;

}  // namespace quorvane
