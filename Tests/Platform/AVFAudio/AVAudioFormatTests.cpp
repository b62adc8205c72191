/*
 * Tests AVAudioFormat and AVAudioPCMBuffer. A format is built from a sample type, rate, channel
 * count and interleaving, or read from a CoreAudio stream description. Only linear PCM Float32 or
 * Int16 in native byte order is accepted, and a made format round-trips through streamDescription.
 * The tests also check each format's description text and file settings, and how a buffer lays out
 * its channels for interleaved and planar formats. A scoped AVFAudioFaults can refuse chosen
 * formats or fail one chosen buffer allocation while other calls go through.
 */
#include "Platform/AVFAudio/AVAudioFormat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/AVFAudio/AVAudioPCMBuffer.hpp"
#include "Platform/AVFAudio/AVFAudioFaults.hpp"

namespace quorvane::avfaudio {
namespace {

using coreaudio::AudioStreamBasicDescription;

TEST(AVAudioFormat, RefusesFormatsThatCannotCarryAudio) {
  struct Case {
    const char* name;
    AVAudioCommonFormat commonFormat;
    double rate;
    AVAudioChannelCount channels;
    bool made;
  };
  // Only the first case is valid, and each other case breaks one field, so each refusal is traced
  // to a single cause.
  const Case cases[] = {
      {"16 kHz mono int16", AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true},
      {"other sample type", AVAudioCommonFormat::otherFormat, 16000, 1, false},
      {"rate 0", AVAudioCommonFormat::pcmFormatFloat32, 0, 1, false},
      {"negative rate", AVAudioCommonFormat::pcmFormatFloat32, -48000, 1, false},
      {"NaN rate", AVAudioCommonFormat::pcmFormatFloat32, std::numeric_limits<double>::quiet_NaN(),
       1, false},
      {"no channels", AVAudioCommonFormat::pcmFormatFloat32, 48000, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // make returns an optional, and an empty one means the format was refused.
    EXPECT_EQ(AVAudioFormat::make(c.commonFormat, c.rate, c.channels, true).has_value(), c.made);
  }
}

TEST(AVAudioFormat, ReadsLinearPcmStreamDescriptionsOnly) {
  // The base description is Float32, interleaved, 48000 Hz, two channels, and each case below
  // changes one aspect of it.
  const AudioStreamBasicDescription tap = coreaudio::float32InterleavedDescription(48000, 2);
  struct Case {
    const char* name;
    AudioStreamBasicDescription description;
    std::optional<AVAudioFormat> format;
  };
  AudioStreamBasicDescription nonInterleaved = tap;
  // The non-interleaved flag alone turns the result into a planar format with the same rate and
  // channels.
  nonInterleaved.mFormatFlags |= coreaudio::kAudioFormatFlagIsNonInterleaved;
  AudioStreamBasicDescription int16 = tap;
  // The flags are replaced outright, so the float flag is gone and the description reads as signed
  // packed integers.
  int16.mFormatFlags =
      coreaudio::kAudioFormatFlagIsSignedInteger | coreaudio::kAudioFormatFlagIsPacked;
  int16.mBitsPerChannel = 16;
  AudioStreamBasicDescription int24 = int16;
  // A signed 24-bit integer has no matching common format, so it is refused.
  int24.mBitsPerChannel = 24;
  AudioStreamBasicDescription bigEndian = tap;
  bigEndian.mFormatFlags |= coreaudio::kAudioFormatFlagIsBigEndian;
  AudioStreamBasicDescription compressed = tap;
  compressed.mFormatID = coreaudio::fourCharCode("aac ");
  const Case cases[] = {
      {"float32 interleaved", tap,
       AVAudioFormat(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, true)},
      {"float32 non-interleaved", nonInterleaved,
       AVAudioFormat(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, false)},
      {"int16", int16, AVAudioFormat(AVAudioCommonFormat::pcmFormatInt16, 48000, 2, true)},
      {"int24", int24, std::nullopt},
      {"big endian", bigEndian, std::nullopt},
      {"not linear PCM", compressed, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AVAudioFormat> format = AVAudioFormat::make(c.description);
    EXPECT_EQ(format, c.format);
    if (format) {
      // Converting a made format back to a description and reading that again gives the same
      // format.
      EXPECT_EQ(AVAudioFormat::make(format->streamDescription()), format);
    }
  }
  // The Float32 interleaved description survives the round trip field for field.
  EXPECT_EQ(AVAudioFormat::make(tap)->streamDescription(), tap);
}

TEST(AVAudioFormat, DescribesItselfAndItsFileSettings) {
  const AVAudioFormat output =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true);
  EXPECT_EQ(output.description(), "1 ch, 16000 Hz, Int16, interleaved");
  EXPECT_EQ(output.settings(),
            (AVAudioFormatSettings{coreaudio::kAudioFormatLinearPCM, 16000, 1, 16, false, false}));
  const AVAudioFormat tap =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 44100, 2, false);
  EXPECT_EQ(tap.description(), "2 ch, 44100 Hz, Float32, non-interleaved");
  EXPECT_EQ(tap.settings(),
            (AVAudioFormatSettings{coreaudio::kAudioFormatLinearPCM, 44100, 2, 32, true, true}));
}

TEST(AVAudioFormat, FaultsRefuseChosenFormats) {
  AVFAudioFaults faults;
  // The predicate gets make's arguments and returns true to refuse them. Here only Int16 at 16000
  // Hz is refused, so Float32 at the same rate still succeeds.
  faults.refuseFormat = [](AVAudioCommonFormat format, double rate, AVAudioChannelCount, bool) {
    return format == AVAudioCommonFormat::pcmFormatInt16 && rate == 16000;
  };
  const ScopedAVFAudioFaults scope(faults);
  EXPECT_FALSE(AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true));
  EXPECT_TRUE(AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 16000, 1, true));
}

TEST(AVAudioPCMBuffer, ExposesTheChannelsOfItsSampleTypeAndLayout) {
  auto interleaved = AVAudioPCMBuffer::make(
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, true), 8);
  ASSERT_TRUE(interleaved);
  EXPECT_NE(interleaved->floatChannelData(), nullptr);
  EXPECT_EQ(interleaved->int16ChannelData(), nullptr);
  // Interleaved stereo has a stride of 2, meaning one channel's consecutive samples sit two floats
  // apart.
  EXPECT_EQ(interleaved->stride(), 2u);
  EXPECT_EQ(interleaved->frameLength(), 0u);
  // 8 frames × 2 channels gives 16 floats, so index 15 is the last one reachable through channel
  // 0.
  interleaved->floatChannelData()[0][15] = 1.0f;  // the whole run sits behind channel 0

  auto planar = AVAudioPCMBuffer::make(
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, false), 8);
  ASSERT_TRUE(planar);
  EXPECT_EQ(planar->stride(), 1u);
  // Planar channels are consecutive blocks of the buffer's 8-frame capacity.
  EXPECT_EQ(planar->floatChannelData()[1] - planar->floatChannelData()[0], 8);
  // The last sample of channel 1 is zero, so a new buffer is zero-filled right up to its end.
  EXPECT_EQ(planar->floatChannelData()[1][7], 0.0f);

  auto int16 = AVAudioPCMBuffer::make(
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true), 4);
  ASSERT_TRUE(int16);
  EXPECT_EQ(int16->floatChannelData(), nullptr);
  EXPECT_NE(int16->int16ChannelData(), nullptr);

  // A capacity of zero is refused.
  EXPECT_FALSE(AVAudioPCMBuffer::make(
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true), 0));
  // Built directly with 0 Hz and no channels, bypassing make's checks, the format still cannot
  // back a buffer.
  EXPECT_FALSE(
      AVAudioPCMBuffer::make(AVAudioFormat(AVAudioCommonFormat::pcmFormatFloat32, 0, 0, false), 4));
}

TEST(AVAudioPCMBuffer, FaultFailsTheChosenCallOnly) {
  AVFAudioFaults faults;
  // Only the second allocation fails, and the third succeeds, so the fault fires once rather than
  // from call 2 onward.
  faults.failBufferOnCall = 2;
  const ScopedAVFAudioFaults scope(faults);
  const AVAudioFormat format =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000, 1, true);
  EXPECT_TRUE(AVAudioPCMBuffer::make(format, 4));
  EXPECT_FALSE(AVAudioPCMBuffer::make(format, 4));
  EXPECT_TRUE(AVAudioPCMBuffer::make(format, 4));
}

}  // namespace
}  // namespace quorvane::avfaudio
