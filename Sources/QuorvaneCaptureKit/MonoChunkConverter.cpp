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
  float* const input = inputSamples();
  if (input == nullptr) return {};
  std::memcpy(input, samples, static_cast<std::size_t>(count) * sizeof(float));
  return convertInput(count);
}

float* MonoChunkConverter::inputSamples() {
  if (!haveBuffers()) return nullptr;
  return inputBuffer_->floatChannelData()[0];
}

MonoChunkConverter::Result MonoChunkConverter::convertInput(std::int64_t count) {
  assert(count >= 0 && count <= maxChunkFrames_);
  if (!haveBuffers()) return {};
  inputBuffer_->setFrameLength(static_cast<AVAudioFrameCount>(count));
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
  // Eight running maxima side by side, so the compiler keeps them in one vector register; each
  // keeps its value against a NaN, as the single one would.
  constexpr std::int64_t kLanes = 8;
  float lanes[kLanes] = {};
  std::int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::int64_t lane = 0; lane < kLanes; ++lane) {
      const float magnitude = std::fabs(samples[i + lane]);
      lanes[lane] = magnitude > lanes[lane] ? magnitude : lanes[lane];
    }
  }
  for (; i < count; ++i) {
    const float magnitude = std::fabs(samples[i]);
    lanes[0] = magnitude > lanes[0] ? magnitude : lanes[0];
  }
  float peak = 0;
  for (const float lane : lanes) peak = lane > peak ? lane : peak;
  return peak;
}

}  // namespace quorvane
