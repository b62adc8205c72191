// An audio format: sample type, rate, channel count and layout, with the settings a file is created
// from. A plain value: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/CoreAudio/CoreAudioTypes.hpp"

namespace quorvane::avfaudio {

using AVAudioFrameCount = std::uint32_t;
using AVAudioPacketCount = std::uint32_t;
using AVAudioChannelCount = std::uint32_t;

enum class AVAudioCommonFormat : int {
  otherFormat = 0,
  pcmFormatFloat32 = 1,
  pcmFormatFloat64 = 2,
  pcmFormatInt16 = 3,
  pcmFormatInt32 = 4,
};

// What an audio file is created with: linear PCM of this rate, channel count and sample type.
struct AVAudioFormatSettings {
  coreaudio::AudioFormatID formatID = coreaudio::kAudioFormatLinearPCM;
  double sampleRate = 0;
  AVAudioChannelCount numberOfChannels = 0;
  std::uint32_t bitDepth = 0;
  bool isFloat = false;
  bool isNonInterleaved = false;

  bool operator==(const AVAudioFormatSettings&) const = default;
};

class AVAudioFormat {
 public:
  // A format as hardware reports it, possibly degenerate (0 channels or rate 0: no input). Formats
  // to convert or write come from make().
  AVAudioFormat(AVAudioCommonFormat commonFormat, double sampleRate, AVAudioChannelCount channels,
                bool interleaved);

  // None for otherFormat, a rate that is not a positive number, or 0 channels. Faults can refuse
  // more.
  static std::optional<AVAudioFormat> make(AVAudioCommonFormat commonFormat, double sampleRate,
                                           AVAudioChannelCount channels, bool interleaved);
  // None unless it is packed native-endian linear PCM of 16-bit or 32-bit integers or 32-bit or
  // 64-bit float with a usable rate and channel count.
  static std::optional<AVAudioFormat> make(
      const coreaudio::AudioStreamBasicDescription& description);

  [[nodiscard]] AVAudioCommonFormat commonFormat() const { return commonFormat_; }
  [[nodiscard]] double sampleRate() const { return sampleRate_; }
  [[nodiscard]] AVAudioChannelCount channelCount() const { return channels_; }
  [[nodiscard]] bool isInterleaved() const { return interleaved_; }
  [[nodiscard]] std::uint32_t bytesPerSample() const;
  [[nodiscard]] coreaudio::AudioStreamBasicDescription streamDescription() const;
  [[nodiscard]] AVAudioFormatSettings settings() const;
  // "2 ch, 48000 Hz, Float32, interleaved"
  [[nodiscard]] std::string description() const;

  bool operator==(const AVAudioFormat&) const = default;

 private:
  AVAudioCommonFormat commonFormat_;
  double sampleRate_;
  AVAudioChannelCount channels_;
  bool interleaved_;
};

}  // namespace quorvane::avfaudio
