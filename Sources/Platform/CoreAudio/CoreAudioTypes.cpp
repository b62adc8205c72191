/*
 * Builds the single stream format every simulated stream uses, and counts the channels of a 'slay'
 * value that a property read returned, trusting only the bytes that read reported.
 */
#include "Platform/CoreAudio/CoreAudioTypes.hpp"

#include <algorithm>
#include <cstddef>

namespace quorvane::coreaudio {

AudioStreamBasicDescription float32InterleavedDescription(Float64 sampleRate, UInt32 channels) {
  AudioStreamBasicDescription description;
  description.mSampleRate = sampleRate;
  description.mFormatID = kAudioFormatLinearPCM;
  description.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  // Example: 2 channels give 8 bytes per frame and, with one frame per packet, 8 bytes per packet.
  description.mBytesPerFrame = channels * sizeof(float);
  description.mBytesPerPacket = description.mBytesPerFrame;
  description.mFramesPerPacket = 1;
  description.mChannelsPerFrame = channels;
  description.mBitsPerChannel = 32;
  return description;
}

std::uint64_t totalChannels(const AudioBufferList& list, UInt32 byteSize) noexcept {
  if (byteSize < sizeof(AudioBufferList)) return 0;
  const auto* inlineBuffers = reinterpret_cast<const AudioBuffer*>(
      reinterpret_cast<const std::byte*>(&list) + sizeof(AudioBufferList));
  // The buffers must sit right after this very list, as a property read lays them out; a header
  // copied elsewhere still points at the original bytes, so it counts nothing.
  if (list.mBuffers != inlineBuffers) return 0;
  // Example on a 64-bit build, with a 16-byte list and 16-byte buffers: byteSize 48 fits 2
  // buffers, so a list claiming mNumberBuffers 5 still sums only two.
  const std::size_t fitting = (byteSize - sizeof(AudioBufferList)) / sizeof(AudioBuffer);
  const std::size_t count = std::min<std::size_t>(list.mNumberBuffers, fitting);
  std::uint64_t channels = 0;
  for (std::size_t i = 0; i < count; ++i) channels += list.mBuffers[i].mNumberChannels;
  return channels;
}

}  // namespace quorvane::coreaudio
