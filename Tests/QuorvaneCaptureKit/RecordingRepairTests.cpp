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

// A 16 kHz, 16-bit mono WAV whose header carries the given sizes, followed by `dataBytes` bytes of
// samples.
std::string recording(std::uint32_t riffSize, std::uint32_t dataSize, std::size_t dataBytes) {
  const std::string format = std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) +
                             std::string("\x02\x00\x10\x00", 4);
  return "RIFF" + le32(riffSize) + "WAVEfmt " + le32(16) + format + "data" + le32(dataSize) +
         std::string(dataBytes, '\x11');
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
// rewrite that file too, so it is only read.
TEST(RecordingRepair, NeverWritesAFileThatHasAnotherName) {
  const std::filesystem::path folder = test::makeTemporaryDirectory("repair");
  const std::string bytes = recording(36 + 200, 200, 601);
  std::ofstream(folder / "outside.wav", std::ios::binary) << bytes;
  std::filesystem::create_hard_link(folder / "outside.wav", folder / "linked.wav");

  const std::optional<RecordingRepair> found = RecordingRepair::repair(folder / "linked.wav");
  EXPECT_EQ(found, RecordingRepair::inspect(folder / "linked.wav"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->frames, 300);
  EXPECT_EQ(contents(folder / "outside.wav"), bytes);
}

}  // namespace
}  // namespace quorvane
