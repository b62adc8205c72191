#include "Platform/AVFAudio/AVAudioConverter.hpp"

#include <soxr.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"

namespace quorvane::avfaudio {

namespace {

// The status carried by conversion errors (the platform's "parameter error").
constexpr std::int32_t kConversionErrorCode = -50;

struct SoxrDelete {
  void operator()(soxr_t resampler) const noexcept { soxr_delete(resampler); }
};
using SoxrHandle = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDelete>;

bool convertible(const AVAudioFormat& format) {
  const bool sampleType = format.commonFormat() == AVAudioCommonFormat::pcmFormatFloat32 ||
                          format.commonFormat() == AVAudioCommonFormat::pcmFormatInt16;
  return sampleType && format.channelCount() > 0 && format.sampleRate() > 0 &&
         std::isfinite(format.sampleRate());
}

// A NaN or infinite sample would spread through the resampler's filter into its neighbours: an
// infinity becomes full scale of its sign, a NaN silence. Written without branches, so a loop over
// it vectorises.
float sanitized(float sample) {
  const float fullScale = std::isnan(sample) ? 0.0f : std::copysign(1.0f, sample);
  return std::fabs(sample) <= std::numeric_limits<float>::max() ? sample : fullScale;
}

// Rounds to the nearest step without dither, half to even; full scale is 32768 steps, the top one
// clamped to 32767, and a NaN is silence. Rounded by adding and taking away 1.5 x 2^23: the sum
// keeps no bits below the units place, so it rounds exactly as nearbyint does in the default mode,
// without a library call per sample. Rounded before it is clamped: a value too large for the trick
// still lands beyond a bound, and the bounds are whole steps. In this order the compiler vectorises
// a loop over it; clamping first keeps it scalar.
std::int16_t quantized(float sample) {
  constexpr float kRounding = 12582912.0f;
  float scaled = (sample * 32768.0f + kRounding) - kRounding;
  scaled = scaled > -32768.0f ? scaled : -32768.0f;
  scaled = scaled < 32767.0f ? scaled : 32767.0f;
  scaled = std::isnan(sample) ? 0.0f : scaled;
  return static_cast<std::int16_t>(scaled);
}

// Input taken from the block that the resampler has not consumed yet, interleaved. New input is
// taken only once the last was consumed whole, and it is consumed from the front by moving its
// start: the storage is neither cleared before it is written nor shifted after a call.
class PendingInput {
 public:
  [[nodiscard]] bool empty() const { return start_ == end_; }
  [[nodiscard]] const float* data() const { return storage_.get() + start_; }
  [[nodiscard]] std::size_t size() const { return end_ - start_; }
  void consume(std::size_t count) { start_ += count; }

  // Room for count samples, to be written in full. Requires: empty().
  float* replace(std::size_t count) {
    assert(empty());
    if (count > capacity_) {
      storage_ = std::make_unique_for_overwrite<float[]>(count);
      capacity_ = count;
    }
    start_ = 0;
    end_ = count;
    return storage_.get();
  }

 private:
  std::unique_ptr<float[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// Takes the buffer's frames as the pending input. Channel pointers are taken once per channel, not
// per sample: this runs over every sample of a recording.
void take(const AVAudioPCMBuffer& buffer, PendingInput& pending) {
  const std::size_t channels = buffer.format().channelCount();
  const std::size_t frames = buffer.frameLength();
  const std::size_t stride = buffer.stride();
  const bool interleaved = buffer.format().isInterleaved();
  float* out = pending.replace(frames * channels);
  if (channels == 1 && stride == 1 && buffer.floatChannelData() != nullptr) {
    // The mix's own layout: cleaned as it is copied, in one pass.
    const float* in = buffer.floatChannelData()[0];
    std::transform(in, in + frames, out, sanitized);
    return;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const std::size_t pointer = interleaved ? 0 : c;
    const std::size_t offset = interleaved ? c : 0;
    if (const float* const* data = buffer.floatChannelData(); data != nullptr) {
      const float* in = data[pointer] + offset;
      for (std::size_t i = 0; i < frames; ++i) out[i * channels + c] = sanitized(in[i * stride]);
    } else {
      const std::int16_t* in = buffer.int16ChannelData()[pointer] + offset;
      for (std::size_t i = 0; i < frames; ++i) out[i * channels + c] = in[i * stride] / 32768.0f;
    }
  }
}

// Writes `frames` interleaved float frames into the output buffer at frame `at`, in its sample type
// and layout.
void store(const float* samples, std::size_t frames, AVAudioPCMBuffer& buffer, std::size_t at) {
  const std::size_t channels = buffer.format().channelCount();
  const std::size_t stride = buffer.stride();
  const bool interleaved = buffer.format().isInterleaved();
  if (channels == 1 && stride == 1 && buffer.int16ChannelData() != nullptr) {
    // The recording's own layout, in a loop free of layout arithmetic.
    std::transform(samples, samples + frames, buffer.int16ChannelData()[0] + at, quantized);
    return;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const std::size_t pointer = interleaved ? 0 : c;
    const std::size_t offset = interleaved ? c : 0;
    const float* in = samples + c;
    if (float* const* data = buffer.floatChannelData(); data != nullptr) {
      float* out = data[pointer] + at * stride + offset;
      for (std::size_t i = 0; i < frames; ++i) {
        const float value = in[i * channels];
        out[i * stride] = std::isnan(value) ? 0.0f : value;
      }
    } else {
      std::int16_t* out = buffer.int16ChannelData()[pointer] + at * stride + offset;
      for (std::size_t i = 0; i < frames; ++i) out[i * stride] = quantized(in[i * channels]);
    }
  }
}

}  // namespace

struct AVAudioConverter::Impl {
  AVAudioFormat from;
  AVAudioFormat to;
  SoxrHandle resampler;
  PendingInput pending;
  std::vector<float> produced;  // the resampler's output of one call, interleaved
  bool endOfInput = false;
  bool drained = false;

  std::size_t channels() const { return from.channelCount(); }
};

std::unique_ptr<AVAudioConverter> AVAudioConverter::make(const AVAudioFormat& from,
                                                         const AVAudioFormat& to) {
  if (!convertible(from) || !convertible(to) || from.channelCount() != to.channelCount())
    return nullptr;
  if (faults::refuseConverter()) return nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // High quality; dither does not apply, since integers are made here, after the resampler.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  SoxrHandle resampler(soxr_create(from.sampleRate(), to.sampleRate(), from.channelCount(), &error,
                                   &io, &quality, nullptr));
  if (error != nullptr || !resampler) return nullptr;
  auto impl = std::make_unique<Impl>(Impl{from, to, std::move(resampler), {}, {}, false, false});
  return std::unique_ptr<AVAudioConverter>(new AVAudioConverter(std::move(impl)));
}

AVAudioConverter::AVAudioConverter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AVAudioConverter::~AVAudioConverter() = default;

const AVAudioFormat& AVAudioConverter::inputFormat() const { return impl_->from; }

const AVAudioFormat& AVAudioConverter::outputFormat() const { return impl_->to; }

AVAudioConverterOutputStatus AVAudioConverter::convert(
    AVAudioPCMBuffer& outputBuffer, std::optional<AVFAudioError>& outError,
    const AVAudioConverterInputBlock& inputBlock) {
  Impl& s = *impl_;
  outputBuffer.setFrameLength(0);
  if (auto description = faults::failConvertNow()) {
    outError = AVFAudioError(kConversionErrorCode, *description);
    return AVAudioConverterOutputStatus::error;
  }
  if (outputBuffer.format() != s.to) {
    outError = AVFAudioError(kConversionErrorCode,
                             "the output buffer is not in the converter's output format");
    return AVAudioConverterOutputStatus::error;
  }
  const std::size_t capacity = outputBuffer.frameCapacity();
  const std::size_t channels = s.channels();
  s.produced.resize(capacity * channels);
  std::size_t done = 0;
  bool ranDry = false;
  while (done < capacity && !s.drained) {
    if (s.pending.empty() && !s.endOfInput && !ranDry) {
      const double wanted =
          std::ceil(double(capacity - done) * s.from.sampleRate() / s.to.sampleRate());
      AVAudioConverterInputStatus status = AVAudioConverterInputStatus::noDataNow;
      const AVAudioPCMBuffer* input =
          inputBlock ? inputBlock(static_cast<AVAudioPacketCount>(std::min(wanted, 1e9)), status)
                     : nullptr;
      if (status == AVAudioConverterInputStatus::haveData && input != nullptr) {
        if (input->format().channelCount() != channels ||
            input->format().commonFormat() != s.from.commonFormat()) {
          outError = AVFAudioError(kConversionErrorCode,
                                   "the input buffer is not in the converter's input format");
          return AVAudioConverterOutputStatus::error;
        }
        take(*input, s.pending);
        continue;
      }
      if (status == AVAudioConverterInputStatus::endOfStream)
        s.endOfInput = true;
      else
        ranDry = true;
    }
    std::size_t consumed = 0;
    std::size_t made = 0;
    const bool flushing = s.pending.empty() && s.endOfInput;
    if (s.pending.empty() && !flushing) break;
    const soxr_error_t error = soxr_process(
        s.resampler.get(), flushing ? nullptr : s.pending.data(), s.pending.size() / channels,
        &consumed, s.produced.data() + done * channels, capacity - done, &made);
    if (error != nullptr) {
      outError = AVFAudioError(kConversionErrorCode, error);
      return AVAudioConverterOutputStatus::error;
    }
    s.pending.consume(consumed * channels);
    done += made;
    if (flushing && made == 0) s.drained = true;
    if (!flushing && consumed == 0 && made == 0) break;  // the resampler wants more room
  }
  store(s.produced.data(), done, outputBuffer, 0);
  outputBuffer.setFrameLength(static_cast<AVAudioFrameCount>(done));
  if (done == capacity) return AVAudioConverterOutputStatus::haveData;
  if (s.drained) return AVAudioConverterOutputStatus::endOfStream;
  return AVAudioConverterOutputStatus::inputRanDry;
}

}  // namespace quorvane::avfaudio
