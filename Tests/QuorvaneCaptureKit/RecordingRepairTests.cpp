#include "QuorvaneCaptureKit/RecordingRepair.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Foundation/FileSystem.hpp"
#include "Support/StrictWAVReader.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string le16(std::uint16_t value) {
  return std::string{static_cast<char>(value), static_cast<char>(value >> 8)};
}

// What a "fmt " chunk of linear PCM or float samples says.
struct Format {
  std::uint16_t tag = 1;  // 1 integer PCM, 3 float
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 16000;
  std::uint16_t bits = 16;
};
constexpr Format kWritersFormat;

// A 44-byte WAV header of that format carrying the given sizes.
std::string header(const Format& f, std::uint32_t riffSize, std::uint32_t dataSize) {
  const std::uint16_t blockAlign = f.channels * f.bits / 8;
  return "RIFF" + le32(riffSize) + "WAVEfmt " + le32(16) + le16(f.tag) + le16(f.channels) +
         le32(f.sampleRate) + le32(f.sampleRate * blockAlign) + le16(blockAlign) + le16(f.bits) +
         "data" + le32(dataSize);
}

// The capture writer's header carrying the given sizes, followed by `dataBytes` bytes of samples.
std::string recording(std::uint32_t riffSize, std::uint32_t dataSize, std::size_t dataBytes) {
  return header(kWritersFormat, riffSize, dataSize) + std::string(dataBytes, '\x11');
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first 44 bytes: the header, without reading a long file whole.
std::string contents44(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string header(44, '\0');
  in.read(header.data(), static_cast<std::streamsize>(header.size()));
  return header;
}

TEST(RecordingRepair, BringsTheHeaderInLineWithTheSamplesOnDisk) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int64_t frames;
    bool changed;
  };
  const Case cases[] = {
      // The writer appended samples and died before it rewrote the header; the last frame is half
      // written.
      {"sizes lag the data", recording(36 + 200, 200, 601), 300, true},
      // Killed before the first samples: the header as the audio library first writes it.
      {"first header form", recording(8, 0, 0), 0, true},
      {"sizes past the data", recording(36 + 900, 900, 40), 20, true},
      {"complete", recording(36 + 100, 100, 100), 50, false},
      // What the writer leaves right after creating the file.
      {"header only", recording(36, 0, 0), 0, false},
  };
  const std::filesystem::path folder = test::makeTemporaryDirectory("repair");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = folder / (std::string(c.name) + ".wav");
    std::ofstream(file, std::ios::binary) << c.bytes;
    // As left: refused, or announcing other frames than the disk holds.
    const std::optional<test::StrictWAV> before = test::readWAVStrictly(file);
    EXPECT_EQ(before && before->headerFrames == c.frames, !c.changed);

    // Inspecting finds what the repair will, and changes nothing.
    const std::optional<RecordingRepair> inspected = RecordingRepair::inspect(file);
    EXPECT_EQ(contents(file), c.bytes);
    const std::optional<RecordingRepair> repaired = RecordingRepair::repair(file);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(inspected, repaired);
    EXPECT_EQ(repaired->frames, c.frames);
    EXPECT_EQ(repaired->sampleRate, 16000);
    EXPECT_DOUBLE_EQ(repaired->durationSeconds(), c.frames / 16000.0);
    EXPECT_EQ(repaired->changed, c.changed);
    EXPECT_TRUE(repaired->writersFormat);
    EXPECT_EQ(repaired->fileBytes, 44 + 2 * static_cast<std::uint64_t>(c.frames));
    EXPECT_EQ(std::filesystem::file_size(file), repaired->fileBytes);
    const std::optional<test::StrictWAV> read = test::readWAVStrictly(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->headerFrames, c.frames);
    EXPECT_EQ(read->diskFrames, c.frames);
    if (!c.changed) {
      EXPECT_EQ(contents(file), c.bytes);
    }
  }
}

TEST(RecordingRepair, LeavesAFileWithoutAReadableHeaderAsItIs) {
  const std::string header = recording(8, 0, 0);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"header cut short", header.substr(0, 30)},
      {"data before format", "RIFF" + le32(4) + "WAVEdata" + le32(0)},
      {"not a recording", "ID3 and something else entirely, long enough for a header"},
  };
  const std::filesystem::path folder = test::makeTemporaryDirectory("repair");
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = folder / (std::string(name) + ".wav");
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_FALSE(RecordingRepair::inspect(file));
    EXPECT_FALSE(RecordingRepair::repair(file));
    EXPECT_EQ(contents(file), bytes);
  }
  EXPECT_THROW(RecordingRepair::repair(folder / "missing.wav"), FileSystemError);
  EXPECT_THROW(RecordingRepair::inspect(folder / "missing.wav"), FileSystemError);
}

// A name in the spool may be a hard link to a file anywhere on the same disk: mending it would
// rewrite that file too, so it is only read, and reported as it is on disk.
TEST(RecordingRepair, NeverWritesAFileThatHasAnotherName) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("repair");
  const std::string bytes = recording(36 + 200, 200, 601);
  std::ofstream(folder / "outside.wav", std::ios::binary) << bytes;
  std::filesystem::create_hard_link(folder / "outside.wav", folder / "linked.wav");

  const std::optional<RecordingRepair> found = RecordingRepair::repair(folder / "linked.wav");
  EXPECT_EQ(found, RecordingRepair::inspect(folder / "linked.wav"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->frames, 300);
  EXPECT_FALSE(found->changed);
  EXPECT_EQ(found->fileBytes, bytes.size());
  EXPECT_EQ(contents(folder / "outside.wav"), bytes);
}

// Files another program wrote may sit where a recording is looked for: growing their data chunk
// over a chunk that follows it, or cutting the pad byte after odd data, would corrupt them, and a
// sample size or channel count the writer never uses says the file is not one of its recordings.
TEST(RecordingRepair, LeavesEveryFileTheWriterDidNotWriteAsItIs) {
  const Format otherRate{.sampleRate = 44100};
  const Format stereo{.channels = 2};
  const Format floats{.tag = 3, .bits = 32};
  const Format deep{.bits = 24};
  const std::string samples(300, '\x22');
  const std::string list = "LIST" + le32(26) + "INFOISFT" + le32(14) + "another writer";
  const std::pair<const char*, std::string> cases[] = {
      {"44.1 kHz, sizes lag", header(otherRate, 36 + 100, 100) + samples + "\x33"},
      {"44.1 kHz, complete", header(otherRate, 36 + 300, 300) + samples},
      {"stereo, sizes lag", header(stereo, 36 + 100, 100) + samples + "\x33\x33"},
      {"stereo, complete", header(stereo, 36 + 300, 300) + samples},
      {"float, sizes lag", header(floats, 36 + 100, 100) + samples + "\x33"},
      {"float, complete", header(floats, 36 + 300, 300) + samples},
      // The RIFF size covers the LIST chunk after the samples.
      {"writer's format, LIST after the data",
       header(kWritersFormat, 36 + 300 + static_cast<std::uint32_t>(list.size()), 300) + samples +
           list},
      // Three 24-bit frames: nine bytes of data and the pad byte the RIFF size counts.
      {"24-bit, odd data and its pad byte",
       header(deep, 36 + 9 + 1, 9) + samples.substr(0, 9) + std::string(1, '\0')},
  };
  const std::filesystem::path folder = test::makeTemporaryDirectory("repair");
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = folder / (std::string(name) + ".wav");
    std::ofstream(file, std::ios::binary) << bytes;

    const std::optional<RecordingRepair> inspected = RecordingRepair::inspect(file);
    const std::optional<RecordingRepair> repaired = RecordingRepair::repair(file);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(inspected, repaired);
    EXPECT_FALSE(repaired->changed);
    EXPECT_FALSE(repaired->writersFormat);
    EXPECT_EQ(repaired->fileBytes, bytes.size());
    EXPECT_EQ(contents(file), bytes);
  }
}

// Past 4 GiB both size fields hold as much as they can, and the data chunk is still the last one:
// a recording that long stays the writer's, and a partial frame after it is still cut.
TEST(RecordingRepair, MendsARecordingPastFourGiB) {
  constexpr std::uint32_t kFull = 0xFFFFFFFF;
  constexpr std::uint64_t kDataBytes = 0x100000002;  // whole frames, then one byte of the next
  const std::pair<const char*, std::string> cases[] = {
      {"both sizes full", recording(kFull, kFull, 0)},
      {"data size lags", recording(kFull, 0xFFFFFFF0, 0)},
  };
  const std::filesystem::path folder = test::makeTemporaryDirectory("repair");
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = folder / (std::string(name) + ".wav");
    std::ofstream(file, std::ios::binary) << bytes;
    std::filesystem::resize_file(file, 44 + kDataBytes + 1);  // sparse: no disk space taken

    const std::optional<RecordingRepair> repaired = RecordingRepair::repair(file);
    ASSERT_TRUE(repaired);
    EXPECT_TRUE(repaired->writersFormat);
    EXPECT_TRUE(repaired->changed);
    EXPECT_EQ(repaired->frames, static_cast<std::int64_t>(kDataBytes / 2));
    EXPECT_EQ(repaired->fileBytes, 44 + kDataBytes);
    EXPECT_EQ(std::filesystem::file_size(file), 44 + kDataBytes);
    EXPECT_EQ(contents44(file), recording(kFull, kFull, 0));
  }
}

// A capture killed while the library wrote its first header leaves a part of it, whatever the size
// fields held; anything else, a whole header included, is a file for inspect to judge.
TEST(RecordingRepair, TellsTheWritersUnfinishedHeader) {
  const std::string writers = recording(36, 0, 0);
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20), true},
      {writers.substr(0, 43), true},
      {recording(0xFFFFFFFF, 0xFFFFFFFF, 0).substr(0, 42), true},  // sizes that say anything
      {writers, false},
      {header(Format{.sampleRate = 44100}, 36, 0).substr(0, 30), false},
      {"RIFX" + writers.substr(4, 20), false},
  };
  const std::filesystem::path folder = test::makeTemporaryDirectory("repair");
  const std::filesystem::path file = folder / "recording.wav";
  for (const auto& [bytes, unfinished] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(RecordingRepair::isWritersUnfinishedHeader(file), unfinished);
    EXPECT_EQ(contents(file), bytes);
  }
  EXPECT_THROW(RecordingRepair::isWritersUnfinishedHeader(folder / "missing.wav"), FileSystemError);
}

}  // namespace
}  // namespace quorvane
