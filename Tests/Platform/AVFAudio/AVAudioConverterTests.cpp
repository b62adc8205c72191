#include "Platform/AVFAudio/AVAudioConverter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"

namespace quorvane::avfaudio {
namespace {

AVAudioFormat monoFloat(double rate) {
  return *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, rate, 1, true);
}
AVAudioFormat monoInt16() {
  return *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true);
}

// The amplitude of one frequency in the signal (a single Goertzel bin, normalised to a sine's
// peak).
double toneAmplitude(const std::vector<double>& samples, double rate, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / rate;
  double s1 = 0, s2 = 0;
  for (double x : samples) {
    const double s0 = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

// Feeds the input in chunks the way the capture writer does: each conversion gets one chunk, then
// "no data now"; with `finish`, a last conversion reports the end of the stream. Returns the output
// as floats.
std::vector<double> convertInChunks(AVAudioConverter& converter, const std::vector<float>& input,
                                    std::size_t chunk, bool finish = false) {
  std::vector<double> output;
  const double ratio = converter.outputFormat().sampleRate() / converter.inputFormat().sampleRate();
  const auto collect = [&](const AVAudioPCMBuffer& out) {
    for (AVAudioFrameCount i = 0; i < out.frameLength(); ++i)
      output.push_back(out.int16ChannelData()[0][i] / 32768.0);
  };
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    const std::size_t frames = std::min(chunk, input.size() - at);
    auto in =
        AVAudioPCMBuffer::make(converter.inputFormat(), static_cast<AVAudioFrameCount>(frames));
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at), frames, in->floatChannelData()[0]);
    in->setFrameLength(static_cast<AVAudioFrameCount>(frames));
    auto out = AVAudioPCMBuffer::make(converter.outputFormat(),
                                      static_cast<AVAudioFrameCount>(ratio * frames) + 1024);
    bool given = false;
    std::optional<AVFAudioError> error;
    const auto status =
        converter.convert(*out, error, [&](AVAudioPacketCount, AVAudioConverterInputStatus& s) {
          s = given ? AVAudioConverterInputStatus::noDataNow
                    : AVAudioConverterInputStatus::haveData;
          const AVAudioPCMBuffer* buffer = given ? nullptr : in.get();
          given = true;
          return buffer;
        });
    EXPECT_EQ(status, AVAudioConverterOutputStatus::inputRanDry);
    EXPECT_FALSE(error);
    collect(*out);
  }
  if (finish) {
    auto out = AVAudioPCMBuffer::make(converter.outputFormat(), 4096);
    std::optional<AVFAudioError> error;
    EXPECT_EQ(converter.convert(*out, error,
                                [](AVAudioPacketCount,
                                   AVAudioConverterInputStatus& s) -> const AVAudioPCMBuffer* {
                                  s = AVAudioConverterInputStatus::endOfStream;
                                  return nullptr;
                                }),
              AVAudioConverterOutputStatus::endOfStream);
    collect(*out);
  }
  return output;
}

std::vector<float> sine(double rate, double frequency, float amplitude, std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
  }
  return samples;
}

TEST(AVAudioConverter, ResamplesASineToSixteenKilohertzKeepingFrequencyAndAmplitude) {
  struct Case {
    const char* name;
    double inputRate;
  };
  const Case cases[] = {{"48 kHz", 48000}, {"44.1 kHz", 44100}, {"16 kHz", 16000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto converter = AVAudioConverter::make(monoFloat(c.inputRate), monoInt16());
    ASSERT_TRUE(converter);
    const std::size_t inputFrames = std::size_t(c.inputRate) * 2;  // two seconds
    const std::vector<double> output =
        convertInChunks(*converter, sine(c.inputRate, 1000, 0.5f, inputFrames), 8192);

    // Never told the input ended, the converter holds back only its filter's few milliseconds.
    EXPECT_LE(output.size(), 32000u);
    EXPECT_GE(output.size(), 32000u - 480u);
    // Skip the filter's start-up, then measure: all of the energy at 1 kHz, at the input's
    // amplitude.
    const std::vector<double> settled(output.begin() + 1600, output.end());
    EXPECT_NEAR(toneAmplitude(settled, 16000, 1000), 0.5, 0.005);
    EXPECT_LT(toneAmplitude(settled, 16000, 1500), 0.005);
    EXPECT_LT(toneAmplitude(settled, 16000, 3000), 0.005);
  }
}

TEST(AVAudioConverter, EndOfStreamDeliversTheHeldBackTail) {
  auto converter = AVAudioConverter::make(monoFloat(48000), monoInt16());
  ASSERT_TRUE(converter);
  const std::vector<double> output =
      convertInChunks(*converter, sine(48000, 440, 0.25f, 48000), 4096, true);
  EXPECT_NEAR(double(output.size()), 16000.0, 2.0);
}

TEST(AVAudioConverter, MapsNaNToZeroAndClampsWithoutDither) {
  auto converter = AVAudioConverter::make(monoFloat(16000), monoInt16());
  ASSERT_TRUE(converter);
  std::vector<float> input;
  const auto run = [&](float value) { input.insert(input.end(), 4000, value); };
  run(0.0f);
  run(std::numeric_limits<float>::quiet_NaN());
  run(2.0f);
  run(-2.0f);
  run(std::numeric_limits<float>::infinity());
  run(0.0f);
  const std::vector<double> output = convertInChunks(*converter, input, 1000, true);
  ASSERT_EQ(output.size(), input.size());
  // Away from the edges between the runs, where the filter rings.
  const auto at = [&](std::size_t run) { return output[run * 4000 + 2000]; };
  EXPECT_EQ(at(0), 0.0);  // digital silence stays silent: no dither noise
  EXPECT_EQ(at(1), 0.0);
  EXPECT_EQ(at(2), 32767.0 / 32768.0);
  EXPECT_EQ(at(3), -1.0);
  EXPECT_EQ(at(4), 32767.0 / 32768.0);
  EXPECT_EQ(at(5), 0.0);
}

// At an unchanged rate the resampler passes samples through as they are, so each output sample is
// the input's rounding: half to even, then clamped to the 16-bit range. Each case sits at every
// offset of a run long enough for any vector width, so a loop that mishandles its lanes or its
// remainder shows here.
TEST(AVAudioConverter, RoundsHalfToEvenAndClampsEachSample) {
  constexpr float kStep = 1.0f / 32768;
  struct Case {
    const char* name;
    float sample;
    std::int16_t expected;
  };
  const Case cases[] = {
      {"half a step", 0.5f * kStep, 0},
      {"one and a half steps", 1.5f * kStep, 2},
      {"two and a half steps", 2.5f * kStep, 2},
      {"minus half a step", -0.5f * kStep, 0},
      {"minus one and a half steps", -1.5f * kStep, -2},
      {"below the top, half to even", 32766.5f * kStep, 32766},
      {"rounds past the top", 32767.5f * kStep, 32767},
      {"full scale", 1.0f, 32767},
      {"negative full scale", -1.0f, -32768},
      {"below negative full scale", -1.5f, -32768},
      {"too large for the rounding", 1e9f, 32767},
      {"overflows when scaled", std::numeric_limits<float>::max(), 32767},
      {"overflows negative when scaled", std::numeric_limits<float>::lowest(), -32768},
      {"infinite", std::numeric_limits<float>::infinity(), 32767},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    for (std::size_t offset = 0; offset < 19; ++offset) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << offset);
      std::vector<float> input(offset + 20, 0.0f);
      input[offset] = c.sample;
      auto converter = AVAudioConverter::make(monoFloat(16000), monoInt16());
      const std::vector<double> output = convertInChunks(*converter, input, input.size(), true);
      ASSERT_EQ(output.size(), input.size());
      for (std::size_t i = 0; i < output.size(); ++i)
        EXPECT_EQ(output[i] * 32768, i == offset ? c.expected : 0) << "at " << i;
    }
  }
}

// One infinite sample, wherever it falls in a buffer, is taken as full scale before it reaches the
// resampler: otherwise it spreads through the filter into its neighbours.
TEST(AVAudioConverter, CleansALoneInfiniteSampleAtAnyPosition) {
  const std::vector<float> quiet = sine(48000, 440, 0.25f, 45);
  for (std::size_t at = 0; at < quiet.size(); ++at) {
    SCOPED_TRACE(at);
    const auto convert = [&](float value) {
      std::vector<float> input = quiet;
      input[at] = value;
      auto converter = AVAudioConverter::make(monoFloat(48000), monoInt16());
      return convertInChunks(*converter, input, input.size(), true);
    };
    EXPECT_EQ(convert(-std::numeric_limits<float>::infinity()), convert(-1.0f));
  }
}

// An output buffer too small for what one input buffer makes leaves input for later calls; the
// caller may reuse its buffer as soon as the call that took it returns.
TEST(AVAudioConverter, InputThatDidNotFitStaysForLaterCallsAfterTheCallerReusesItsBuffer) {
  const std::vector<float> input = sine(48000, 440, 0.5f, 8192);
  auto reference = AVAudioConverter::make(monoFloat(48000), monoInt16());
  ASSERT_TRUE(reference);
  const std::vector<double> expected = convertInChunks(*reference, input, input.size(), true);

  auto converter = AVAudioConverter::make(monoFloat(48000), monoInt16());
  ASSERT_TRUE(converter);
  auto in = AVAudioPCMBuffer::make(monoFloat(48000), static_cast<AVAudioFrameCount>(input.size()));
  std::copy(input.begin(), input.end(), in->floatChannelData()[0]);
  in->setFrameLength(static_cast<AVAudioFrameCount>(input.size()));
  auto out = AVAudioPCMBuffer::make(monoInt16(), 256);
  bool given = false;
  const auto once = [&](AVAudioPacketCount, AVAudioConverterInputStatus& s) {
    s = given ? AVAudioConverterInputStatus::endOfStream : AVAudioConverterInputStatus::haveData;
    const AVAudioPCMBuffer* buffer = given ? nullptr : in.get();
    given = true;
    return buffer;
  };
  std::vector<double> output;
  for (int call = 0; call < 100; ++call) {
    std::optional<AVFAudioError> error;
    const AVAudioConverterOutputStatus status = converter->convert(*out, error, once);
    ASSERT_FALSE(error);
    std::fill_n(in->floatChannelData()[0], input.size(), 0.125f);  // the caller's next block
    for (AVAudioFrameCount i = 0; i < out->frameLength(); ++i)
      output.push_back(out->int16ChannelData()[0][i] / 32768.0);
    if (status == AVAudioConverterOutputStatus::endOfStream) break;
    ASSERT_EQ(status, AVAudioConverterOutputStatus::haveData);
  }
  EXPECT_EQ(output, expected);
}

TEST(AVAudioConverter, RefusesFormatsItCannotConvert) {
  const AVAudioFormat stereo =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, true);
  const AVAudioFormat doubles =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat64, 48000, 1, true);
  EXPECT_FALSE(AVAudioConverter::make(stereo, monoInt16()));
  EXPECT_FALSE(AVAudioConverter::make(doubles, monoInt16()));
  AVFAudioFaults faults;
  faults.refuseConverter = true;
  const ScopedAVFAudioFaults scope(faults);
  EXPECT_FALSE(AVAudioConverter::make(monoFloat(48000), monoInt16()));
}

TEST(AVAudioConverter, InjectedErrorFailsTheChosenConversion) {
  AVFAudioFaults faults;
  faults.failConvertOnCall = 2;
  faults.convertErrorDescription = "converter broke";
  const ScopedAVFAudioFaults scope(faults);
  auto converter = AVAudioConverter::make(monoFloat(48000), monoInt16());
  ASSERT_TRUE(converter);
  auto out = AVAudioPCMBuffer::make(monoInt16(), 1024);
  const auto noData = [](AVAudioPacketCount,
                         AVAudioConverterInputStatus& s) -> const AVAudioPCMBuffer* {
    s = AVAudioConverterInputStatus::noDataNow;
    return nullptr;
  };
  std::optional<AVFAudioError> error;
  EXPECT_EQ(converter->convert(*out, error, noData), AVAudioConverterOutputStatus::inputRanDry);
  EXPECT_EQ(converter->convert(*out, error, noData), AVAudioConverterOutputStatus::error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(), "converter broke");
}

}  // namespace
}  // namespace quorvane::avfaudio
