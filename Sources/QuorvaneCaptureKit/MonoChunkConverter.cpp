#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

#include <cmath>
#include <cstring>
#include <utility>

#include "Platform/AVFAudio/AVAudioConverter.hpp"

namespace quorvane {

using namespace avfaudio;

namespace {
constexpr AVAudioFrameCount kOutputMarginFrames = 1024;
}

MonoChunkConverter::MonoChunkConverter(std::shared_ptr<AVAudioConverter> converter,
                                       AVAudioFormat input, AVAudioFormat output)
    : converter_(std::move(converter)), input_(std::move(input)), output_(std::move(output)) {}

MonoChunkConverter::Result MonoChunkConverter::convert(const float* samples,
                                                       std::int64_t count) const {
  const auto frames = static_cast<AVAudioFrameCount>(count);
  const auto input = AVAudioPCMBuffer::make(input_, frames);
  if (!input) return {};
  input->setFrameLength(frames);
  std::memcpy(input->floatChannelData()[0], samples,
              static_cast<std::size_t>(count) * sizeof(float));
  const auto capacity =
      static_cast<AVAudioFrameCount>(output_.sampleRate() / input_.sampleRate() * frames) +
      kOutputMarginFrames;
  Result result{AVAudioPCMBuffer::make(output_, capacity), std::nullopt};
  if (!result.output) return result;

  bool handedOver = false;
  const AVAudioConverterOutputStatus status = converter_->convert(
      *result.output, result.error,
      [&](AVAudioPacketCount, AVAudioConverterInputStatus& outStatus) -> const AVAudioPCMBuffer* {
        if (handedOver) {
          outStatus = AVAudioConverterInputStatus::noDataNow;
          return nullptr;
        }
        handedOver = true;
        outStatus = AVAudioConverterInputStatus::haveData;
        return input.get();
      });
  if (status == AVAudioConverterOutputStatus::error && !result.error) {
    result.error = AVFAudioError(0, "conversion failed");
  }
  return result;
}

MonoChunkConverter::Finished MonoChunkConverter::finish() const {
  Finished finished{{AVAudioPCMBuffer::make(output_, kOutputMarginFrames), std::nullopt}, true};
  Result& result = finished.result;
  if (!result.output) return finished;
  const AVAudioConverterOutputStatus status = converter_->convert(
      *result.output, result.error,
      [](AVAudioPacketCount, AVAudioConverterInputStatus& outStatus) -> const AVAudioPCMBuffer* {
        outStatus = AVAudioConverterInputStatus::endOfStream;
        return nullptr;
      });
  if (status == AVAudioConverterOutputStatus::error && !result.error) {
    result.error = AVFAudioError(0, "conversion failed");
  }
  finished.ended = status != AVAudioConverterOutputStatus::haveData;
  return finished;
}

float peakMagnitude(const float* samples, std::int64_t count) noexcept {
  float peak = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    peak = magnitude > peak ? magnitude : peak;
  }
  return peak;
}

}  // namespace quorvane
