/*
 * Allocates one zeroed block of samples for a PCM buffer and exposes it as per-channel pointers of
 * the format's sample type. make validates the format and capacity, then asks the buffer fault
 * counter before constructing. frameLength starts at 0, and the caller sets it within the
 * capacity.
 */
#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"

#include <cassert>
#include <cmath>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"

namespace quorvane::avfaudio {

std::unique_ptr<AVAudioPCMBuffer> AVAudioPCMBuffer::make(const AVAudioFormat& format,
                                                         AVAudioFrameCount frameCapacity) {
  const bool usable = format.commonFormat() != AVAudioCommonFormat::otherFormat &&
                      format.channelCount() > 0 && format.sampleRate() > 0 &&
                      std::isfinite(format.sampleRate());
  if (!usable || frameCapacity == 0) return nullptr;
  // The fault counter is asked only after validation, so refused calls do not count toward
  // failBufferOnCall.
  if (faults::failBufferNow()) return nullptr;
  return std::unique_ptr<AVAudioPCMBuffer>(new AVAudioPCMBuffer(format, frameCapacity));
}

AVAudioPCMBuffer::AVAudioPCMBuffer(const AVAudioFormat& format, AVAudioFrameCount frameCapacity)
    : format_(format), frameCapacity_(frameCapacity) {
  // Each channel plane is frameCapacity samples long. Example: Float32 stereo with 512 frames is
  // 2048 bytes per plane and 4096 in all. Non-interleaved gets pointers at offsets 0 and 2048;
  // interleaved gets one pointer at 0 that spans all 4096.
  const std::size_t channelBytes = std::size_t{frameCapacity} * format.bytesPerSample();
  const std::size_t totalBytes = channelBytes * format.channelCount();
  storage_ = std::make_unique<std::byte[]>(totalBytes);  // value-initialised: silence
  const std::size_t pointers = format.isInterleaved() ? 1 : format.channelCount();
  for (std::size_t c = 0; c < pointers; ++c) {
    std::byte* channel = storage_.get() + c * channelBytes;
    // Only Float32 and Int16 get typed pointers; for Float64 and Int32 both lists stay empty and
    // both accessors return nullptr.
    if (format.commonFormat() == AVAudioCommonFormat::pcmFormatFloat32) {
      floatChannels_.push_back(reinterpret_cast<float*>(channel));
    } else if (format.commonFormat() == AVAudioCommonFormat::pcmFormatInt16) {
      int16Channels_.push_back(reinterpret_cast<std::int16_t*>(channel));
    }
  }
}

void AVAudioPCMBuffer::setFrameLength(AVAudioFrameCount length) noexcept {
  assert(length <= frameCapacity_);
  // The assert catches an oversize length in debug builds; otherwise the length is clamped to the
  // capacity.
  frameLength_ = length <= frameCapacity_ ? length : frameCapacity_;
}

std::uint32_t AVAudioPCMBuffer::stride() const {
  return format_.isInterleaved() ? format_.channelCount() : 1;
}

float* const* AVAudioPCMBuffer::floatChannelData() noexcept {
  return floatChannels_.empty() ? nullptr : floatChannels_.data();
}

const float* const* AVAudioPCMBuffer::floatChannelData() const noexcept {
  return floatChannels_.empty() ? nullptr : floatChannels_.data();
}

std::int16_t* const* AVAudioPCMBuffer::int16ChannelData() noexcept {
  return int16Channels_.empty() ? nullptr : int16Channels_.data();
}

const std::int16_t* const* AVAudioPCMBuffer::int16ChannelData() const noexcept {
  return int16Channels_.empty() ? nullptr : int16Channels_.data();
}

}  // namespace quorvane::avfaudio
