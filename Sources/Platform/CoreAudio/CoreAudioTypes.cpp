#include "Platform/CoreAudio/CoreAudioTypes.hpp"

namespace quorvane::coreaudio {

AudioStreamBasicDescription float32InterleavedDescription(Float64 sampleRate, UInt32 channels) {
  AudioStreamBasicDescription description;
  description.mSampleRate = sampleRate;
  description.mFormatID = kAudioFormatLinearPCM;
  description.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  description.mBytesPerFrame = channels * sizeof(float);
  description.mBytesPerPacket = description.mBytesPerFrame;
  description.mFramesPerPacket = 1;
  description.mChannelsPerFrame = channels;
  description.mBitsPerChannel = 32;
  return description;
}

}  // namespace quorvane::coreaudio
