/*
 * Translates between AVAudioFormat and the CoreAudio stream description, the file-creation
 * settings and a readable text form. Both make() overloads end in the validating one, which checks
 * sample type, rate and channel count before asking the injected faults. A format built from a
 * description therefore passes the same checks and fault hooks as one built from parts. The raw
 * constructor skips every check, so bytesPerSample and the derived descriptions must cope with
 * otherFormat and with zero values.
 */
#include "Platform/AVFAudio/AVAudioFormat.hpp"

#include <cmath>
#include <cstdio>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"

namespace quorvane::avfaudio {

namespace {

using coreaudio::AudioStreamBasicDescription;

// Everything but otherFormat counts as PCM; the enum has four PCM sample types.
bool isPcm(AVAudioCommonFormat format) { return format != AVAudioCommonFormat::otherFormat; }

bool isFloat(AVAudioCommonFormat format) {
  return format == AVAudioCommonFormat::pcmFormatFloat32 ||
         format == AVAudioCommonFormat::pcmFormatFloat64;
}

const char* sampleTypeName(AVAudioCommonFormat format) {
  switch (format) {
    case AVAudioCommonFormat::pcmFormatFloat32:
      return "Float32";
    case AVAudioCommonFormat::pcmFormatFloat64:
      return "Float64";
    case AVAudioCommonFormat::pcmFormatInt16:
      return "Int16";
    case AVAudioCommonFormat::pcmFormatInt32:
      return "Int32";
    case AVAudioCommonFormat::otherFormat:
      break;
  }
  return "other";
}

// The float flag is tested first, so a description flagged both float and signed integer maps to a
// float type. Only 16 and 32-bit signed integers and 32 and 64-bit floats have a common format.
// Example: signed integer at 24 bits, or an unsigned 16-bit description, gives none.
std::optional<AVAudioCommonFormat> commonFormatOf(const AudioStreamBasicDescription& description) {
  const bool floatSamples = (description.mFormatFlags & coreaudio::kAudioFormatFlagIsFloat) != 0;
  const bool signedInteger =
      (description.mFormatFlags & coreaudio::kAudioFormatFlagIsSignedInteger) != 0;
  if (floatSamples && description.mBitsPerChannel == 32)
    return AVAudioCommonFormat::pcmFormatFloat32;
  if (floatSamples && description.mBitsPerChannel == 64)
    return AVAudioCommonFormat::pcmFormatFloat64;
  if (!floatSamples && signedInteger && description.mBitsPerChannel == 16)
    return AVAudioCommonFormat::pcmFormatInt16;
  if (!floatSamples && signedInteger && description.mBitsPerChannel == 32)
    return AVAudioCommonFormat::pcmFormatInt32;
  return std::nullopt;
}

}  // namespace

AVAudioFormat::AVAudioFormat(AVAudioCommonFormat commonFormat, double sampleRate,
                             AVAudioChannelCount channels, bool interleaved)
    : commonFormat_(commonFormat),
      sampleRate_(sampleRate),
      channels_(channels),
      interleaved_(interleaved) {}

std::optional<AVAudioFormat> AVAudioFormat::make(AVAudioCommonFormat commonFormat,
                                                 double sampleRate, AVAudioChannelCount channels,
                                                 bool interleaved) {
  // `!(rate > 0)` also refuses a NaN rate.
  if (!isPcm(commonFormat) || !(sampleRate > 0) || !std::isfinite(sampleRate) || channels == 0)
    return std::nullopt;
  // The fault hook runs only after the built-in checks pass, so a test's refuseFormat callback
  // never sees a bad rate or zero channels.
  if (faults::refuseFormat(commonFormat, sampleRate, channels, interleaved)) return std::nullopt;
  return AVAudioFormat(commonFormat, sampleRate, channels, interleaved);
}

std::optional<AVAudioFormat> AVAudioFormat::make(const AudioStreamBasicDescription& description) {
  // Only little-endian linear PCM is accepted.
  if (description.mFormatID != coreaudio::kAudioFormatLinearPCM) return std::nullopt;
  if ((description.mFormatFlags & coreaudio::kAudioFormatFlagIsBigEndian) != 0) return std::nullopt;
  const std::optional<AVAudioCommonFormat> commonFormat = commonFormatOf(description);
  if (!commonFormat) return std::nullopt;
  const bool interleaved =
      (description.mFormatFlags & coreaudio::kAudioFormatFlagIsNonInterleaved) == 0;
  // Delegating applies the rate and channel checks and the fault hook to a description too; a rate
  // of 0 or 0 channels gives none. Interleaved means the non-interleaved bit is absent.
  return make(*commonFormat, description.mSampleRate, description.mChannelsPerFrame, interleaved);
}

std::uint32_t AVAudioFormat::bytesPerSample() const {
  switch (commonFormat_) {
    case AVAudioCommonFormat::pcmFormatInt16:
      return 2;
    case AVAudioCommonFormat::pcmFormatFloat32:
    case AVAudioCommonFormat::pcmFormatInt32:
      return 4;
    case AVAudioCommonFormat::pcmFormatFloat64:
      return 8;
    case AVAudioCommonFormat::otherFormat:
      break;
  }
  // otherFormat has no sample size, so it answers 0, and the byte counts of streamDescription and
  // the bit depth of settings become 0 as well.
  return 0;
}

AudioStreamBasicDescription AVAudioFormat::streamDescription() const {
  AudioStreamBasicDescription description;
  description.mSampleRate = sampleRate_;
  description.mFormatID = coreaudio::kAudioFormatLinearPCM;
  description.mFormatFlags = coreaudio::kAudioFormatFlagIsPacked |
                             (isFloat(commonFormat_) ? coreaudio::kAudioFormatFlagIsFloat
                                                     : coreaudio::kAudioFormatFlagIsSignedInteger) |
                             (interleaved_ ? 0u : coreaudio::kAudioFormatFlagIsNonInterleaved);
  // Non-interleaved data keeps each channel in its own buffer, so a frame there covers one sample.
  // Example: Int16 stereo has 4 bytes per frame interleaved and 2 non-interleaved, with 16 bits
  // per channel either way.
  description.mBytesPerFrame = bytesPerSample() * (interleaved_ ? channels_ : 1);
  description.mBytesPerPacket = description.mBytesPerFrame;
  // One frame per packet, as with uncompressed PCM, so bytes per packet equal bytes per frame.
  description.mFramesPerPacket = 1;
  description.mChannelsPerFrame = channels_;
  description.mBitsPerChannel = bytesPerSample() * 8;
  return description;
}

// isNonInterleaved is the inverse of interleaved_, and bitDepth comes from the sample size, e.g.
// 64 for Float64.
AVAudioFormatSettings AVAudioFormat::settings() const {
  return AVAudioFormatSettings{
      coreaudio::kAudioFormatLinearPCM, sampleRate_,  channels_, bytesPerSample() * 8,
      isFloat(commonFormat_),           !interleaved_};
}

std::string AVAudioFormat::description() const {
  char text[128];
  std::snprintf(text, sizeof text, "%u ch, %.0f Hz, %s, %s", channels_, sampleRate_,
                sampleTypeName(commonFormat_), interleaved_ ? "interleaved" : "non-interleaved");
  return text;
}

}  // namespace quorvane::avfaudio
