#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "Platform/AVFAudio/AVAudioConverter.hpp"

namespace quorvane {

using namespace avfaudio;

namespace {

constexpr AVAudioFrameCount kOutputMarginFrames = 1024;

// Completes one conversion: an error status without an error of its own still fails.
MonoChunkConverter::Result finished(const AVAudioPCMBuffer& output,
                                    AVAudioConverterOutputStatus status,
                                    std::optional<AVFAudioError> error) {
  if (status == AVAudioConverterOutputStatus::error && !error) {
    error = AVFAudioError(0, "conversion failed");
  }
  return {&output, std::move(error), status != AVAudioConverterOutputStatus::haveData};
}

}  // namespace

MonoChunkConverter::MonoChunkConverter(std::shared_ptr<AVAudioConverter> converter,
                                       AVAudioFormat input, AVAudioFormat output,
                                       AVAudioFrameCount maxChunkFrames)
    : converter_(std::move(converter)),
      input_(std::move(input)),
      output_(std::move(output)),
      maxChunkFrames_(maxChunkFrames) {
  (void)haveBuffers();
}

MonoChunkConverter::~MonoChunkConverter() = default;

bool MonoChunkConverter::haveBuffers() {
  if (!inputBuffer_) inputBuffer_ = AVAudioPCMBuffer::make(input_, maxChunkFrames_);
  if (!inputBuffer_) return false;
  if (!outputBuffer_) {
    const auto capacity = static_cast<AVAudioFrameCount>(output_.sampleRate() /
                                                         input_.sampleRate() * maxChunkFrames_) +
                          kOutputMarginFrames;
    outputBuffer_ = AVAudioPCMBuffer::make(output_, capacity);
  }
  return outputBuffer_ != nullptr;
}

MonoChunkConverter::Result MonoChunkConverter::convert(const float* samples, std::int64_t count) {
  assert(count >= 0 && count <= maxChunkFrames_);
  if (!haveBuffers()) return {};
  const auto frames = static_cast<AVAudioFrameCount>(count);
  inputBuffer_->setFrameLength(frames);
  std::memcpy(inputBuffer_->floatChannelData()[0], samples,
              static_cast<std::size_t>(count) * sizeof(float));
  bool handedOver = false;
  std::optional<AVFAudioError> error;
  const AVAudioConverterOutputStatus status = converter_->convert(
      *outputBuffer_, error,
      [&](AVAudioPacketCount, AVAudioConverterInputStatus& outStatus) -> const AVAudioPCMBuffer* {
        if (handedOver) {
          outStatus = AVAudioConverterInputStatus::noDataNow;
          return nullptr;
        }
        handedOver = true;
        outStatus = AVAudioConverterInputStatus::haveData;
        return inputBuffer_.get();
      });
  return finished(*outputBuffer_, status, std::move(error));
}

MonoChunkConverter::Result MonoChunkConverter::finish() {
  if (!haveBuffers()) return {};
  std::optional<AVFAudioError> error;
  const AVAudioConverterOutputStatus status = converter_->convert(
      *outputBuffer_, error,
      [](AVAudioPacketCount, AVAudioConverterInputStatus& outStatus) -> const AVAudioPCMBuffer* {
        outStatus = AVAudioConverterInputStatus::endOfStream;
        return nullptr;
      });
  return finished(*outputBuffer_, status, std::move(error));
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
