/*
 * Checks the dictation diagnostic log. Each entry is a UTC time stamp, two spaces and the text.
 * The log creates the file, with its folders, with owner-only permissions, and cuts it to its
 * newest bytes once it grows past a threshold. Writes are queued, so each test calls flush() or
 * lets the destructor run before it reads the file back through FileSystem. Where the stamp's time
 * does not matter, unstampedLines strips it so entries compare as plain text. The process-wide
 * instance reached through url(), write() and shared() is checked in the same way.
 */
#include "QuorvaneApp/Dictation/DictationDiagnosticLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/FileSystem.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

// A stamp like the one shown is 10 date characters, T, 8 time characters and Z, which makes 20. An
// entry is this stamp, two spaces, the text and a newline.
constexpr std::size_t kStampLength = 20;  // "2026-05-01T09:30:00Z"

// Returns the whole file as one string from the standard FileSystem.
std::string read(const std::filesystem::path& file) {
  return FileSystem::standard()->contentsOfFile(file);
}

// Entries with their time stamps cut off, for comparing what was written.
std::vector<std::string> unstampedLines(const std::string& contents) {
  std::vector<std::string> lines;
  // Matches a stamp, exactly two spaces and the text up to the newline, and group 1 keeps only the
  // text. The search skips continuation lines that carry no stamp, so a multi-line entry yields
  // only its first line.
  const std::regex entry(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  ([^\n]*)\n)");
  for (std::sregex_iterator it(contents.begin(), contents.end(), entry), end; it != end; ++it) {
    lines.push_back((*it)[1]);
  }
  return lines;
}

// None of the three folders exists under the fresh temporary directory, so the first append has to
// create them all before it writes the file.
TEST(DictationDiagnosticLog, FirstLineCreatesTheFolderAndAFileHoldingJustThatEntry) {
  const auto file = test::makeTemporaryDirectory("diaglog") / "Logs" / "Quorvane" / "dictation.log";
  {
    DictationDiagnosticLog log(file);
    log.append("dictation is switched off");
  }  // the destructor writes what was queued
  const std::string contents = read(file);
  // regex_match must cover the whole contents, so the file holds this one entry and nothing before
  // or after it.
  EXPECT_TRUE(std::regex_match(
      contents, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  dictation is switched off\n)")))
      << contents;
  // 0600 lets only the owner read and write the file.
  EXPECT_EQ(FileSystem::standard()->attributesOfItem(file).permissions, 0600u);
}

// The shared log's path is fixed under the platform logs directory. Once shared() is flushed, a
// line sent through the static write() must be found in that file.
TEST(DictationDiagnosticLog, ProcessWideLogWritesToTheQuorvaneFolderOfTheLogsDirectory) {
  EXPECT_EQ(DictationDiagnosticLog::url(),
            FileSystem::logsDirectory() / "Quorvane" / "dictation.log");
  DictationDiagnosticLog::write("config fetch FAILED: offline");
  DictationDiagnosticLog::shared().flush();
  // Contains is used rather than equality because the process-wide file outlives the test and may
  // already hold other entries.
  EXPECT_THAT(unstampedLines(read(DictationDiagnosticLog::url())),
              testing::Contains("config fetch FAILED: offline"));
}

// Prepares each file so that appending one entry brings it to exactly sizeAfterAppend. At 262144
// bytes the file is left alone. One byte more, or any larger size, cuts it to kTrimmedSizeBytes
// taken from its end, and the new entry is still whole at the end.
TEST(DictationDiagnosticLog, CutsToItsLastHalfOnlyOncePastTheThreshold) {
  const std::string line = "effect: startMicrophone  phase=arming";
  // The line is 37 characters, so an entry is 20 + 2 + 37 + 1 = 60 bytes.
  const std::size_t entryLength = kStampLength + 2 + line.size() + 1;
  struct Case {
    std::uint64_t sizeAfterAppend;
    bool trimmed;
  };
  const Case cases[] = {{262144, false}, {262145, true}, {300000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizeAfterAppend);
    const auto file = test::makeTemporaryDirectory("diaglog") / "dictation.log";
    std::string before;
    // Appends numbered lines until the text is long enough, then cuts it to exactly
    // sizeAfterAppend - entryLength. For 262144 that is 262084 bytes, so the append lands on the
    // chosen size.
    for (std::size_t i = 0; before.size() < c.sizeAfterAppend - entryLength; ++i) {
      before += "line " + std::to_string(i) + "\n";
    }
    before.resize(c.sizeAfterAppend - entryLength);
    FileSystem::standard()->writeAtomically(file, before, 0600);
    {
      DictationDiagnosticLog log(file);
      log.append(line);
      log.flush();
      const std::string after = read(file);
      ASSERT_GE(after.size(), entryLength);
      // full is what the file would hold if it were never cut: the old bytes plus the new entry.
      // The entry is taken from the end of what was written because its stamp's time cannot be
      // known beforehand.
      const std::string full = before + after.substr(after.size() - entryLength);
      if (c.trimmed) {
        // Exactly the last 131072 bytes: nothing of the longer old content behind the new end.
        EXPECT_EQ(after.size(), DictationDiagnosticLog::kTrimmedSizeBytes);
        // The kept bytes must be exactly the tail of full, so the cut starts at a byte offset and
        // not at a line boundary.
        EXPECT_EQ(after, full.substr(full.size() - DictationDiagnosticLog::kTrimmedSizeBytes));
      } else {
        EXPECT_EQ(after, full);
      }
      // Whether the file was cut or not, the newest entry survives whole at the end.
      EXPECT_TRUE(after.ends_with("  " + line + "\n"));
    }
  }
}

// Four writers append 200 lines each at the same time. The file must hold all 800 entries
// unbroken, and each writer's lines must keep the order that writer appended them, although
// writers may interleave.
TEST(DictationDiagnosticLog, KeepsEveryLineWholeInCallOrderAcrossThreads) {
  const auto file = test::makeTemporaryDirectory("diaglog") / "dictation.log";
  DictationDiagnosticLog log(file);
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        log.append("writer " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  log.flush();

  const std::vector<std::string> lines = unstampedLines(read(file));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  // next[t] is the index expected next from writer t, and each matching line advances it, so a
  // missing or reordered line fails the check.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = 0;
    int i = 0;
    // sscanf must fill both numbers; a line torn apart by another writer's text fails here.
    ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &t, &i), 2) << line;
    EXPECT_EQ(i, next[t]++) << "writer " << t << " out of order";
  }
}

// The text's own newlines, including an empty line, are written unchanged. Only the start gets a
// stamp, and a single newline is added at the end.
TEST(DictationDiagnosticLog, WritesAMultiLineEntryUnchangedWithOnlyItsFirstLineStamped) {
  const auto file = test::makeTemporaryDirectory("diaglog") / "dictation.log";
  DictationDiagnosticLog log(file);
  log.append("first\nsecond\n\nthird");
  log.flush();
  const std::string contents = read(file);
  ASSERT_GT(contents.size(), kStampLength);
  // substr(kStampLength) drops the stamp whatever its time, which leaves the two spaces and the
  // text.
  EXPECT_EQ(contents.substr(kStampLength), "  first\nsecond\n\nthird\n");
}

// A directory sitting at the file's path makes the first write fail. Once the directory is
// removed, the next append must create the file, so one failed write does not stop the log.
TEST(DictationDiagnosticLog, LosesOnlyTheLineThatCannotBeWritten) {
  const auto file = test::makeTemporaryDirectory("diaglog") / "dictation.log";
  FileSystem::standard()->createDirectory(file);  // a folder where the file belongs
  DictationDiagnosticLog log(file);
  log.append("lost");
  log.flush();
  // The folder holds nothing, so removing it with ifEmpty frees the path for the file.
  FileSystem::standard()->removeItem(file, FolderRemoval::ifEmpty);
  log.append("kept");
  log.flush();
  // Only "kept" is in the file, so the failed line was dropped and not written later.
  EXPECT_EQ(unstampedLines(read(file)), std::vector<std::string>{"kept"});
}

TEST(DictationDiagnosticLog, ServerTextIsCappedAndCannotBreakTheLine) {
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
  };
  const std::string e300(300, 'e');
  std::string accents;
  // Each accented e is one letter plus a combining mark, which is three UTF-8 bytes. 301 of them
  // pass the cap only when counted as characters, and the expected text keeps 300 of them, which
  // is 900 bytes.
  for (int i = 0; i < 301; ++i) accents += "e\u0301";
  // In the ill-formed case, \xff and the cut-off sequence \xe2\x82 each become one U+FFFD.
  const Case cases[] = {
      {"plain", "quota exceeded", "quota exceeded"},
      {"empty", "", ""},
      {"forged line", "bad\n2026-01-01T00:00:00Z  socket opened",
       "bad\\n2026-01-01T00:00:00Z  socket opened"},
      {"controls", "a\r\tb\x1b[31m\x7f", "a\\r\\tb\\u{1B}[31m\\u{7F}"},
      {"C1 and separators", "x\u0085y\u2028z\u2029", "x\\u{85}y\\u{2028}z\\u{2029}"},
      {"ill-formed bytes", "ok\xff\xe2\x82", "ok\uFFFD\uFFFD"},
      {"exactly the limit", e300, e300},
      {"one over the limit", e300 + "f", e300 + "…"},
      {"characters, not bytes", accents, accents.substr(0, 300 * 3) + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DictationDiagnosticLog::serverText(c.text), c.logged);
  }
}

}  // namespace
}  // namespace quorvane
