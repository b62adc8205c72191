#include "QuorvaneCapturePersistence/CaptureSpoolKeepers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using State = CaptureSpoolManifestState;
using Standing = CaptureSpoolKeepers::Standing;

const fs::path kFolder = "/spool";

CaptureSpoolManifest manifest(const char* id, double createdAt, State state,
                              std::optional<std::string> audio) {
  CaptureSpoolManifest m;
  m.manifestId = *UUID::fromString(id);
  m.idempotencyKey = m.manifestId;
  m.createdAt = Date(createdAt);
  m.updatedAt = Date(createdAt);
  m.state = state;
  m.audioFilePath = std::move(audio);
  return m;
}

// In its own file.
CaptureSpoolManifestFile own(CaptureSpoolManifest m) {
  return {kFolder / (m.manifestId.lowercaseString() + ".json"), std::move(m)};
}

CaptureSpoolManifestFile copy(const std::string& name, CaptureSpoolManifest m, double updatedAt) {
  m.updatedAt = Date(updatedAt);
  return {kFolder / name, std::move(m)};
}

constexpr const char* kA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kB = "BBBBBBBB-0000-4000-8000-000000000002";
constexpr const char* kC = "CCCCCCCC-0000-4000-8000-000000000003";

// Who keeps a recording named by several manifests, whatever folder or spelling each wrote down:
// the capture that still needs it, before any finished one, however early that was created.
TEST(CaptureSpoolKeepers, TheUnfinishedCaptureCreatedFirstKeepsARecording) {
  const std::string wav = "/spool/REC.wav";
  struct Case {
    const char* name;
    std::vector<CaptureSpoolManifest> naming;
    const char* keeper;
  };
  const Case cases[] = {
      {"a finished one created earlier",
       {manifest(kA, 1, State::complete, "/elsewhere/REC.wav"),
        manifest(kB, 2, State::recording, wav)},
       kB},
      {"a discarded one at the same time, its id first",
       {manifest(kA, 2, State::discarded, "/spool/x/../REC.wav"),
        manifest(kB, 2, State::failed, wav)},
       kB},
      {"two unfinished: created first", {manifest(kA, 3, State::failed, wav),
                                         manifest(kB, 2, State::recording, "REC.wav")},
       kB},
      {"two unfinished at the same time: the lower id", {manifest(kB, 2, State::failed, wav),
                                                         manifest(kA, 2, State::recording, wav)},
       kA},
      {"only finished ones: created first", {manifest(kA, 3, State::complete, wav),
                                             manifest(kB, 2, State::discarded, wav)},
       kB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSpoolReading reading;
    for (const CaptureSpoolManifest& m : c.naming) reading.manifests.push_back(own(m));
    reading.manifests.push_back(own(manifest(kC, 0, State::complete, "/spool/OTHER.wav")));
    const CaptureSpoolKeepers keepers(reading);
    const CaptureSpoolManifestFile* keeper = keepers.keeper("REC.wav");
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->manifest.manifestId, *UUID::fromString(c.keeper));
    for (const CaptureSpoolManifestFile& file : reading.manifests) {
      EXPECT_EQ(keepers.keepsItsRecording(file), &file == keeper || file.manifest.manifestId ==
                                                                         *UUID::fromString(kC));
    }
    EXPECT_EQ(keepers.namers("REC.wav"), c.naming.size());
  }
}

// The file of a capture's id is its own record: it stands whenever it holds that capture, however
// its copies are dated (one taken while the clock ran ahead is dated after all the capture did
// since), and the copies are superseded. Only while the capture has no readable file of its id
// does a copy stand: the one furthest along (finished before unfinished), then the one updated
// last, then the first name. While the file of the id holds something else (a file this build
// cannot read, or another capture) the copies wait.
TEST(CaptureSpoolKeepers, TheFileOfItsIdStandsForItsCaptureAndACopyOnlyWithoutOne) {
  const CaptureSpoolManifest recording = manifest(kA, 1, State::recording, "/spool/REC.wav");
  const auto in = [&](State state) {
    CaptureSpoolManifest m = recording;
    m.state = state;
    return m;
  };
  const std::string idFile = "aaaaaaaa-0000-4000-8000-000000000001.json";
  struct Case {
    const char* name;
    std::vector<CaptureSpoolManifestFile> files;
    std::vector<CaptureSpoolUnreadableFile> unreadable;
    std::vector<Standing> standing;
  };
  const Case cases[] = {
      {"a stale copy",
       {copy("a (1).json", recording, 1), copy(idFile, in(State::complete), 5)},
       {},
       {Standing::superseded, Standing::stands}},
      {"a copy dated later than a finished file of the id",
       {copy("aaaaaaaa-0000-4000-8000-000000000001 (1).json", recording, 9),
        copy(idFile, in(State::complete), 5)},
       {},
       {Standing::superseded, Standing::stands}},
      {"a copy dated later than an unfinished file of the id",
       {copy(idFile, recording, 5), copy("backup.json", in(State::failed), 9)},
       {},
       {Standing::stands, Standing::superseded}},
      {"a copy dated later than a transcribing file of the id",
       {copy("Copy of capture.json", in(State::uploading), 9),
        copy(idFile, in(State::transcribing), 5)},
       {},
       {Standing::superseded, Standing::stands}},
      {"a finished copy dated later than an unfinished file of the id",
       {copy(idFile, recording, 1), copy("backup.json", in(State::complete), 5)},
       {},
       {Standing::stands, Standing::superseded}},
      {"an identical copy",
       {copy(idFile, recording, 1), copy("backup.json", recording, 1)},
       {},
       {Standing::stands, Standing::superseded}},
      {"copies alone: finished first, then updated last, then the first name",
       {copy("x.json", recording, 9), copy("b.json", in(State::complete), 3),
        copy("a.json", in(State::complete), 3), copy("c.json", in(State::discarded), 2)},
       {},
       {Standing::superseded, Standing::superseded, Standing::stands, Standing::superseded}},
      {"copies alone, all unfinished: updated last",
       {copy("x.json", recording, 1), copy("y.json", in(State::failed), 4),
        copy("z.json", in(State::uploading), 2)},
       {},
       {Standing::superseded, Standing::stands, Standing::superseded}},
      {"the file of the id cannot be read",
       {copy("backup.json", recording, 1)},
       {{kFolder / idFile, std::nullopt}},
       {Standing::waits}},
      {"the file of the id is a newer version's",
       {copy("aaaaaaaa-0000-4000-8000-000000000001 (1).json", in(State::failed), 9)},
       {{kFolder / idFile,
         std::string(R"({"state":"archived","audioFilePath":"/spool/REC.wav"})")}},
       {Standing::waits}},
      {"the file of the id holds another capture",
       {copy("backup.json", recording, 1),
        copy(idFile, manifest(kB, 1, State::failed, "/spool/B.wav"), 1)},
       {},
       {Standing::waits, Standing::stands}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSpoolReading reading{.manifests = c.files, .unreadable = c.unreadable, .recordings = {}};
    const CaptureSpoolKeepers keepers(reading);
    for (std::size_t i = 0; i < reading.manifests.size(); ++i) {
      SCOPED_TRACE(reading.manifests[i].url.string());
      EXPECT_EQ(keepers.standing(reading.manifests[i]), c.standing[i]);
      // Only a standing file keeps; a waiting one still counts as naming its recording.
      const bool names = reading.manifests[i].manifest.manifestId == recording.manifestId;
      if (c.standing[i] != Standing::stands) {
        EXPECT_FALSE(keepers.keepsItsRecording(reading.manifests[i]));
      } else if (names) {
        EXPECT_EQ(keepers.keeper("REC.wav"), &reading.manifests[i]);
      }
    }
    const bool waits = c.standing[0] == Standing::waits;
    EXPECT_EQ(keepers.namers("REC.wav"), waits && !c.unreadable.empty() ? 2U : 1U);
  }
}

// A recording is unnamed when no standing or waiting manifest names it, and comes with the files
// this build cannot read that may name it: only one that none may name is nobody's.
TEST(CaptureSpoolKeepers, UnnamedRecordingsComeWithTheUnreadableFilesThatMayNameThem) {
  CaptureSpoolReading reading;
  reading.manifests = {own(manifest(kA, 1, State::failed, "/old/home/NAMED.wav")),
                       copy("c.json", manifest(kB, 1, State::recording, "/spool/WAITS.wav"), 1),
                       copy("x.json", manifest(kC, 1, State::complete, "/spool/GONE.wav"), 1),
                       copy("cccccccc-0000-4000-8000-000000000003.json",
                            manifest(kC, 1, State::complete, "/spool/KEPT.wav"), 2)};
  reading.unreadable = {{kFolder / "newer.json", std::string(R"({"audioFilePath":"MAYBE.wav"})")},
                        {kFolder / "bbbbbbbb-0000-4000-8000-000000000002.json", "{"}};
  for (const char* name : {"GONE.wav", "KEPT.wav", "MAYBE.wav", "NAMED.wav", "NONE.wav",
                           "WAITS.wav"}) {
    reading.recordings.push_back(kFolder / name);
  }
  // Each recording with the names of the unreadable files that may name it.
  const auto unnamed = [&] {
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    for (const auto& recording : CaptureSpoolKeepers(reading).unnamedRecordings()) {
      std::vector<std::string> files;
      for (const CaptureSpoolUnreadableFile* file : recording.mayBeNamedBy) {
        files.push_back(file->url.filename());
      }
      found.emplace_back(recording.url.filename(), files);
    }
    return found;
  };
  using Found = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(unnamed(), (Found{{"GONE.wav", {}}, {"MAYBE.wav", {"newer.json"}}, {"NONE.wav", {}}}));

  reading.unreadable.push_back({kFolder / "fifo.json", std::nullopt});
  EXPECT_EQ(unnamed(), (Found{{"GONE.wav", {"fifo.json"}},
                              {"MAYBE.wav", {"newer.json", "fifo.json"}},
                              {"NONE.wav", {"fifo.json"}}}));
}

}  // namespace
}  // namespace quorvane
