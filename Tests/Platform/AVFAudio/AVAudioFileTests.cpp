/*
 * Tests writing files with AVAudioFile and checks them by reopening each one through libsndfile,
 * as a separate reader would. Because a file is read back while the writer still holds it, the
 * header must be valid after every write, which is what an interrupted capture depends on. The
 * tests cover private file permissions, a container chosen from the extension, float frames kept
 * in their interleaved layout, and failures raised as AVFAudioError. A ScopedAVFAudioFaults scope
 * injects write and creation failures, and a failed write must keep the frames already written.
 */
#include "Platform/AVFAudio/AVAudioFile.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "Platform/AVFAudio/AVFAudioFaults.hpp"
#include "Support/StrictWAVReader.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane::avfaudio {
namespace {

// The 16 kHz mono interleaved Int16 format used for written files and for ramp buffers.
const AVAudioFormat kSession =
    *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatInt16, 16000, 1, true);

struct ReadBack {
  int format = 0;
  int sampleRate = 0;
  int channels = 0;
  std::vector<short> samples;
};

// Opens the file afresh, as another process would, and reads everything its header announces.
ReadBack readBack(const std::filesystem::path& path) {
  SF_INFO info{};
  // If sndfile cannot open the file, the function returns a zeroed ReadBack (format 0, no
  // samples), so the caller's checks fail instead of crashing.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  ReadBack result{info.format, info.samplerate, info.channels,
                  std::vector<short>(info.frames * info.channels)};
  sf_read_short(file, result.samples.data(), static_cast<sf_count_t>(result.samples.size()));
  sf_close(file);
  return result;
}

// Sample i holds first + i. For example ramp(100, 50) writes 100..149 and so continues ramp(0,
// 100), letting the read-back be checked position by position.
std::unique_ptr<AVAudioPCMBuffer> ramp(short first, AVAudioFrameCount frames) {
  auto buffer = AVAudioPCMBuffer::make(kSession, frames);
  for (AVAudioFrameCount i = 0; i < frames; ++i)
    buffer->int16ChannelData()[0][i] = static_cast<short>(first + i);
  buffer->setFrameLength(frames);
  return buffer;
}

TEST(AVAudioFile, WritesAPrivateSixteenKilohertzMonoWavWhoseHeaderIsValidAfterEveryWrite) {
  const std::filesystem::path path = test::makeTemporaryDirectory("wav") / "capture.wav";
  auto file =
      AVAudioFile::forWriting(path, kSession.settings(), AVAudioCommonFormat::pcmFormatInt16, true);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission bits are compared, and the expected 0600 gives owner read and write only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Killed before its first samples, the file is an empty recording a strict reader accepts.
  const std::optional<test::StrictWAV> empty = test::readWAVStrictly(path);
  ASSERT_TRUE(empty);
  // The header must already claim zero frames before any audio is written.
  EXPECT_EQ(empty->headerFrames, 0);

  file->write(*ramp(0, 100));
  ReadBack partial = readBack(path);  // the file is still open: as a crash would leave it
  // The container is WAV and the encoding is 16-bit PCM, read from the header as it stands
  // mid-recording.
  EXPECT_EQ(partial.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(partial.sampleRate, 16000);
  EXPECT_EQ(partial.channels, 1);
  EXPECT_EQ(partial.samples.size(), 100u);

  file->write(*ramp(100, 50));
  EXPECT_EQ(readBack(path).samples.size(), 150u);
  // length() counts frames written, which here is 100 + 50.
  EXPECT_EQ(file->length(), 150);
  file->close();

  const ReadBack complete = readBack(path);
  ASSERT_EQ(complete.samples.size(), 150u);
  for (short i = 0; i < 150; ++i) EXPECT_EQ(complete.samples[i], i);
  // Once the file is closed, a further write throws instead of reopening it.
  EXPECT_THROW(file->write(*ramp(0, 1)), AVFAudioError);
}

TEST(AVAudioFile, ContainerFollowsTheExtension) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("containers");
  struct Case {
    const char* name;
    // A container of 0 means forWriting must throw and leave no file at the path.
    int container;  // 0: refused
  };
  // b.WAV expects WAV, so the extension match ignores case, while f.mp3 and a name with no
  // extension are refused.
  const Case cases[] = {{"a.wav", SF_FORMAT_WAV},
                        {"b.WAV", SF_FORMAT_WAV},
                        {"c.aiff", SF_FORMAT_AIFF},
                        {"d.aif", SF_FORMAT_AIFF},
                        {"e.caf", SF_FORMAT_CAF},
                        {"f.mp3", 0},
                        {"g", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = folder / c.name;
    if (c.container == 0) {
      EXPECT_THROW(AVAudioFile::forWriting(path, kSession.settings(),
                                           AVAudioCommonFormat::pcmFormatInt16, true),
                   AVFAudioError);
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    // The returned pointer is a temporary that goes away at the end of this statement, before
    // readBack opens the file.
    AVAudioFile::forWriting(path, kSession.settings(), AVAudioCommonFormat::pcmFormatInt16, true)
        ->write(*ramp(0, 10));
    // SF_FORMAT_TYPEMASK keeps only the container bits and drops the encoding bits.
    EXPECT_EQ(readBack(path).format & SF_FORMAT_TYPEMASK, c.container);
  }
}

TEST(AVAudioFile, WritesFloatFramesInTheirNativeLayout) {
  const std::filesystem::path path = test::makeTemporaryDirectory("float") / "tap.wav";
  const AVAudioFormat tap =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 48000, 2, true);
  auto file =
      AVAudioFile::forWriting(path, tap.settings(), AVAudioCommonFormat::pcmFormatFloat32, true);
  auto buffer = AVAudioPCMBuffer::make(tap, 3);
  // The values are in interleaved order as frames (0.5, -0.5), (0.25, -0.25), (1, -1), all reached
  // through channel 0's pointer.
  const float samples[] = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f};
  std::copy(std::begin(samples), std::end(samples), buffer->floatChannelData()[0]);
  buffer->setFrameLength(3);
  file->write(*buffer);
  // The writer is released before sndfile opens the file to read it.
  file.reset();

  SF_INFO info{};
  SNDFILE* read = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.channels, 2);
  std::vector<float> back(6);
  // 6 items means 3 frames × 2 channels. The exact match below shows the samples were stored as
  // float in the same order.
  EXPECT_EQ(sf_read_float(read, back.data(), 6), 6);
  sf_close(read);
  EXPECT_EQ(back, std::vector<float>(std::begin(samples), std::end(samples)));
}

TEST(AVAudioFile, FailuresThrowAndKeepWhatWasWritten) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("failures");
  // The parent directory does not exist, so creation must fail with AVFAudioError.
  EXPECT_THROW(AVAudioFile::forWriting(folder / "missing" / "x.wav", kSession.settings(),
                                       AVAudioCommonFormat::pcmFormatInt16, true),
               AVFAudioError);

  AVFAudioFaults faults;
  // The first 60 frames fit. The next 60 would reach 120, so only 40 land and the write throws,
  // leaving 100 frames.
  faults.failWriteAfterFrames = 100;
  faults.writeErrorDescription = "disk full";
  const ScopedAVFAudioFaults scope(faults);
  const std::filesystem::path path = folder / "short.wav";
  auto file =
      AVAudioFile::forWriting(path, kSession.settings(), AVAudioCommonFormat::pcmFormatInt16, true);
  file->write(*ramp(0, 60));
  try {
    file->write(*ramp(60, 60));
    ADD_FAILURE() << "the write past the limit succeeded";
  } catch (const AVFAudioError& error) {
    EXPECT_EQ(error.description(), "disk full");
  }
  EXPECT_EQ(file->length(), 100);
  EXPECT_EQ(readBack(path).samples.size(), 100u);

  const AVAudioFormat other =
      *AVAudioFormat::make(AVAudioCommonFormat::pcmFormatFloat32, 16000, 1, true);
  // A Float32 buffer does not match this Int16 file, so the write is refused.
  auto wrongType = AVAudioPCMBuffer::make(other, 4);
  wrongType->setFrameLength(4);
  EXPECT_THROW(file->write(*wrongType), AVFAudioError);
}

TEST(AVAudioFile, InjectedCreationFailureCreatesNothing) {
  AVFAudioFaults faults;
  // The injected text must appear in the thrown error's description, and no file may be left
  // behind.
  faults.failFileCreation = "no space";
  const ScopedAVFAudioFaults scope(faults);
  const std::filesystem::path path = test::makeTemporaryDirectory("creation") / "x.wav";
  try {
    AVAudioFile::forWriting(path, kSession.settings(), AVAudioCommonFormat::pcmFormatInt16, true);
    ADD_FAILURE() << "the file was created";
  } catch (const AVFAudioError& error) {
    EXPECT_NE(error.description().find("no space"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace quorvane::avfaudio
