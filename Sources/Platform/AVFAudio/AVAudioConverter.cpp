#include "Platform/AVFAudio/AVAudioConverter.hpp"

#include <soxr.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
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
constexpr float kRounding = 12582912.0f;
std::int16_t quantized(float sample) {
  float scaled = (sample * 32768.0f + kRounding) - kRounding;
  scaled = scaled > -32768.0f ? scaled : -32768.0f;
  scaled = scaled < 32767.0f ? scaled : 32767.0f;
  scaled = std::isnan(sample) ? 0.0f : scaled;
  return static_cast<std::int16_t>(scaled);
}

// Quantizes a run of samples as quantized does each one. With SSE2, eight at a time, in about half
// the instructions the compiler makes of quantized (it narrows to 16 bits without saturation, lane
// by lane): the same rounding, a NaN made silence, the top clamped before the conversion to 32 bits
// (which turns anything out of range into the lowest integer), and the bottom clamped by the
// saturating pack to 16 bits.
void quantize(const float* samples, std::size_t count, std::int16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 rounding = _mm_set1_ps(kRounding);
  const __m128 top = _mm_set1_ps(32767.0f);
  const auto steps = [&](const float* four) {
    __m128 scaled = _mm_mul_ps(_mm_loadu_ps(four), scale);
    scaled = _mm_sub_ps(_mm_add_ps(scaled, rounding), rounding);
    scaled = _mm_and_ps(scaled, _mm_cmpord_ps(scaled, scaled));
    return _mm_cvttps_epi32(_mm_min_ps(scaled, top));
  };
  for (; i + 8 <= count; i += 8) {
    const __m128i eight = _mm_packs_epi32(steps(samples + i), steps(samples + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), eight);
  }
#endif
  std::transform(samples + i, samples + count, out + i, quantized);
}

// The bits of four floats in one vector register, where the processor tests them in one
// instruction.
using FloatBits = std::int32_t __attribute__((vector_size(16)));
constexpr std::size_t kFloatBitsWidth = sizeof(FloatBits) / sizeof(std::int32_t);

// True when no sample is infinite or NaN: none has an exponent of all ones. Vectors of four, four
// at a time, and no early exit: this reads every sample of a recording, which is nearly always
// clean.
bool allFinite(const float* samples, std::size_t count) {
  constexpr std::int32_t kExponent = 0x7f800000;
  constexpr std::size_t kStep = 4 * kFloatBitsWidth;
  FloatBits nonFinite = {};
  std::size_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    for (std::size_t v = 0; v < kStep; v += kFloatBitsWidth) {
      FloatBits bits;
      std::memcpy(&bits, samples + i + v, sizeof bits);
      nonFinite |= (bits & kExponent) == kExponent;
    }
  }
  std::int32_t any = 0;
  for (; i < count; ++i) any |= (std::bit_cast<std::int32_t>(samples[i]) & kExponent) == kExponent;
  for (std::size_t lane = 0; lane < kFloatBitsWidth; ++lane) any |= nonFinite[lane];
  return any == 0;
}

// Input taken from the block that the resampler has not consumed yet, interleaved: either copied
// into its own storage or, when the caller's buffer can go to the resampler as it is, borrowed from
// that buffer until keep(). New input is taken only once the last was consumed whole, and it is
// consumed from the front by moving its start: the storage is neither cleared before it is written
// nor shifted after a call.
class PendingInput {
 public:
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const float* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  void consume(std::size_t count) {
    data_ += count;
    size_ -= count;
  }

  // Room for count samples, to be written in full. Requires: empty().
  float* replace(std::size_t count) {
    assert(empty());
    float* const storage = room(count);
    data_ = storage;
    size_ = count;
    borrowed_ = false;
    return storage;
  }
  // The caller's own samples, read in place: valid only until the input block is called again or
  // the conversion returns, so keep() must come first. Requires: empty().
  void borrow(const float* samples, std::size_t count) {
    assert(empty());
    data_ = samples;
    size_ = count;
    borrowed_ = true;
  }
  // Copies what is left of borrowed samples into the own storage, for the next conversion.
  void keep() {
    if (!borrowed_) return;
    borrowed_ = false;
    if (empty()) return;
    float* const storage = room(size_);
    std::memcpy(storage, data_, size_ * sizeof(float));
    data_ = storage;
  }

 private:
  float* room(std::size_t count) {
    if (count > capacity_) {
      storage_ = std::make_unique_for_overwrite<float[]>(count);
      capacity_ = count;
    }
    return storage_.get();
  }

  std::unique_ptr<float[]> storage_;
  std::size_t capacity_ = 0;
  const float* data_ = nullptr;
  std::size_t size_ = 0;
  bool borrowed_ = false;
};

// Takes the buffer's frames as the pending input. Channel pointers are taken once per channel, not
// per sample: this runs over every sample of a recording.
void take(const AVAudioPCMBuffer& buffer, PendingInput& pending) {
  const std::size_t channels = buffer.format().channelCount();
  const std::size_t frames = buffer.frameLength();
  const std::size_t stride = buffer.stride();
  const bool interleaved = buffer.format().isInterleaved();
  if (channels == 1 && stride == 1 && buffer.floatChannelData() != nullptr) {
    // The mix's own layout: read where it is when it needs no cleaning, which is nearly always,
    // else cleaned as it is copied, in one pass. The caller's buffer is never written.
    const float* in = buffer.floatChannelData()[0];
    if (allFinite(in, frames)) {
      pending.borrow(in, frames);
      return;
    }
    std::transform(in, in + frames, pending.replace(frames), sanitized);
    return;
  }
  float* out = pending.replace(frames * channels);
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
    quantize(samples, frames, buffer.int16ChannelData()[0] + at);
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
  // Resamples into `produced` until capacity frames are made or the input runs dry; the frames
  // made, or nullopt with outError set.
  std::optional<std::size_t> resample(std::size_t capacity, std::optional<AVFAudioError>& outError,
                                      const AVAudioConverterInputBlock& inputBlock);
};

std::optional<std::size_t> AVAudioConverter::Impl::resample(
    std::size_t capacity, std::optional<AVFAudioError>& outError,
    const AVAudioConverterInputBlock& inputBlock) {
  std::size_t done = 0;
  bool ranDry = false;
  while (done < capacity && !drained) {
    if (pending.empty() && !endOfInput && !ranDry) {
      const double wanted =
          std::ceil(double(capacity - done) * from.sampleRate() / to.sampleRate());
      AVAudioConverterInputStatus status = AVAudioConverterInputStatus::noDataNow;
      const AVAudioPCMBuffer* input =
          inputBlock ? inputBlock(static_cast<AVAudioPacketCount>(std::min(wanted, 1e9)), status)
                     : nullptr;
      if (status == AVAudioConverterInputStatus::haveData && input != nullptr) {
        if (input->format().channelCount() != channels() ||
            input->format().commonFormat() != from.commonFormat()) {
          outError = AVFAudioError(kConversionErrorCode,
                                   "the input buffer is not in the converter's input format");
          return std::nullopt;
        }
        take(*input, pending);
        continue;
      }
      if (status == AVAudioConverterInputStatus::endOfStream)
        endOfInput = true;
      else
        ranDry = true;
    }
    std::size_t consumed = 0;
    std::size_t made = 0;
    const bool flushing = pending.empty() && endOfInput;
    if (pending.empty() && !flushing) break;
    const soxr_error_t error = soxr_process(
        resampler.get(), flushing ? nullptr : pending.data(), pending.size() / channels(),
        &consumed, produced.data() + done * channels(), capacity - done, &made);
    if (error != nullptr) {
      outError = AVFAudioError(kConversionErrorCode, error);
      return std::nullopt;
    }
    pending.consume(consumed * channels());
    done += made;
    if (flushing && made == 0) drained = true;
    if (!flushing && consumed == 0 && made == 0) break;  // the resampler wants more room
  }
  return done;
}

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
  s.produced.resize(capacity * s.channels());
  const std::optional<std::size_t> made = s.resample(capacity, outError, inputBlock);
  // The caller's buffer may be reused once this call returns.
  s.pending.keep();
  if (!made) return AVAudioConverterOutputStatus::error;
  const std::size_t done = *made;
  store(s.produced.data(), done, outputBuffer, 0);
  outputBuffer.setFrameLength(static_cast<AVAudioFrameCount>(done));
  if (done == capacity) return AVAudioConverterOutputStatus::haveData;
  if (s.drained) return AVAudioConverterOutputStatus::endOfStream;
  return AVAudioConverterOutputStatus::inputRanDry;
}

}  // namespace quorvane::avfaudio
