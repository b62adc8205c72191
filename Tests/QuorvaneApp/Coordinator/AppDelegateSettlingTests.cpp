// What a launch makes of the captures an ended run left unfinished: which states it settles and
// how, which recording it offers first, and that it leaves the spool alone while another instance
// of the application shares it. The spool is laid out as such a run leaves it; recordings carry
// header sizes that lag their samples, as a kill between a write and the header's update leaves
// them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "CaptureRig.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/Foundation/Log.hpp"
#include "QuorvaneApp/Coordinator/SpoolLock.hpp"
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"
#include "Support/FileDigest.hpp"
#include "Support/ScopedWorkingFolder.hpp"
#include "Support/StrictWAVReader.hpp"

namespace quorvane {
namespace {

using State = CaptureSpoolManifestState;
using test::FakeRoute;

std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 16 kHz, 16-bit mono recording of `frames` frames whose header announces only
// `announcedFrames`, named `stem` + ".wav" in `folder`.
std::filesystem::path recordingIn(const std::filesystem::path& folder, std::uint32_t frames,
                                  std::uint32_t announcedFrames,
                                  const std::string& stem = UUID::random().uuidString()) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (stem + ".wav");
  const std::string format = std::string("\x01\x00\x01\x00", 4) + le32(16000) + le32(32000) +
                             std::string("\x02\x00\x10\x00", 4);
  std::string samples;
  for (std::uint32_t i = 0; i < frames; ++i) samples += le32(0x1000 + i).substr(0, 2);
  std::ofstream(file, std::ios::binary)
      << "RIFF" << le32(36 + 2 * announcedFrames) << "WAVEfmt " << le32(16) << format << "data"
      << le32(2 * announcedFrames) << samples;
  return file;
}

class SettlingTest : public ::testing::Test, public test::CaptureRig {
 protected:
  CaptureSpoolManifestStore store() const { return CaptureSpoolManifestStore(spool()); }
  std::optional<CaptureSpoolManifest> stored(const UUID& id) const {
    for (CaptureSpoolManifest& manifest : store().loadAllManifests()) {
      if (manifest.manifestId == id) return manifest;
    }
    return std::nullopt;
  }
};

TEST_F(SettlingTest, EveryStateAnEndedRunLeftUnfinishedIsSettledAtLaunch) {
  const Date now = h.loop.clock()->now();
  const std::string quitRecording = "Quorvane quit before this recording was uploaded.";
  const std::string quitUploading = "Quorvane quit while this recording was uploading.";
  const std::string quitTranscription =
      "Quorvane quit before transcription of this recording started.";
  struct Case {
    const char* name;
    State state;
    std::optional<std::uint32_t> frames;  // a recording on disk of that many frames
    std::function<void(CaptureSpoolManifest&)> arrange;
    // What the launch leaves: no manifest at all, or one in this state.
    std::optional<State> settled;
    std::optional<std::string> message;
    std::optional<double> duration;
    std::int64_t uploadedBytes;
  };
  const auto none = [](CaptureSpoolManifest&) {};
  const Case cases[] = {
      {"starting", State::prepared, std::nullopt, none, State::failed,
       "Quorvane quit before this recording started.", std::nullopt, 0},
      {"recording: the length comes from the disk", State::recording, 24000, none, State::failed,
       quitRecording, 1.5, 0},
      {"finishing: the length the run wrote stays", State::finalizing, 8000,
       [](CaptureSpoolManifest& m) { m.durationSeconds = 0.75; }, State::failed, quitRecording,
       0.75, 0},
      {"queued", State::queued, 1600, none, State::failed, quitUploading, 0.1, 0},
      {"uploading", State::uploading, 1600, none, State::failed, quitUploading, 0.1, 0},
      {"uploaded", State::uploaded, 1600,
       [](CaptureSpoolManifest& m) {
         m.audioBytes = 3244;
         m.uploadedBytes = 3244;
       },
       State::failed, quitTranscription, 0.1, 3244},
      {"transcription asked for, not started", State::transcribeRequested, 1600,
       [](CaptureSpoolManifest& m) { m.audioBytes = 3244; }, State::failed, quitTranscription, 0.1,
       3244},
      {"reconciling", State::reconcilePending, 1600,
       [](CaptureSpoolManifest& m) { m.audioBytes = 3244; }, State::failed, quitTranscription, 0.1,
       3244},
      {"transcription started", State::transcribeRequested, 1600,
       [](CaptureSpoolManifest& m) { m.transcriptionId = "t-1"; }, State::complete, std::nullopt,
       std::nullopt, 0},
      {"transcribing", State::transcribing, 1600, none, State::complete, std::nullopt, std::nullopt,
       0},
      {"killed before its first samples", State::recording, 0, none, std::nullopt, std::nullopt,
       std::nullopt, 0},
      {"killed while its first header was written", State::recording, std::nullopt,
       [this](CaptureSpoolManifest& m) {
         m.audioFilePath = (spool() / (UUID::random().uuidString() + ".wav")).string();
         std::ofstream(*m.audioFilePath) << std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
       },
       std::nullopt, std::nullopt, std::nullopt, 0},
      {"its recording is gone", State::recording, std::nullopt,
       [](CaptureSpoolManifest& m) { m.audioFilePath = "/nowhere/gone.wav"; }, std::nullopt,
       std::nullopt, std::nullopt, 0},
      {"not a recording the writer made", State::recording, std::nullopt,
       [this](CaptureSpoolManifest& m) {
         m.audioFilePath = (spool() / "other.wav").string();
         std::ofstream(*m.audioFilePath) << std::string(4000, 'a');
       },
       State::failed, quitRecording, std::nullopt, 0},
      {"already failed", State::failed, 1600, none, State::failed, std::nullopt, std::nullopt, 0},
      {"complete", State::complete, 1600,
       [&](CaptureSpoolManifest& m) { m.cleanupAfter = now.addingTimeInterval(3600); },
       State::complete, std::nullopt, std::nullopt, 0},
  };
  std::vector<CaptureSpoolManifest> left;
  for (const Case& c : cases) {
    CaptureSpoolManifest manifest = manifestIn(c.state, std::nullopt);
    if (c.frames) manifest.audioFilePath = recordingIn(spool(), *c.frames, *c.frames / 3).string();
    c.arrange(manifest);
    store().save(manifest);
    left.push_back(manifest);
  }
  h.loop.advance(600);
  launch();

  const Date settledAt = h.loop.clock()->now();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::optional<CaptureSpoolManifest> after = stored(left[i].manifestId);
    if (!c.settled) {
      EXPECT_FALSE(after);
      EXPECT_FALSE(std::filesystem::exists(left[i].audioFilePath.value_or("")));
      continue;
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, *c.settled);
    if (c.state == *c.settled) {
      EXPECT_EQ(*after, left[i]);  // nothing to settle: untouched
      continue;
    }
    EXPECT_EQ(after->updatedAt, *c.settled == State::complete ? settledAt : left[i].updatedAt);
    if (*c.settled == State::complete) {
      EXPECT_EQ(after->cleanupAfter, settledAt.addingTimeInterval(86400));
      continue;
    }
    ASSERT_TRUE(after->lastError);
    EXPECT_EQ(after->lastError->message, c.message);
    EXPECT_EQ(after->lastError->step,
              c.state == State::prepared ? "prepare_capture" : "upload_recording");
    EXPECT_EQ(after->lastError->code, "native_error");
    EXPECT_EQ(after->lastError->at, settledAt);
    EXPECT_TRUE(after->lastError->retryable);
    EXPECT_EQ(after->durationSeconds, c.duration);
    EXPECT_EQ(after->uploadedBytes, c.uploadedBytes);
    if (!c.frames) continue;
    // Readable whole: the header announces every frame on disk.
    const std::optional<test::StrictWAV> read = test::readWAVStrictly(*after->audioFilePath);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->headerFrames, *c.frames);
    EXPECT_EQ(read->diskFrames, *c.frames);
    EXPECT_EQ(after->audioBytes,
              static_cast<std::int64_t>(std::filesystem::file_size(*after->audioFilePath)));
  }
}

// A damaged manifest may name any path. Whatever it names outside the spool folder, and anything in
// it but a plain file, is left byte for byte by every step of a launch and every card action, and
// nothing of it reaches the service; the manifest itself is still settled, swept or kept as its
// state says, and one log line per step says why. The run works in the spool folder, so that a
// relative path names the same file whether it is read against the spool or the working folder.
TEST_F(SettlingTest, AManifestNamingNoUsableRecordingLeavesTheFileAloneAndUploadsNothing) {
  namespace fs = std::filesystem;
  const fs::path outside = test::makeTemporaryDirectory("outside");
  struct Named {
    std::string audioFilePath;      // as the manifest stores it
    std::optional<fs::path> watch;  // the file whose bytes must stay, when one exists
  };
  struct Path {
    const char* name;
    std::function<Named(const std::string& stem)> make;
  };
  const Path paths[] = {
      {"absolute, outside",
       [&](const std::string& stem) {
         const fs::path file = recordingIn(outside, 3200, 100, stem);
         return Named{file.string(), file};
       }},
      {"relative, out of the spool",
       [&](const std::string& stem) {
         const fs::path file = recordingIn(support, 3200, 100, stem);
         return Named{"../../" + file.filename().string(), file};
       }},
      {"into the spool and out",
       [&](const std::string& stem) {
         const fs::path file = recordingIn(support, 3200, 100, stem);
         return Named{(spool() / ".." / ".." / file.filename()).string(), file};
       }},
      {"a link in the spool",
       [&](const std::string& stem) {
         const fs::path file = recordingIn(outside, 3200, 100, stem);
         fs::create_symlink(file, spool() / file.filename());
         return Named{(spool() / file.filename()).string(), file};
       }},
      {"a folder in the spool",
       [&](const std::string& stem) {
         const fs::path folder = spool() / (stem + ".wav");
         return Named{folder.string(), recordingIn(folder, 3200, 100, stem)};
       }},
      {"missing",
       [&](const std::string& stem) {
         return Named{(spool() / (stem + ".wav")).string(), std::nullopt};
       }},
  };
  const Date now = h.loop.clock()->now();
  const State states[] = {State::recording, State::finalizing, State::failed, State::complete,
                          State::discarded};
  struct Cell {
    std::string trace;
    CaptureSpoolManifest manifest;
    Named named;
    std::string digest;
  };
  std::vector<Cell> cells;
  for (const Path& path : paths) {
    for (const State state : states) {
      Named named = path.make(UUID::random().uuidString());
      CaptureSpoolManifest manifest = manifestIn(state, named.audioFilePath);
      manifest.storagePath = "user/" + manifest.manifestId.lowercaseString() + ".wav";
      if (state == State::failed) {
        manifest.lastError =
            CaptureSpoolManifestError{"upload_recording", "native_error", "offline", now, true};
      }
      if (state == State::complete || state == State::discarded) {
        manifest.cleanupAfter = now.addingTimeInterval(-1);
      }
      store().save(manifest);
      const std::string digest = named.watch ? test::sha256Hex(*named.watch) : "";
      cells.push_back(
          {std::string(path.name) + " / " + std::string(rawValue(state)), manifest, named, digest});
    }
  }
  const auto linesNaming = [](const std::vector<std::string>& lines,
                              const CaptureSpoolManifest& manifest) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(manifest.manifestId.uuidString()) != std::string::npos;
    });
  };

  const test::ScopedWorkingFolder working(spool());
  std::vector<std::string> launchLines;
  {
    const Log::Capture log;
    launchSignedIn();
    launchLines = log.lines();
  }
  // Offered nothing: no recording named is one the card may retry.
  EXPECT_FALSE(delegate().activeManifest());
  EXPECT_FALSE(delegate().uploadRecapPanel()->isVisible());
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.trace);
    EXPECT_EQ(linesNaming(launchLines, cell.manifest), 1);
    const std::optional<CaptureSpoolManifest> after = stored(cell.manifest.manifestId);
    if (cell.manifest.state != State::failed) {
      EXPECT_FALSE(after);  // settled as a capture that recorded nothing, or swept
      continue;
    }
    EXPECT_EQ(after, cell.manifest);
    const Log::Capture actionLog;
    const std::string card = cell.manifest.manifestId.lowercaseString();
    delegate().retryUploadCard(card);
    ASSERT_TRUE(h.settleUntil([&] { return delegate().conditions().uploadsPending == 0; }));
    delegate().showUploadInFinder(card);
    EXPECT_EQ(linesNaming(actionLog.lines(), cell.manifest), 2);
    EXPECT_EQ(stored(cell.manifest.manifestId), cell.manifest);
  }
  EXPECT_TRUE(workspace->revealed.empty());
  for (const FakeRoute route : {FakeRoute::insertMeeting, FakeRoute::putObject,
                                FakeRoute::patchMeeting, FakeRoute::transcribe}) {
    EXPECT_EQ(h.service.requestCount(route), 0U) << static_cast<int>(route);
  }
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.trace);
    if (!cell.named.watch) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(cell.named.audioFilePath)));
      continue;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*cell.named.watch)));
    EXPECT_EQ(test::sha256Hex(*cell.named.watch), cell.digest);
  }
}

// Only the spool's own recordings are offered, each by one manifest, and nothing else of the spool
// or beyond it is harmed, whatever a damaged or duplicated manifest names: the genuine recording
// (beside its own failed manifest), that manifest's file, the spool's lock, a text file, a hard
// link to a file outside, or a path holding a NUL, in every state a launch acts on. Of the
// manifests naming one recording, the one created first keeps it: the genuine recording is offered,
// uploaded once and left byte for byte, and so is the linked file (a plain .wav of the spool,
// though never written in place); every other card's Retry and Show in Finder do nothing, and the
// lock still keeps a second instance from the spool.
TEST_F(SettlingTest, OnlyTheSpoolsOwnRecordingsAreOfferedEachOnceWhateverOtherManifestsName) {
  namespace fs = std::filesystem;
  const Date now = h.loop.clock()->now();
  const auto failedWith = [&](CaptureSpoolManifest manifest) {
    manifest.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "offline",
                                                   manifest.updatedAt, true};
    return manifest;
  };
  const auto withStorage = [](CaptureSpoolManifest manifest) {
    manifest.storagePath = "user/" + manifest.manifestId.lowercaseString() + ".wav";
    return manifest;
  };
  const fs::path wav = recordingIn(spool(), 3200, 3200, "GENUINE");
  CaptureSpoolManifest genuine = withStorage(failedWith(manifestIn(State::failed, wav.string())));
  genuine.updatedAt = now.addingTimeInterval(3600);  // the newest: in front at launch
  store().save(genuine);
  std::ofstream(spool() / ".lock");  // as an earlier run left it
  std::ofstream(spool() / "notes.txt") << "not a recording";
  const fs::path outside = recordingIn(test::makeTemporaryDirectory("outside"), 3200, 100);
  fs::create_hard_link(outside, spool() / "LINK.wav");
  recordingIn(spool(), 0, 0, "EMPTY");
  const std::string digestOfWAV = test::sha256Hex(wav);
  const std::string digestOfOutside = test::sha256Hex(outside);
  const std::string digestOfNotes = test::sha256Hex(spool() / "notes.txt");

  struct Target {
    const char* name;
    std::string path;
    bool recording;  // a plain .wav of the spool: its first manifest keeps it
  };
  const Target targets[] = {
      {"the genuine recording", wav.string(), true},
      {"the genuine manifest", store().manifestURL(genuine.manifestId).string(), false},
      {"the lock", (spool() / ".lock").string(), false},
      {"a text file", (spool() / "notes.txt").string(), false},
      {"a hard link to a file outside", (spool() / "LINK.wav").string(), true},
      {"a path holding a NUL", (spool() / "EMPTY.wav").string() + std::string("\0tail", 5), false},
  };
  const State states[] = {State::recording, State::finalizing, State::failed, State::complete,
                          State::discarded};
  struct Cell {
    std::string trace;
    CaptureSpoolManifest manifest;
    bool keeps;           // the first manifest naming a recording that has no earlier one
    bool namesRecording;  // one another keeps: it goes at launch, whatever its state
  };
  std::vector<Cell> cells;
  int made = 0;
  for (const Target& target : targets) {
    for (const State state : states) {
      CaptureSpoolManifest manifest = withStorage(manifestIn(state, target.path));
      manifest.createdAt = manifest.updatedAt = now.addingTimeInterval(++made);
      if (state == State::failed) manifest = failedWith(manifest);
      if (state == State::complete || state == State::discarded) {
        manifest.cleanupAfter = now.addingTimeInterval(-1);
      }
      store().save(manifest);
      const bool keeps = target.recording && target.path != wav.string() && state == states[0];
      cells.push_back({std::string(target.name) + " / " + std::string(rawValue(state)), manifest,
                       keeps, target.recording});
    }
  }

  launchSignedIn();
  const std::optional<CaptureSpoolManifest>& front = delegate().activeManifest();
  EXPECT_EQ(front ? std::optional(front->manifestId) : std::nullopt, genuine.manifestId);
  EXPECT_TRUE(delegate().uploadRecapPanel()->isVisible());
  const auto retry = [&](const CaptureSpoolManifest& manifest) {
    delegate().retryUploadCard(manifest.manifestId.lowercaseString());
    ASSERT_TRUE(h.settleUntil([&] { return delegate().conditions().uploadsPending == 0; }));
    delegate().showUploadInFinder(manifest.manifestId.lowercaseString());
  };
  std::optional<CaptureSpoolManifest> linked;
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.trace);
    const std::optional<CaptureSpoolManifest> after = stored(cell.manifest.manifestId);
    if (cell.keeps) {
      // Settled as an interrupted recording, offered as it is.
      EXPECT_EQ(after ? std::optional(after->state) : std::nullopt, State::failed);
      linked = after;
      continue;
    }
    if (cell.manifest.state != State::failed || cell.namesRecording) {
      EXPECT_FALSE(after);  // settled as a capture with no recording of its own, or swept
      continue;
    }
    EXPECT_EQ(after, cell.manifest);
    const std::size_t uploads = h.service.requestCount(FakeRoute::putObject);
    retry(cell.manifest);
    EXPECT_EQ(h.service.requestCount(FakeRoute::putObject), uploads);
    EXPECT_TRUE(workspace->revealed.empty());
    EXPECT_EQ(stored(cell.manifest.manifestId), cell.manifest);
  }
  EXPECT_EQ(test::sha256Hex(wav), digestOfWAV);
  EXPECT_EQ(test::sha256Hex(outside), digestOfOutside);
  EXPECT_EQ(test::sha256Hex(spool() / "notes.txt"), digestOfNotes);
  EXPECT_TRUE(fs::is_regular_file(spool() / ".lock"));
  EXPECT_TRUE(fs::exists(store().manifestURL(genuine.manifestId)));
  EXPECT_TRUE(fs::exists(spool() / "LINK.wav"));

  ASSERT_TRUE(linked);
  retry(*linked);
  retry(genuine);
  EXPECT_EQ(workspace->revealed,
            (std::vector<std::vector<fs::path>>{{spool() / "LINK.wav"}, {wav}}));
  const auto objects = h.service.storedObjects();
  EXPECT_EQ(objects.size(), 2U);
  ASSERT_EQ(objects.count(*genuine.storagePath), 1U);
  EXPECT_EQ(objects.at(*genuine.storagePath).bytes, fs::file_size(wav));
  EXPECT_EQ(objects.at(*genuine.storagePath).sha256, digestOfWAV);
  ASSERT_EQ(objects.count(*linked->storagePath), 1U);
  EXPECT_EQ(objects.at(*linked->storagePath).bytes, fs::file_size(outside));
  EXPECT_EQ(objects.at(*linked->storagePath).sha256, digestOfOutside);
  EXPECT_EQ(h.service.requestCount(FakeRoute::putObject), 2U);
  EXPECT_EQ(stored(genuine.manifestId)->state, State::complete);
  EXPECT_EQ(stored(linked->manifestId)->state, State::complete);
  EXPECT_EQ(test::sha256Hex(wav), digestOfWAV);

  // The lock this run shares still keeps a second instance from the spool: its launch opens the
  // lock file and finds it cannot take it (one main loop a process: the other instance is played
  // by its first step).
  EXPECT_FALSE(SpoolLock::open(spool()).tryLockExclusive());
}

// Who keeps a recording, whatever else the spool holds that names it: a finished manifest (due or
// not), another unfinished capture, or a stale copy of the genuine manifest under another file
// name; created before the genuine one, at the same time with an id that sorts first or last, or
// after it; naming the file in the spool, in another folder or through dot segments. Over three
// launches the recording is offered once and uploaded once, its bytes as they were, and never
// removed; a capture already uploaded is never uploaded again.
TEST(Settling, TheCaptureThatStillNeedsARecordingKeepsItWhateverElseNamesIt) {
  namespace fs = std::filesystem;
  enum class Second { completeDue, discardedDue, completeNotDue, failed, recording, staleCopy };
  enum class When { earlier, sameIdFirst, sameIdLast, later };
  enum class Spelling { spool, elsewhere, dotSegments };
  const Date start = test::ManualClock::kDefaultStart;
  const auto failedWith = [](CaptureSpoolManifest manifest) {
    manifest.state = State::failed;
    manifest.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "offline",
                                                   manifest.updatedAt, true};
    return manifest;
  };
  const auto run = [&](State genuineState, Second second, When when, Spelling spelling,
                       const std::string& trace) {
    SCOPED_TRACE(trace);
    const fs::path support = test::makeTemporaryDirectory("keeper");
    const fs::path spool = support / "Quorvane" / "Captures";
    const CaptureSpoolManifestStore store(spool);
    const fs::path wav = recordingIn(spool, 3200, 3200);
    const std::string name = wav.filename().string();
    const std::string spelled = spelling == Spelling::spool       ? wav.string()
                                : spelling == Spelling::elsewhere ? "/elsewhere/" + name
                                                                  : (spool / "x" / ".." / name).string();
    CaptureSpoolManifest genuine =
        test::manifestMadeAt(start.addingTimeInterval(-600), genuineState, wav.string());
    genuine.storagePath = "user/" + genuine.manifestId.lowercaseString() + ".wav";
    if (genuineState == State::failed) genuine = failedWith(genuine);
    store.save(genuine);
    std::optional<CaptureSpoolManifest> other;
    if (second == Second::staleCopy) {
      CaptureSpoolManifest copy = genuine;
      copy.state = State::recording;
      copy.lastError.reset();
      copy.audioFilePath = spelled;
      copy.updatedAt = genuine.updatedAt.addingTimeInterval(-60);
      store.save(CaptureSpoolManifestFile{spool / "Copy of capture.json", copy});
    } else {
      const double offset = when == When::earlier ? -60 : when == When::later ? 60 : 0;
      CaptureSpoolManifest m = test::manifestMadeAt(genuine.createdAt.addingTimeInterval(offset),
                                                    State::recording, spelled);
      if (when == When::sameIdFirst) m.manifestId = *UUID::fromString(
          "00000000-0000-4000-8000-000000000000");
      if (when == When::sameIdLast) m.manifestId = *UUID::fromString(
          "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
      m.idempotencyKey = m.manifestId;
      m.storagePath = "user/" + m.manifestId.lowercaseString() + ".wav";
      switch (second) {
        case Second::completeDue:
        case Second::completeNotDue:
        case Second::discardedDue:
          m.state = second == Second::discardedDue ? State::discarded : State::complete;
          m.uploadedBytes = static_cast<std::int64_t>(fs::file_size(wav));
          m.cleanupAfter = start.addingTimeInterval(second == Second::completeNotDue ? 3600 : -1);
          break;
        case Second::failed:
          m = failedWith(m);
          break;
        default:
          break;
      }
      store.save(m);
      other = m;
    }
    const std::string digest = test::sha256Hex(wav);
    std::vector<std::string> uploadedTo;
    for (int launch = 0; launch < 3; ++launch) {
      SCOPED_TRACE("launch " + std::to_string(launch + 1));
      test::CaptureRig rig(support);
      rig.launchSignedIn();
      const std::optional<CaptureSpoolManifest> offered = rig.delegate().activeManifest();
      if (launch == 0) {
        ASSERT_TRUE(offered);
        EXPECT_EQ(CaptureSpoolManifestStore::recordingName(*offered), name);
        rig.delegate().retryUploadCard(offered->manifestId.lowercaseString());
        ASSERT_TRUE(rig.h.settleUntil([&] {
          return rig.delegate().conditions().uploadsPending == 0 &&
                 rig.h.responder.pendingSteps() == 0;
        }));
      } else {
        EXPECT_FALSE(offered) << offered->manifestId.uuidString();
      }
      for (const auto& [path, object] : rig.h.service.storedObjects()) {
        uploadedTo.push_back(path);
        EXPECT_EQ(object.sha256, digest);
      }
      ASSERT_TRUE(fs::exists(wav));
      EXPECT_EQ(test::sha256Hex(wav), digest);
    }
    ASSERT_EQ(uploadedTo.size(), 1U);
    if (other && other->state == State::complete) {
      EXPECT_NE(uploadedTo[0], *other->storagePath);
    }
  };
  const std::pair<Second, const char*> seconds[] = {
      {Second::completeDue, "complete, due"},   {Second::discardedDue, "discarded, due"},
      {Second::completeNotDue, "complete"},     {Second::failed, "failed"},
      {Second::recording, "recording"},         {Second::staleCopy, "a stale copy"}};
  const std::pair<When, const char*> whens[] = {{When::earlier, "created earlier"},
                                                {When::sameIdFirst, "same time, id first"},
                                                {When::sameIdLast, "same time, id last"},
                                                {When::later, "created later"}};
  const std::pair<Spelling, const char*> spellings[] = {{Spelling::spool, "in the spool"},
                                                        {Spelling::elsewhere, "elsewhere"},
                                                        {Spelling::dotSegments, "dot segments"}};
  for (const State genuine : {State::recording, State::failed}) {
    for (const auto& [second, secondName] : seconds) {
      for (const auto& [when, whenName] : whens) {
        // A copy is the same capture: it has no time or id of its own.
        if (second == Second::staleCopy && when != When::earlier) continue;
        for (const auto& [spelling, spellingName] : spellings) {
          run(genuine, second, when, spelling,
              std::string(rawValue(genuine)) + " / " + secondName + " / " + whenName + " / " +
                  spellingName);
        }
      }
    }
  }
}

// A copy of a manifest file under another name holding an older state of the capture never acts
// for it: whatever the file of its id says (uploaded, awaiting or running its transcription,
// failed), the copy goes by its own file name, the file of the id is left to say it, and nothing
// is uploaded again over three launches.
TEST(Settling, AStaleCopyNeverOverridesTheManifestOfItsId) {
  namespace fs = std::filesystem;
  const Date start = test::ManualClock::kDefaultStart;
  struct Case {
    const char* name;
    State state;
    std::optional<std::string> transcriptionId;
    bool offered;  // the file of the id is offered at the first launch
  };
  const Case cases[] = {
      {"complete", State::complete, std::nullopt, false},
      {"transcription asked for", State::transcribeRequested, std::nullopt, true},
      {"transcribing", State::transcribeRequested, "t-1", false},
  };
  for (const State copyState : {State::recording, State::failed, State::uploading}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / a copy " + std::string(rawValue(copyState)));
      const fs::path support = test::makeTemporaryDirectory("copy");
      const fs::path spool = support / "Quorvane" / "Captures";
      const CaptureSpoolManifestStore store(spool);
      const fs::path wav = recordingIn(spool, 3200, 3200);
      CaptureSpoolManifest genuine =
          test::manifestMadeAt(start.addingTimeInterval(-600), c.state, wav.string());
      genuine.storagePath = "user/" + genuine.manifestId.lowercaseString() + ".wav";
      genuine.audioBytes = genuine.uploadedBytes = static_cast<std::int64_t>(fs::file_size(wav));
      genuine.transcriptionId = c.transcriptionId;
      if (c.state == State::complete) genuine.cleanupAfter = start.addingTimeInterval(3600);
      CaptureSpoolManifest copy = genuine;
      copy.state = copyState;
      copy.uploadedBytes = 0;
      copy.transcriptionId.reset();
      copy.cleanupAfter.reset();
      if (copyState == State::failed) {
        copy.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "offline",
                                                   copy.updatedAt, true};
      }
      genuine.updatedAt = start.addingTimeInterval(-60);
      store.save(genuine);
      store.save(CaptureSpoolManifestFile{spool / "Backup of capture.json", copy});
      const std::string digest = test::sha256Hex(wav);
      for (int launch = 0; launch < 3; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch + 1));
        test::CaptureRig rig(support);
        rig.launchSignedIn();
        EXPECT_FALSE(fs::exists(spool / "Backup of capture.json"));
        const std::optional<CaptureSpoolManifest> offered = rig.delegate().activeManifest();
        EXPECT_EQ(offered.has_value(), c.offered && launch == 0);
        if (offered) {
          EXPECT_EQ(offered->manifestId, genuine.manifestId);
          EXPECT_EQ(offered->uploadedBytes, genuine.uploadedBytes);
          rig.delegate().retryUploadCard(offered->manifestId.lowercaseString());
          ASSERT_TRUE(rig.h.settleUntil([&] {
            return rig.delegate().conditions().uploadsPending == 0 &&
                   rig.h.responder.pendingSteps() == 0;
          }));
        }
        EXPECT_EQ(rig.h.service.requestCount(FakeRoute::putObject), 0U);
        const CaptureSpoolManifest now = store.load(genuine.manifestId);
        EXPECT_TRUE(now.state == State::complete || now.state == State::failed)
            << rawValue(now.state);
        EXPECT_EQ(now.uploadedBytes, genuine.uploadedBytes);
        EXPECT_EQ(test::sha256Hex(wav), digest);
      }
    }
  }
}

// A copy whose capture has no file of its id is the capture itself: the first launch settles it in
// its own file and offers it, and once its Retry wrote the file of its id, the copy goes as an
// older one. Its recording is uploaded once over three launches.
TEST(Settling, ACopyWithNoFileOfItsIdIsTheCaptureItselfAndIsOfferedOnce) {
  namespace fs = std::filesystem;
  const fs::path support = test::makeTemporaryDirectory("copy");
  const fs::path spool = support / "Quorvane" / "Captures";
  const fs::path wav = recordingIn(spool, 3200, 1000);
  CaptureSpoolManifest manifest = test::manifestMadeAt(
      test::ManualClock::kDefaultStart.addingTimeInterval(-600), State::recording, wav.string());
  manifest.storagePath = "user/" + manifest.manifestId.lowercaseString() + ".wav";
  const fs::path copy = spool / "Capture (restored).json";
  CaptureSpoolManifestStore(spool).save(CaptureSpoolManifestFile{copy, manifest});
  std::size_t uploads = 0;
  for (int launch = 0; launch < 3; ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch + 1));
    test::CaptureRig rig(support);
    rig.launchSignedIn();
    const std::optional<CaptureSpoolManifest> offered = rig.delegate().activeManifest();
    EXPECT_EQ(offered.has_value(), launch == 0);
    EXPECT_EQ(fs::exists(copy), launch == 0);
    if (offered) {
      EXPECT_EQ(offered->manifestId, manifest.manifestId);
      EXPECT_EQ(offered->state, State::failed);
      EXPECT_FALSE(fs::exists(CaptureSpoolManifestStore(spool).manifestURL(manifest.manifestId)));
      rig.delegate().retryUploadCard(offered->manifestId.lowercaseString());
      ASSERT_TRUE(rig.h.settleUntil([&] {
        return rig.delegate().conditions().uploadsPending == 0 &&
               rig.h.responder.pendingSteps() == 0;
      }));
      EXPECT_EQ(CaptureSpoolManifestStore(spool).load(manifest.manifestId).state, State::complete);
    }
    uploads += rig.h.service.requestCount(FakeRoute::putObject);
  }
  EXPECT_EQ(uploads, 1U);
  EXPECT_TRUE(fs::exists(wav));
}

// A copy of a manifest taken while the clock ran ahead of a later correction (a sync tool's
// "<id> (1).json", a person's backup) is dated after everything its capture did since. The file of
// the id is the capture's own record and stands over it: whatever the copy says, the copy goes by
// its own name, the file of the id is never removed or set back, and over two launches nothing is
// uploaded or transcribed twice; an unfinished capture is settled and offered once, as it would be
// without the copy.
TEST(Settling, ACopyDatedLaterThanTheFileOfItsIdNeverOverridesIt) {
  namespace fs = std::filesystem;
  const Date start = test::ManualClock::kDefaultStart;
  struct Case {
    const char* name;
    State state;   // of the file of the id
    bool offered;  // at the first launch, and retried there
  };
  const Case cases[] = {{"finished", State::complete, false},
                        {"unfinished", State::recording, true},
                        {"transcribing", State::transcribing, false}};
  for (const State copyState : {State::recording, State::failed, State::uploading}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / a copy " + std::string(rawValue(copyState)));
      const fs::path support = test::makeTemporaryDirectory("copy");
      const fs::path spool = support / "Quorvane" / "Captures";
      const CaptureSpoolManifestStore store(spool);
      const fs::path wav = recordingIn(spool, 3200, 1000);
      CaptureSpoolManifest genuine =
          test::manifestMadeAt(start.addingTimeInterval(-600), c.state, wav.string());
      genuine.storagePath = "user/" + genuine.manifestId.lowercaseString() + ".wav";
      if (c.state != State::recording) {
        genuine.audioBytes = genuine.uploadedBytes = static_cast<std::int64_t>(fs::file_size(wav));
      }
      if (c.state == State::complete) genuine.cleanupAfter = start.addingTimeInterval(3600);
      CaptureSpoolManifest copy = genuine;
      copy.state = copyState;
      copy.uploadedBytes = 0;
      copy.cleanupAfter.reset();
      if (copyState == State::failed) {
        copy.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "offline",
                                                   copy.updatedAt, true};
      }
      copy.updatedAt = start.addingTimeInterval(3600);  // the clock ran an hour ahead
      genuine.updatedAt = start.addingTimeInterval(-60);
      store.save(genuine);
      const fs::path copyFile = spool / (genuine.manifestId.lowercaseString() + " (1).json");
      store.save(CaptureSpoolManifestFile{copyFile, copy});
      std::size_t uploads = 0;
      std::size_t transcriptions = 0;
      for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch + 1));
        test::CaptureRig rig(support);
        rig.launchSignedIn();
        EXPECT_FALSE(fs::exists(copyFile));
        const std::optional<CaptureSpoolManifest> offered = rig.delegate().activeManifest();
        EXPECT_EQ(offered.has_value(), c.offered && launch == 0);
        if (offered) {
          EXPECT_EQ(offered->manifestId, genuine.manifestId);
          EXPECT_EQ(offered->state, State::failed);
          rig.delegate().retryUploadCard(offered->manifestId.lowercaseString());
          ASSERT_TRUE(rig.h.settleUntil([&] {
            return rig.delegate().conditions().uploadsPending == 0 &&
                   rig.h.responder.pendingSteps() == 0;
          }));
        }
        uploads += rig.h.service.requestCount(FakeRoute::putObject);
        transcriptions += rig.h.service.requestCount(FakeRoute::transcribe);
        ASSERT_TRUE(fs::exists(store.manifestURL(genuine.manifestId)));
        const CaptureSpoolManifest now = store.load(genuine.manifestId);
        if (c.state == State::complete) {
          EXPECT_EQ(now, genuine);
        } else {
          EXPECT_EQ(now.state, State::complete);
        }
        EXPECT_TRUE(fs::exists(wav));
      }
      EXPECT_EQ(uploads, c.offered ? 1U : 0U);
      EXPECT_EQ(transcriptions, c.offered ? 1U : 0U);
    }
  }
}

// A readable copy of a capture beside a file of its id that this build cannot read (a newer
// version's, or a damaged one) is the only readable record of that capture, and the file of the id
// may say more than the copy does: the copy waits, whatever it says. Over two launches it stays
// byte for byte and its recording is neither removed, repaired, offered nor uploaded.
TEST(Settling, ACopyBesideAFileOfItsIdThisBuildCannotReadWaits) {
  namespace fs = std::filesystem;
  const Date start = test::ManualClock::kDefaultStart;
  const auto newer = [](const fs::path& wav) {
    return R"({"state":"archived","audioFilePath":")" + wav.string() + "\"}";
  };
  const auto damaged = [](const fs::path&) { return std::string("{\"manifestVersion\":1,"); };
  const std::pair<const char*, std::function<std::string(const fs::path&)>> idFiles[] = {
      {"a newer version's", newer}, {"damaged", damaged}};
  for (const State copyState : {State::recording, State::failed, State::complete}) {
    for (const auto& [idFileName, idFileBytes] : idFiles) {
      SCOPED_TRACE(std::string(idFileName) + " / a copy " + std::string(rawValue(copyState)));
      const fs::path support = test::makeTemporaryDirectory("waits");
      const fs::path spool = support / "Quorvane" / "Captures";
      const CaptureSpoolManifestStore store(spool);
      const fs::path wav = recordingIn(spool, 3200, 1000);
      CaptureSpoolManifest copy =
          test::manifestMadeAt(start.addingTimeInterval(-600), copyState, wav.string());
      copy.storagePath = "user/" + copy.manifestId.lowercaseString() + ".wav";
      if (copyState == State::failed) {
        copy.lastError = CaptureSpoolManifestError{"upload_recording", "native_error", "offline",
                                                   copy.updatedAt, true};
      }
      if (copyState == State::complete) {
        copy.audioBytes = copy.uploadedBytes = static_cast<std::int64_t>(fs::file_size(wav));
        copy.cleanupAfter = start.addingTimeInterval(-1);  // due
      }
      const fs::path copyFile = spool / (copy.manifestId.lowercaseString() + " (1).json");
      store.save(CaptureSpoolManifestFile{copyFile, copy});
      const fs::path idFile = store.manifestURL(copy.manifestId);
      std::ofstream(idFile, std::ios::binary) << idFileBytes(wav);
      const std::string copyBytes = contents(copyFile);
      const std::string idBytes = contents(idFile);
      const std::string wavBytes = contents(wav);
      for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch + 1));
        test::CaptureRig rig(support);
        rig.launchSignedIn();
        EXPECT_FALSE(rig.delegate().activeManifest());
        rig.delegate().retryUploadCard(copy.manifestId.lowercaseString());
        rig.delegate().showUploadInFinder(copy.manifestId.lowercaseString());
        ASSERT_TRUE(
            rig.h.settleUntil([&] { return rig.delegate().conditions().uploadsPending == 0; }));
        EXPECT_EQ(rig.h.service.requestCount(FakeRoute::putObject), 0U);
        EXPECT_TRUE(rig.workspace->revealed.empty());
        EXPECT_EQ(contents(copyFile), copyBytes);
        EXPECT_EQ(contents(idFile), idBytes);
        EXPECT_EQ(contents(wav), wavBytes);
        EXPECT_EQ(rig.stored(), std::vector<CaptureSpoolManifest>{copy});
      }
    }
  }
}

// A kill, crash or power loss inside the clean-up of a finished capture, between its two removals,
// must not leave the uploaded recording without its manifest: the next launch would take it for a
// recording no capture names, offer it, and its Retry would upload it again to a meeting of its
// own. The clean-up is cut short at its second removal; the next launch offers nothing, uploads
// nothing, and removes what is left of the capture without error.
TEST(Settling, ACleanUpCutShortBetweenItsTwoRemovalsNeverOffersTheRecordingAgain) {
  namespace fs = std::filesystem;
  const Date start = test::ManualClock::kDefaultStart;
  for (const State state : {State::complete, State::discarded}) {
    SCOPED_TRACE(rawValue(state));
    const fs::path support = test::makeTemporaryDirectory("cleanup");
    const fs::path spool = support / "Quorvane" / "Captures";
    const fs::path wav = recordingIn(spool, 3200, 3200);
    CaptureSpoolManifest finished =
        test::manifestMadeAt(start.addingTimeInterval(-2 * 86400), state, wav.string());
    finished.storagePath = "user/" + finished.manifestId.lowercaseString() + ".wav";
    finished.audioBytes = finished.uploadedBytes = static_cast<std::int64_t>(fs::file_size(wav));
    finished.cleanupAfter = start.addingTimeInterval(-1);
    CaptureSpoolManifestStore(spool).save(finished);
    {
      test::CaptureRig rig(support);
      // The second removal never happens, as when the run is killed between the two.
      rig.files->inject(test::FileOperation::removeFile, EIO, 1, 1);
      rig.launchSignedIn();
      EXPECT_EQ(rig.files->calls(test::FileOperation::removeFile), 2);
      EXPECT_FALSE(rig.delegate().activeManifest());
    }
    test::CaptureRig next(support);
    std::vector<std::string> lines;
    {
      const Log::Capture log;
      next.launchSignedIn();
      lines = log.lines();
    }
    const std::optional<CaptureSpoolManifest> offered = next.delegate().activeManifest();
    EXPECT_FALSE(offered) << offered->title.value_or("");
    if (offered) {
      next.delegate().retryUploadCard(offered->manifestId.lowercaseString());
      ASSERT_TRUE(
          next.h.settleUntil([&] { return next.delegate().conditions().uploadsPending == 0; }));
    }
    EXPECT_FALSE(next.delegate().uploadRecapPanel()->isVisible());
    EXPECT_TRUE(next.stored().empty());
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_EQ(next.h.service.requestCount(FakeRoute::insertMeeting), 0U);
    EXPECT_EQ(next.h.service.requestCount(FakeRoute::putObject), 0U);
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("could not"), std::string::npos) << line;
    }
  }
}

// A spool is its folder, whatever path leads to it: a home moved or copied elsewhere, its manifests
// still naming the old place (gone, or still holding the old copies), or the support folder reached
// through a symbolic link in one run and by its real path in the next. Its interrupted and failed
// recordings are offered one a launch and Retry uploads each whole; only a capture with no samples
// in the spool is settled as one that recorded nothing, and the old copies are never touched.
TEST(Settling, ASpoolReachedByAnotherPathOffersItsRecordingsWhole) {
  namespace fs = std::filesystem;
  const auto none = [](const fs::path&) {};
  const auto makeOld = [](const fs::path& base) { fs::create_directory(base / "old"); };
  const auto linkReal = [](const fs::path& base) {
    fs::create_directory(base / "real");
    fs::create_directory_symlink(base / "real", base / "link");
  };
  struct Case {
    const char* name;
    const char* written;  // the support folder as the earlier run spelled it, below a base folder
    const char* next;     // and as the later runs are given it
    std::function<void(const fs::path& base)> before;
    std::function<void(const fs::path& base)> between;  // what became of the home between runs
    bool oldCopiesStay;
  };
  const Case cases[] = {
      {"moved", "old", "new", makeOld,
       [](const fs::path& base) { fs::rename(base / "old", base / "new"); }, false},
      {"copied, the old folder kept", "old", "new", makeOld,
       [](const fs::path& base) {
         fs::copy(base / "old", base / "new", fs::copy_options::recursive);
       },
       true},
      {"through a link, then by its real path", "link", "real", linkReal, none, false},
      {"by its real path, then through a link", "real", "link", linkReal, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = test::makeTemporaryDirectory("home");
    c.before(base);
    const fs::path written = base / c.written / "Quorvane" / "Captures";
    const Date start = test::ManualClock::kDefaultStart;
    const auto left = [&](State state, std::uint32_t frames, std::uint32_t announced, double at) {
      CaptureSpoolManifest manifest = test::manifestMadeAt(
          start.addingTimeInterval(at), state, recordingIn(written, frames, announced).string());
      manifest.storagePath = "user/" + manifest.manifestId.lowercaseString() + ".wav";
      if (state == State::failed) {
        manifest.lastError = CaptureSpoolManifestError{"upload_recording", "native_error",
                                                       "offline", manifest.updatedAt, true};
      }
      CaptureSpoolManifestStore(written).save(manifest);
      return manifest;
    };
    const CaptureSpoolManifest failed = left(State::failed, 16000, 16000, -60);
    const CaptureSpoolManifest empty = left(State::recording, 0, 0, -30);
    const CaptureSpoolManifest interrupted = left(State::recording, 24000, 8000, 0);
    std::vector<std::pair<fs::path, std::string>> oldCopies;
    for (const CaptureSpoolManifest& m : {failed, empty, interrupted}) {
      oldCopies.emplace_back(*m.audioFilePath, test::sha256Hex(*m.audioFilePath));
    }
    c.between(base);
    const fs::path spool = base / c.next / "Quorvane" / "Captures";

    // Newest first, one a launch; then nothing is left to offer.
    for (const CaptureSpoolManifest* offered : {&interrupted, &failed})
      [&] {
        SCOPED_TRACE(offered == &failed ? "the failed one" : "the interrupted one");
        test::CaptureRig rig(base / c.next);
        rig.launchSignedIn();
        ASSERT_TRUE(rig.delegate().activeManifest());
        EXPECT_EQ(rig.delegate().activeManifest()->manifestId, offered->manifestId);
        EXPECT_TRUE(rig.delegate().uploadRecapPanel()->isVisible());
        const fs::path file = spool / fs::path(*offered->audioFilePath).filename();
        rig.delegate().retryUploadCard(offered->manifestId.lowercaseString());
        ASSERT_TRUE(
            rig.h.settleUntil([&] { return rig.delegate().conditions().uploadsPending == 0; }));
        const auto objects = rig.h.service.storedObjects();
        ASSERT_EQ(objects.size(), 1U);
        ASSERT_EQ(objects.count(*offered->storagePath), 1U);
        EXPECT_EQ(objects.at(*offered->storagePath).bytes,
                  offered == &failed ? 44U + 32000U : 44U + 48000U);
        EXPECT_EQ(objects.at(*offered->storagePath).sha256, test::sha256Hex(file));
        EXPECT_EQ(CaptureSpoolManifestStore(spool).load(offered->manifestId).state,
                  State::complete);
      }();
    {
      test::CaptureRig rig(base / c.next);
      rig.launchSignedIn();
      EXPECT_FALSE(rig.delegate().activeManifest());
      EXPECT_TRUE(rig.h.service.storedObjects().empty());
    }
    // Nothing recorded, nothing kept: that capture alone went as a discarded one.
    std::vector<std::string> kept;
    for (const CaptureSpoolManifest& m : CaptureSpoolManifestStore(spool).loadAllManifests()) {
      kept.push_back(m.manifestId.uuidString());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{failed.manifestId.uuidString(),
                                              interrupted.manifestId.uuidString()}))
        << "the capture with no samples was " << empty.manifestId.uuidString();
    if (!c.oldCopiesStay) continue;
    for (const auto& [file, digest] : oldCopies) EXPECT_EQ(test::sha256Hex(file), digest);
  }
}

// A WAV file of `frames` frames of silence-free samples in any PCM or float layout, optionally
// followed by `trailing` bytes that the RIFF size counts (another chunk, or a pad byte).
std::string wavBytes(std::uint16_t formatTag, std::uint16_t channels, std::uint32_t rate,
                     std::uint16_t bits, std::uint32_t frames, const std::string& trailing = "") {
  const std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  std::string samples;
  for (std::uint32_t i = 0; i < frames * blockAlign; ++i) samples += static_cast<char>(0x10 + i);
  const auto le16 = [](std::uint16_t v) { return le32(v).substr(0, 2); };
  return "RIFF" + le32(static_cast<std::uint32_t>(36 + samples.size() + trailing.size())) +
         "WAVEfmt " + le32(16) + le16(formatTag) + le16(channels) + le32(rate) +
         le32(rate * blockAlign) + le16(blockAlign) + le16(bits) + "data" +
         le32(static_cast<std::uint32_t>(samples.size())) + samples + trailing;
}

// A start killed in its first instant, or a run that ended after the disk refused the save that
// names its recording, leaves a recording that no manifest names. Only a file the capture writer
// made, by its name (an upper-case UUID) and its format (16 kHz mono 16-bit PCM, the audio data
// last), is the client's: such a file is removed when it holds no samples and offered, made
// readable, through a failed manifest of its own when it holds some, dated no later than now. Every
// other file stays byte for byte and is never offered, and so does one that a manifest file this
// build cannot read may name; one log line says so. The same holds when the spool folder is a
// link to a folder of the person's own recordings.
TEST(Settling, OnlyTheCaptureWritersOwnUnnamedRecordingsAreRemovedOrOffered) {
  namespace fs = std::filesystem;
  enum class Fate { removed, leftAlone, offered };
  const auto writers = [] { return UUID::random().uuidString() + ".wav"; };
  const std::string header20("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    Fate fate;
  };
  const std::string named = writers();
  const std::string future = writers();
  const Case cases[] = {
      {"another rate", writers(), wavBytes(1, 1, 44100, 16, 800), Fate::leftAlone},
      {"another channel count", writers(), wavBytes(1, 2, 16000, 16, 800), Fate::leftAlone},
      {"float", writers(), wavBytes(3, 1, 16000, 32, 800), Fate::leftAlone},
      {"a trailing chunk", writers(),
       wavBytes(1, 1, 16000, 16, 800, "LIST" + le32(4) + "INFO"), Fate::leftAlone},
      {"an odd byte", writers(), wavBytes(1, 1, 16000, 16, 800, std::string(1, '\0')),
       Fate::leftAlone},
      {"a name the writer never gives", "take.wav", wavBytes(1, 1, 16000, 16, 800),
       Fate::leftAlone},
      {"a name the writer never gives, header only", "take-header-only.wav",
       wavBytes(1, 1, 16000, 16, 0), Fate::leftAlone},
      {"a lower-case UUID", UUID::random().lowercaseString() + ".wav",
       wavBytes(1, 1, 16000, 16, 800), Fate::leftAlone},
      {"a name that is not UTF-8", "caf\xe9.wav", wavBytes(1, 1, 16000, 16, 800),
       Fate::leftAlone},
      {"an unreadable manifest may name it", named, wavBytes(1, 1, 16000, 16, 800),
       Fate::leftAlone},
      {"the writer's, header only", writers(), wavBytes(1, 1, 16000, 16, 0), Fate::removed},
      {"the writer's, killed while its header was written", writers(), header20, Fate::removed},
      {"the writer's, with samples", writers(), wavBytes(1, 1, 16000, 16, 1600), Fate::offered},
      {"the writer's, dated in the future", future, wavBytes(1, 1, 16000, 16, 1600),
       Fate::offered},
  };
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "the spool folder links to the person's folder" : "the spool folder");
    const fs::path support = test::makeTemporaryDirectory("support");
    const fs::path spool = support / "Quorvane" / "Captures";
    fs::create_directories(spool.parent_path());
    const fs::path folder = linked ? test::makeTemporaryDirectory("person") : spool;
    if (linked) fs::create_directory_symlink(folder, spool);
    fs::create_directories(folder);
    std::vector<std::string> digests;
    for (const Case& c : cases) {
      std::ofstream(folder / c.file, std::ios::binary) << c.bytes;
      digests.push_back(test::sha256Hex(folder / c.file));
    }
    // A newer version's manifest this build cannot decode.
    std::ofstream(folder / "newer.json") << R"({"state":"archived","audioFilePath":")" +
                                                (folder / named).string() + "\"}";
    fs::last_write_time(folder / future,
                        fs::file_time_type::clock::now() + std::chrono::hours(24 * 365));
    test::CaptureRig rig(support);
    std::vector<std::string> lines;
    {
      const Log::Capture log;
      rig.launch();
      lines = log.lines();
    }
    const Date now = rig.h.loop.clock()->now();
    const std::vector<CaptureSpoolManifest> manifests = rig.stored();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const fs::path file = folder / c.file;
      std::vector<CaptureSpoolManifest> naming;
      for (const CaptureSpoolManifest& m : manifests) {
        if (CaptureSpoolManifestStore::recordingName(m) == c.file) naming.push_back(m);
      }
      // The log shows a byte that is not UTF-8 as U+FFFD.
      const std::string shown = c.file == "caf\xe9.wav" ? "caf\uFFFD.wav" : c.file;
      const auto mentions = [&](const std::string& line) {
        return line.find("left alone") != std::string::npos &&
               line.find(shown) != std::string::npos;
      };
      const auto logged = std::count_if(lines.begin(), lines.end(), mentions);
      if (c.fate == Fate::removed) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_TRUE(naming.empty());
        continue;
      }
      ASSERT_TRUE(fs::exists(file));
      if (c.fate == Fate::leftAlone) {
        EXPECT_EQ(test::sha256Hex(file), digests[i]);
        EXPECT_TRUE(naming.empty());
        EXPECT_EQ(logged, 1);
        if (c.file == named) {
          // Left alone for the file that may name it, which the line names.
          const auto line = std::find_if(lines.begin(), lines.end(), mentions);
          ASSERT_NE(line, lines.end());
          EXPECT_NE(line->find((spool / "newer.json").string()), std::string::npos) << *line;
        }
        continue;
      }
      ASSERT_EQ(naming.size(), 1U);
      const CaptureSpoolManifest& offered = naming[0];
      EXPECT_EQ(offered.state, State::failed);
      ASSERT_TRUE(offered.lastError);
      EXPECT_EQ(offered.lastError->message, "Quorvane quit before this recording was uploaded.");
      EXPECT_EQ(offered.title->rfind("Recording \u2014 ", 0), 0U);
      EXPECT_FALSE(offered.meetingId);
      EXPECT_LE(offered.createdAt, now);
      EXPECT_DOUBLE_EQ(*offered.durationSeconds, 0.1);
      EXPECT_EQ(offered.audioBytes, static_cast<std::int64_t>(fs::file_size(file)));
      const std::optional<test::StrictWAV> read = test::readWAVStrictly(file);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->headerFrames, 1600);
    }
    ASSERT_TRUE(rig.delegate().activeManifest());
    EXPECT_TRUE(rig.delegate().uploadRecapPanel()->isVisible());
  }
}

// A file named like a manifest that this build cannot read keeps from the launch every recording it
// may name and the clean-up of every finished capture whose recording it may name: a manifest a
// later version wrote, a person's list of recordings, a FIFO (which may name anything). Each
// recording so left alone is named in the log once a launch with the files that may name it, and
// each file that holds back the clean-up once a launch; once the FIFO is gone, the next launch
// offers and sweeps what only it held back, and still names the others.
TEST(Settling, WhatAFileThisBuildCannotReadHoldsBackIsNamedOnceALaunch) {
  namespace fs = std::filesystem;
  const fs::path support = test::makeTemporaryDirectory("unreadable");
  const fs::path spool = support / "Quorvane" / "Captures";
  const fs::path later = recordingIn(spool, 1600, 1600);
  const fs::path listed = recordingIn(spool, 1600, 1600);
  const fs::path unnamed = recordingIn(spool, 1600, 1600);
  const fs::path finished = recordingIn(spool, 1600, 1600);
  const Date start = test::ManualClock::kDefaultStart;
  CaptureSpoolManifest complete =
      test::manifestMadeAt(start.addingTimeInterval(-7200), State::complete, finished.string());
  complete.cleanupAfter = start.addingTimeInterval(-60);
  CaptureSpoolManifestStore(spool).save(complete);
  std::ofstream(spool / "newer.json")
      << R"({"state":"archived","audioFilePath":")" + later.string() + "\"}";
  std::ofstream(spool / "index.json") << "[\"" + listed.filename().string() + "\"]";
  ASSERT_EQ(::mkfifo((spool / "fifo.json").c_str(), 0600), 0);
  std::map<fs::path, std::string> digests;
  for (const fs::path& file : {later, listed, unnamed, finished}) {
    digests[file] = test::sha256Hex(file);
  }

  struct Launch {
    const char* name;
    bool fifo;
    // Each recording left alone, with the files the line names.
    std::map<fs::path, std::vector<std::string>> leftAlone;
    bool cleanUpHeldBack;
  };
  const Launch launches[] = {
      {"with the FIFO",
       true,
       {{later, {"fifo.json", "newer.json"}},
        {listed, {"fifo.json", "index.json"}},
        {unnamed, {"fifo.json"}}},
       true},
      {"without it", false, {{later, {"newer.json"}}, {listed, {"index.json"}}}, false},
  };
  for (const Launch& launch : launches) {
    SCOPED_TRACE(launch.name);
    if (!launch.fifo) fs::remove(spool / "fifo.json");
    test::CaptureRig rig(support);
    std::vector<std::string> lines;
    {
      const Log::Capture log;
      rig.launch();
      lines = log.lines();
    }
    const auto naming = [&](const std::string& fragment, const std::string& also = "") {
      std::vector<std::string> found;
      std::copy_if(
          lines.begin(), lines.end(), std::back_inserter(found), [&](const std::string& line) {
            return line.find(fragment) != std::string::npos && line.find(also) != std::string::npos;
          });
      return found;
    };
    for (const fs::path& recording : {later, listed, unnamed, finished}) {
      SCOPED_TRACE(recording.filename().string());
      const std::vector<std::string> said = naming("left alone", recording.filename().string());
      const auto expected = launch.leftAlone.find(recording);
      if (expected == launch.leftAlone.end()) {
        EXPECT_TRUE(said.empty());
        continue;
      }
      ASSERT_EQ(said.size(), 1U);
      EXPECT_NE(said[0].find("left alone " + recording.string() + ", which no capture names"),
                std::string::npos)
          << said[0];
      for (const char* file : {"fifo.json", "index.json", "newer.json"}) {
        const bool named = std::count(expected->second.begin(), expected->second.end(), file) > 0;
        EXPECT_EQ(said[0].find((spool / file).string()) != std::string::npos, named) << said[0];
      }
      EXPECT_EQ(test::sha256Hex(recording), digests[recording]);
    }
    const std::vector<std::string> cleanUp = naming("clean-up");
    ASSERT_EQ(cleanUp.size(), launch.cleanUpHeldBack ? 1U : 0U);
    if (launch.cleanUpHeldBack) {
      EXPECT_NE(cleanUp[0].find((spool / "fifo.json").string()), std::string::npos) << cleanUp[0];
      EXPECT_NE(cleanUp[0].find("1 finished capture"), std::string::npos) << cleanUp[0];
    }

    // What the FIFO alone held back is settled once it is gone.
    const std::vector<CaptureSpoolManifest> stored = rig.stored();
    const auto names = [&](const fs::path& recording) {
      return std::count_if(stored.begin(), stored.end(), [&](const CaptureSpoolManifest& m) {
        return CaptureSpoolManifestStore::recordingName(m) == recording.filename().string();
      });
    };
    EXPECT_EQ(names(later) + names(listed), 0);
    EXPECT_EQ(names(unnamed), launch.fifo ? 0 : 1);
    EXPECT_EQ(rig.delegate().activeManifest().has_value(), !launch.fifo);
    EXPECT_EQ(names(finished), launch.fifo ? 1 : 0);
    EXPECT_EQ(fs::exists(finished), launch.fifo);
  }
}

// Launch settling goes over every stored manifest in several steps; each step after the first finds
// the manifests in the launch's cache, so a spool that needs no settling is read once, however many
// manifests it holds. The files are older than the file system's timestamp step, as a real
// launch finds them.
TEST_F(SettlingTest, ALaunchReadsEachStoredManifestOnce) {
  namespace fs = std::filesystem;
  const Date now = h.loop.clock()->now();
  constexpr int kEach = 10;
  for (int i = 0; i < kEach; ++i) {
    CaptureSpoolManifest failed =
        manifestIn(State::failed, recordingIn(spool(), 1600, 1600).string());
    failed.lastError =
        CaptureSpoolManifestError{"upload_recording", "native_error", "offline", now, true};
    store().save(failed);
    CaptureSpoolManifest complete = manifestIn(State::complete, std::nullopt);
    complete.cleanupAfter = now.addingTimeInterval(3600);
    store().save(complete);
  }
  const auto settled = fs::file_time_type::clock::now() - std::chrono::minutes(1);
  for (const fs::directory_entry& entry : fs::directory_iterator(spool())) {
    fs::last_write_time(entry.path(), settled);
  }
  launch();
  ASSERT_TRUE(delegate().activeManifest());
  EXPECT_EQ(files->calls(test::FileOperation::readFile), 2 * kEach);
}

// The disk refuses the one save that names a new recording's file (its manifest's move to
// recording), and the run ends before the next save: by Stop and Quit, or by a kill (the rig goes
// without quitting, and only its writer is stopped). The next launch offers what was recorded, and
// Retry uploads all of it.
TEST(Settling, ARecordingWhoseNamingSaveWasRefusedIsOfferedAfterTheRunEnds) {
  namespace fs = std::filesystem;
  // Stop and Quit writes the manifest once more as it ends the run; a kill leaves the recording to
  // be adopted by a manifest of its own.
  const struct {
    const char* name;
    std::function<void(test::CaptureRig&)> end;
    bool namedAtTheEnd;
  } endings[] = {
      {"Stop and Quit",
       [](test::CaptureRig& rig) {
         rig.h.thenChoose("Stop and Quit");
         rig.h.thenChoose("OK");
         EXPECT_EQ(rig.h.application.terminate(),
                   appkit::NSApplicationTerminateReply::terminateNow);
         ASSERT_EQ(rig.h.alerts.size(), 2U);
         EXPECT_EQ(rig.h.alerts[1].message, "Recording saved");
       },
       true},
      {"killed", [](test::CaptureRig&) {}, false},
  };
  // One run per ending; a failed assertion ends that run only.
  const auto runEndingWith = [](const std::function<void(test::CaptureRig&)>& end,
                                bool namedAtTheEnd) {
    const fs::path support = test::makeTemporaryDirectory("support");
    fs::path recording;
    CaptureSpoolManifest started;
    {
      test::CaptureRig rig(support);
      rig.launchSignedIn();
      // The start saves its manifest before the prepare, then once more to name the recording.
      rig.files->inject(test::FileOperation::writeNewFile, ENOSPC, 1, 1);
      rig.start();
      ASSERT_TRUE(rig.delegate().capture());
      recording = rig.delegate().capture()->url();
      const std::vector<CaptureSpoolManifest> left = rig.stored();
      ASSERT_EQ(left.size(), 1U);
      EXPECT_EQ(left[0].state, State::prepared);
      EXPECT_FALSE(left[0].audioFilePath);
      started = left[0];
      ASSERT_TRUE(rig.h.settleUntil([&] { return fs::file_size(recording) > 44 + 3200; }));
      end(rig);
    }
    test::CaptureRig next(support);
    next.launchSignedIn();
    const std::optional<CaptureSpoolManifest>& offered = next.delegate().activeManifest();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->state, State::failed);
    EXPECT_EQ(offered->audioFilePath, recording.string());
    // The capture's own manifest, with its meeting, when the run named the recording in it at its
    // end: nothing had to be adopted for it.
    EXPECT_EQ(offered->manifestId == started.manifestId, namedAtTheEnd);
    EXPECT_EQ(offered->meetingId.has_value(), namedAtTheEnd);
    EXPECT_EQ(offered->storagePath.has_value(), namedAtTheEnd);
    EXPECT_TRUE(next.delegate().uploadRecapPanel()->isVisible());
    const std::optional<test::StrictWAV> read = test::readWAVStrictly(recording);
    ASSERT_TRUE(read);
    EXPECT_GT(read->diskFrames, 1600);
    EXPECT_EQ(read->headerFrames, read->diskFrames);

    next.delegate().retryUploadCard(offered->manifestId.lowercaseString());
    ASSERT_TRUE(next.h.settleUntil([&] {
      return next.delegate().conditions().uploadsPending == 0 &&
             next.h.responder.pendingSteps() == 0;
    }));
    const auto objects = next.h.service.storedObjects();
    ASSERT_EQ(objects.size(), 1U);
    EXPECT_EQ(objects.begin()->second.bytes, fs::file_size(recording));
    EXPECT_EQ(objects.begin()->second.sha256, test::sha256Hex(recording));
    std::vector<CaptureSpoolManifest> naming;
    for (const CaptureSpoolManifest& manifest : next.stored()) {
      if (manifest.audioFilePath == recording.string()) naming.push_back(manifest);
      // No second manifest stays behind for a capture whose own one named its recording.
      if (namedAtTheEnd) {
        EXPECT_EQ(manifest.manifestId, started.manifestId);
      }
    }
    ASSERT_EQ(naming.size(), 1U);
    EXPECT_EQ(naming[0].state, State::complete);
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    runEndingWith(ending.end, ending.namedAtTheEnd);
  }
}

TEST(Settling, TheNewestInterruptedRecordingIsOfferedFirstAndTheOthersAtLaterLaunches) {
  const std::filesystem::path support = test::makeTemporaryDirectory("support");
  std::vector<CaptureSpoolManifest> killed;
  {
    test::CaptureRig earlier(support);
    for (int i = 0; i < 3; ++i) {
      earlier.h.loop.advance(60);
      CaptureSpoolManifest manifest = earlier.manifestIn(State::recording, std::nullopt);
      manifest.audioFilePath = recordingIn(earlier.spool(), 3200, 100).string();
      manifest.storagePath = "user/" + manifest.manifestId.lowercaseString();
      CaptureSpoolManifestStore(earlier.spool()).save(manifest);
      killed.push_back(manifest);
    }
  }
  // Each launch offers the newest one still waiting; its Retry uploads it.
  for (int launch = 0; launch < 3; ++launch) {
    SCOPED_TRACE(launch);
    test::CaptureRig rig(support);
    rig.launchSignedIn();
    const CaptureSpoolManifest& newest = killed[killed.size() - 1 - launch];
    ASSERT_TRUE(rig.delegate().activeManifest());
    EXPECT_EQ(rig.delegate().activeManifest()->manifestId, newest.manifestId);
    ASSERT_TRUE(rig.delegate().uploadRecapPanel()->isVisible());
    const auto card = rig.delegate().uploadRecapController()->card();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->id, newest.manifestId.lowercaseString());
    EXPECT_EQ(card->subtitle, "0:00");  // a fifth of a second, from the disk

    rig.delegate().retryUploadCard(newest.manifestId.lowercaseString());
    ASSERT_TRUE(rig.h.settleUntil([&] { return rig.delegate().conditions().uploadsPending == 0; }));
    const auto objects = rig.h.service.storedObjects();
    ASSERT_EQ(objects.count(*newest.storagePath + ".wav"), 1U);
    EXPECT_EQ(objects.at(*newest.storagePath + ".wav").bytes, 44U + 6400U);
    for (const CaptureSpoolManifest& manifest : rig.stored()) {
      if (manifest.manifestId == newest.manifestId) {
        EXPECT_EQ(manifest.state, State::complete);
      } else {
        EXPECT_TRUE(manifest.state == State::failed || manifest.state == State::complete);
      }
    }
  }
}

// The other instance shares the spool while it records; whatever becomes of the lock file's name
// meanwhile (a person or a clean-up tool deletes it, a sync tool puts another file in its place),
// a launch must not take the spool and settle the live capture as an interrupted one.
TEST(Settling, ALaunchWhileAnotherInstanceSharesTheSpoolLeavesItAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& lockFile)> meanwhile;
  };
  const Case cases[] = {
      {"the lock file as it is", [](const std::filesystem::path&) {}},
      {"the lock file deleted", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
      {"the lock file replaced",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::ofstream(file) << "a copy from elsewhere";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path support = test::makeTemporaryDirectory("support");
    const std::filesystem::path spool = support / "Quorvane" / "Captures";
    std::filesystem::create_directories(spool);
    // The other instance: it records into the spool and shares its lock.
    std::optional<SpoolLock> other = SpoolLock::open(spool);
    ASSERT_TRUE(other->tryLockExclusive());
    other->lockShared();
    c.meanwhile(spool / ".lock");
    const std::filesystem::path wav = recordingIn(spool, 3200, 100);
    // Its next recording, before the manifest names it.
    const std::filesystem::path starting = recordingIn(spool, 0, 0);
    CaptureSpoolManifest recording = test::manifestMadeAt(Date(0), State::recording, wav.string());
    CaptureSpoolManifest failed = test::manifestMadeAt(Date(0), State::failed, wav.string());
    CaptureSpoolManifestStore(spool).save(recording);
    CaptureSpoolManifestStore(spool).save(failed);
    const std::string manifestBytes =
        contents(CaptureSpoolManifestStore(spool).manifestURL(recording.manifestId));
    const std::string audioBytes = contents(wav);

    {
      test::CaptureRig rig(support);
      rig.launchSignedIn();
      EXPECT_EQ(contents(CaptureSpoolManifestStore(spool).manifestURL(recording.manifestId)),
                manifestBytes);
      EXPECT_EQ(contents(wav), audioBytes);
      EXPECT_TRUE(std::filesystem::exists(starting));
      EXPECT_FALSE(rig.delegate().activeManifest());
      EXPECT_FALSE(rig.delegate().uploadRecapPanel()->isVisible());

      // The launched instance shares the spool for the rest of its run: once the other is gone,
      // a further launch still cannot take it, whatever became of the name meanwhile.
      other.reset();
      c.meanwhile(spool / ".lock");
      EXPECT_FALSE(SpoolLock::open(spool).tryLockExclusive());
    }
    // Once both are gone the spool is free again.
    EXPECT_TRUE(SpoolLock::open(spool).tryLockExclusive());
  }
}

// A restart starts the new instance while this one is still quitting: the new one must find the
// spool free to settle it, or a recording interrupted before the restart is never offered.
TEST(Settling, ARestartLeavesTheSpoolToTheNewInstance) {
  test::CaptureRig rig;
  rig.launchSignedIn();
  std::optional<bool> spoolFree;
  rig.workspace->onOpenApplication = [&] {
    SpoolLock next = SpoolLock::open(rig.spool());
    spoolFree = next.tryLockExclusive();
  };
  rig.delegate().restart();
  ASSERT_TRUE(spoolFree.has_value());
  EXPECT_TRUE(*spoolFree);
}

}  // namespace
}  // namespace quorvane
