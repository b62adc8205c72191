// Converts PCM audio between formats: sample rate (high-quality resampling) and sample type, with
// the same channel count on both sides. It keeps its state from call to call, so a stream converted
// in chunks comes out continuous; until the input block reports the end of the stream, the
// resampler holds back its last few milliseconds. Integer output is rounded without dither and
// clamped; a NaN sample becomes 0. Owned by its creator; one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/AVFAudio/AVAudioFormat.hpp"
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/AVFAudio/AVFAudioError.hpp"

namespace quorvane::avfaudio {

enum class AVAudioConverterInputStatus : int { haveData = 0, noDataNow = 1, endOfStream = 2 };
enum class AVAudioConverterOutputStatus : int {
  haveData = 0,
  inputRanDry = 1,
  endOfStream = 2,
  error = 3
};

// Asked for input during a conversion; answers a buffer in the input format with haveData, or
// nullptr with noDataNow or endOfStream. The buffer must stay valid until the next call of the
// block or the end of the conversion.
using AVAudioConverterInputBlock = std::function<const AVAudioPCMBuffer*(
    AVAudioPacketCount packetsWanted, AVAudioConverterInputStatus& outStatus)>;

class AVAudioConverter {
 public:
  // Nullptr when the two formats cannot be converted (different channel counts, a sample type other
  // than 16-bit integer or 32-bit float, a degenerate format) or a fault refuses it.
  static std::unique_ptr<AVAudioConverter> make(const AVAudioFormat& from, const AVAudioFormat& to);
  ~AVAudioConverter();
  AVAudioConverter(const AVAudioConverter&) = delete;
  AVAudioConverter& operator=(const AVAudioConverter&) = delete;

  [[nodiscard]] const AVAudioFormat& inputFormat() const;
  [[nodiscard]] const AVAudioFormat& outputFormat() const;

  // Fills outputBuffer (its frameLength becomes what was produced, possibly 0), asking inputBlock
  // for input until the buffer is full or the block answers noDataNow or endOfStream. Input that
  // did not fit stays for the next call. Answers haveData when the buffer is full, inputRanDry
  // after noDataNow, endOfStream once everything up to the end was delivered, and error with
  // outError set when the conversion failed. Requires: outputBuffer is in the output format.
  AVAudioConverterOutputStatus convert(AVAudioPCMBuffer& outputBuffer,
                                       std::optional<AVFAudioError>& outError,
                                       const AVAudioConverterInputBlock& inputBlock);

 private:
  struct Impl;
  explicit AVAudioConverter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::avfaudio
