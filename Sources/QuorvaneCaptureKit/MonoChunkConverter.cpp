#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "Platform/AVFAudio/AVAudioConverter.hpp"
#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"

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

// Four floats in one vector register, where the processor works on them in one instruction.
using Floats = float __attribute__((vector_size(16)));
using FloatBits = std::int32_t __attribute__((vector_size(16)));
constexpr std::int64_t kFloatsWidth = sizeof(Floats) / sizeof(float);

Floats loadFloats(const float* samples) {
  Floats floats;
  std::memcpy(&floats, samples, sizeof floats);
  return floats;
}

// The sign bit cleared: a NaN stays a NaN.
float magnitude(float sample) {
  return std::bit_cast<float>(std::bit_cast<std::int32_t>(sample) & 0x7fffffff);
}
Floats magnitudes(Floats samples) {
  return std::bit_cast<Floats>(std::bit_cast<FloatBits>(samples) & 0x7fffffff);
}

// The candidate where it is larger, else the peak: a NaN candidate never wins, and lane by lane
// this is the processor's own max instruction.
template <class T>
T larger(T candidate, T peak) {
  return candidate > peak ? candidate : peak;
}

// The largest magnitude among the samples, copying them to `copy` on the way when kCopy: one pass
// over them either way. Four vectors of running maxima side by side, so that no step waits for the
// one before it. Written with vector types: the compiler keeps a float maximum over a loop scalar,
// since it may not reorder comparisons with a NaN.
template <bool kCopy>
float peakOf(const float* samples, std::int64_t count, float* copy) noexcept {
  constexpr std::int64_t kStep = 4 * kFloatsWidth;
  Floats peaks[4] = {};
  std::int64_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    for (std::int64_t v = 0; v < 4; ++v) {
      const Floats lanes = loadFloats(samples + i + v * kFloatsWidth);
      if constexpr (kCopy) std::memcpy(copy + i + v * kFloatsWidth, &lanes, sizeof lanes);
      peaks[v] = larger(magnitudes(lanes), peaks[v]);
    }
  }
  if constexpr (kCopy) {
    if (i < count)
      std::memcpy(copy + i, samples + i, static_cast<std::size_t>(count - i) * sizeof(float));
  }
  float peak = 0;
  for (; i < count; ++i) peak = larger(magnitude(samples[i]), peak);
  for (const Floats& lanes : peaks) {
    for (std::int64_t lane = 0; lane < kFloatsWidth; ++lane) peak = larger(lanes[lane], peak);
  }
  return peak;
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
  return peakOf<false>(samples, count, nullptr);
}

float copyPeakMagnitude(const float* samples, std::int64_t count, float* destination) noexcept {
  return peakOf<true>(samples, count, destination);
}

MeasuredRead readMeasured(AudioRingBuffer& ring, float* destination, std::int64_t max) noexcept {
  const AudioRingBuffer::Unread unread = ring.unread(max);
  const std::int64_t count = unread.size();
  if (count == 0) return {};
  const auto firstCount = static_cast<std::int64_t>(unread.first.size());
  const float peak = std::max(
      copyPeakMagnitude(unread.first.data(), firstCount, destination),
      copyPeakMagnitude(unread.second.data(), count - firstCount, destination + firstCount));
  ring.consume(count);
  return {count, peak};
}

}  // namespace quorvane
