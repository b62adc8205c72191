// A buffer of PCM samples in one format: frameCapacity frames allocated at creation, frameLength of
// them valid. An interleaved buffer exposes all its samples through channel 0; a non-interleaved
// one has one pointer per channel. Owned by its creator; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/AVFAudio/AVAudioFormat.hpp"

namespace quorvane::avfaudio {

class AVAudioPCMBuffer {
 public:
  // Nullptr when the buffer cannot be made: a capacity of 0, or a format that is not PCM or is
  // degenerate. Allocates: never call on a real-time thread.
  static std::unique_ptr<AVAudioPCMBuffer> make(const AVAudioFormat& format,
                                                AVAudioFrameCount frameCapacity);

  [[nodiscard]] const AVAudioFormat& format() const { return format_; }
  [[nodiscard]] AVAudioFrameCount frameCapacity() const { return frameCapacity_; }
  [[nodiscard]] AVAudioFrameCount frameLength() const noexcept { return frameLength_; }
  // Requires: length <= frameCapacity().
  void setFrameLength(AVAudioFrameCount length) noexcept;
  // Samples between two frames of one channel: the channel count when interleaved, else 1.
  [[nodiscard]] std::uint32_t stride() const;

  // Nullptr unless the format holds that sample type.
  [[nodiscard]] float* const* floatChannelData() noexcept;
  [[nodiscard]] const float* const* floatChannelData() const noexcept;
  [[nodiscard]] std::int16_t* const* int16ChannelData() noexcept;
  [[nodiscard]] const std::int16_t* const* int16ChannelData() const noexcept;

 private:
  AVAudioPCMBuffer(const AVAudioFormat& format, AVAudioFrameCount frameCapacity);

  AVAudioFormat format_;
  AVAudioFrameCount frameCapacity_;
  AVAudioFrameCount frameLength_ = 0;
  std::unique_ptr<std::byte[]> storage_;
  std::vector<float*> floatChannels_;         // empty unless Float32
  std::vector<std::int16_t*> int16Channels_;  // empty unless Int16
};

}  // namespace quorvane::avfaudio
