#include "QuorvaneCapturePersistence/CaptureManifestStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>

#include "Platform/Foundation/FileSystemWrapper.hpp"
#include "Platform/Foundation/JSONCoding.hpp"
#include "Support/FaultInjectingFileSystem.hpp"
#include "Support/ScopedEnvironmentVariable.hpp"
#include "Support/ScopedWorkingFolder.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using State = CaptureSpoolManifestState;
using test::FaultInjectingFileSystem;
using test::FileOperation;

std::uint32_t permissionsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::string contentsOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lists a folder in reverse name order, so tests know the order the store sees.
class ReverseListingFileSystem final : public FileSystemWrapper {
 public:
  ReverseListingFileSystem() : FileSystemWrapper(FileSystem::standard()) {}

 protected:
  std::vector<std::string> doListDirectory(const fs::path& path) const override {
    std::vector<std::string> names = FileSystemWrapper::doListDirectory(path);
    std::sort(names.rbegin(), names.rend());
    return names;
  }
};

CaptureSpoolManifest manifest(const char* id, double createdAt, State state = State::prepared) {
  CaptureSpoolManifest m;
  m.manifestId = *UUID::fromString(id);
  m.idempotencyKey = *UUID::fromString("A1B2C3D4-E5F6-4789-8ABC-DEF012345678");
  m.bridgeVersion = 9;
  m.createdAt = Date(createdAt);
  m.updatedAt = Date(createdAt);
  m.state = state;
  m.capturePath = "native-process";
  m.requestedSources = {true, true};
  m.actualSources = {"inactive", "inactive", "inactive"};
  return m;
}

constexpr const char* kIdA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr const char* kIdB = "BBBBBBBB-0000-4000-8000-000000000002";
constexpr const char* kIdC = "CCCCCCCC-0000-4000-8000-000000000003";

class CaptureSpoolManifestStoreTest : public ::testing::Test {
 protected:
  const fs::path root_ = test::makeTemporaryDirectory("spool");
  const fs::path folder_ = root_ / "Quorvane" / "Captures";

  CaptureSpoolManifestStore store(
      std::shared_ptr<FileSystem> files = FileSystem::standard()) const {
    return CaptureSpoolManifestStore(folder_, std::move(files));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder_))
      result.push_back(entry.path().filename());
    std::sort(result.begin(), result.end());
    return result;
  }
};

TEST_F(CaptureSpoolManifestStoreTest, ReadsNothingFromAMissingFolderAndSaveCreatesItPrivate) {
  EXPECT_TRUE(store().loadAllManifests().empty());
  EXPECT_TRUE(store().recoveryReport().items.empty());
  EXPECT_FALSE(fs::exists(root_ / "Quorvane"));

  store().save(manifest(kIdA, 10));
  EXPECT_EQ(permissionsOf(root_ / "Quorvane"), 0700u);
  EXPECT_EQ(permissionsOf(folder_), 0700u);

  fs::permissions(folder_, fs::perms(0755));
  store().save(manifest(kIdA, 10));
  EXPECT_EQ(permissionsOf(folder_), 0700u);
}

TEST_F(CaptureSpoolManifestStoreTest, SaveReplacesOneLowerCaseNamedFileWithSortedPrettyJSON) {
  CaptureSpoolManifest m = manifest(kIdA, 10);
  store().save(m);
  m.title = "Second";
  store().save(m);

  EXPECT_EQ(names(), std::vector<std::string>{"aaaaaaaa-0000-4000-8000-000000000001.json"});
  EXPECT_EQ(store().manifestURL(m.manifestId),
            folder_ / "aaaaaaaa-0000-4000-8000-000000000001.json");
  const std::string text = contentsOf(store().manifestURL(m.manifestId));
  EXPECT_NE(text.find("\"manifestId\": \"AAAAAAAA-0000-4000-8000-000000000001\""),
            std::string::npos);
  EXPECT_NE(text.find("\n  \"actualSources\": {\n    \"browserTab\""), std::string::npos);
  EXPECT_LT(text.find("\"bridgeVersion\""), text.find("\"capturePath\""));
  EXPECT_LT(text.find("\"uploadAttempt\""), text.find("\"uploadedBytes\""));
  EXPECT_EQ(store().load(m.manifestId), m);
}

TEST_F(CaptureSpoolManifestStoreTest, FailedSaveKeepsThePreviousFile) {
  const CaptureSpoolManifest original = manifest(kIdA, 10);
  store().save(original);
  const std::string before = contentsOf(store().manifestURL(original.manifestId));
  CaptureSpoolManifest changed = original;
  changed.title = "changed";

  for (const FileOperation operation :
       {FileOperation::makeDirectory, FileOperation::changePermissions, FileOperation::writeNewFile,
        FileOperation::rename}) {
    SCOPED_TRACE(static_cast<int>(operation));
    auto files = std::make_shared<FaultInjectingFileSystem>();
    files->inject(operation, EIO);
    // An existing folder is not created again, so the folder fault needs a missing one.
    const CaptureSpoolManifestStore target =
        operation == FileOperation::makeDirectory
            ? CaptureSpoolManifestStore(folder_ / "Missing", files)
            : store(files);
    EXPECT_THROW(target.save(changed), FileSystemError);
    EXPECT_FALSE(fs::exists(folder_ / "Missing"));
    EXPECT_EQ(contentsOf(store().manifestURL(original.manifestId)), before);
    EXPECT_EQ(names(), std::vector<std::string>{"aaaaaaaa-0000-4000-8000-000000000001.json"});
  }

  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    CaptureSpoolManifest unencodable = changed;
    unencodable.durationSeconds = bad;
    EXPECT_THROW(store().save(unencodable), JSONCodingError);
    unencodable = changed;
    unencodable.cleanupAfter = Date(bad);
    EXPECT_THROW(store().save(unencodable), JSONCodingError);
    EXPECT_EQ(contentsOf(store().manifestURL(original.manifestId)), before);
  }
}

TEST_F(CaptureSpoolManifestStoreTest, LoadsReadableManifestsOldestFirstInListingOrderForTies) {
  auto reversed = std::make_shared<ReverseListingFileSystem>();
  store().save(manifest(kIdA, 20));
  store().save(manifest(kIdB, 20));
  store().save(manifest(kIdC, 5));
  writeFile(folder_ / "truncated.json", "{\"manifestVersion\": 1, \"manife");
  writeFile(folder_ / "notes.txt", "x");
  fs::copy_file(store().manifestURL(manifest(kIdA, 0).manifestId), folder_ / ".hidden.json");
  fs::copy_file(store().manifestURL(manifest(kIdA, 0).manifestId), folder_ / "A.JSON");
  fs::create_directory(folder_ / "x.json");

  auto ids = [](const std::vector<CaptureSpoolManifest>& manifests) {
    std::vector<std::string> result;
    for (const CaptureSpoolManifest& m : manifests)
      result.push_back(m.manifestId.uuidString().substr(0, 1));
    return result;
  };
  EXPECT_EQ(ids(store(reversed).loadAllManifests()), (std::vector<std::string>{"C", "B", "A"}));
  auto files = std::make_shared<FaultInjectingFileSystem>();
  EXPECT_EQ(store(files).loadAllManifests().size(), 3u);
  EXPECT_EQ(files->calls(FileOperation::readFile),
            5);  // three manifests, the truncated one, the folder
  EXPECT_EQ(contentsOf(folder_ / "truncated.json"), "{\"manifestVersion\": 1, \"manife");
}

TEST_F(CaptureSpoolManifestStoreTest, ACachedListingDecodesOnlyWhatChangedAndMatchesAFreshOne) {
  auto files = std::make_shared<FaultInjectingFileSystem>();
  const auto age = [&](const UUID& id, std::chrono::seconds by) {
    const fs::path url = store().manifestURL(id);
    fs::last_write_time(url, fs::last_write_time(url) - by);
  };
  CaptureSpoolManifest a = manifest(kIdA, 20);
  a.title = "one";
  for (const CaptureSpoolManifest& m : {a, manifest(kIdB, 10), manifest(kIdC, 30)}) {
    store().save(m);
    age(m.manifestId, std::chrono::hours(1));
  }
  writeFile(folder_ / "truncated.json", "{\"manifestVersion\": 1");
  fs::last_write_time(folder_ / "truncated.json",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  CaptureSpoolManifestCache cache;
  const auto readsFor = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const int before = files->calls(FileOperation::readFile);
    EXPECT_EQ(store(files).loadAllManifests(cache), store().loadAllManifests());
    return files->calls(FileOperation::readFile) - before;
  };

  EXPECT_EQ(readsFor("first listing"), 4);
  EXPECT_EQ(readsFor("nothing changed"), 0);

  // Another writer replaces one, removes one and adds one.
  a.state = State::failed;
  store().save(a);
  fs::remove(store().manifestURL(manifest(kIdC, 0).manifestId));
  store().save(manifest("DDDDDDDD-0000-4000-8000-000000000004", 5));
  EXPECT_EQ(readsFor("replaced, removed, added"), 2);

  // Written within one timestamp step of the listing: a rewrite of the same size in that step
  // leaves size and time as they were, so such a file is read again until it is older.
  const fs::file_time_type written = fs::last_write_time(store().manifestURL(a.manifestId));
  a.title = "two";
  store().save(a);
  fs::last_write_time(store().manifestURL(a.manifestId), written);
  EXPECT_GE(readsFor("same size and time"), 1);
  EXPECT_EQ(cache.entries.size(), 4U);
}

TEST_F(CaptureSpoolManifestStoreTest, RecoveryReportListsManifestsThenOrphanAudioByName) {
  CaptureSpoolManifest discarded = manifest(kIdB, 1, State::discarded);
  discarded.audioFilePath = (folder_ / "." / "sub" / ".." / "kept.wav").string();
  CaptureSpoolManifest failed = manifest(kIdC, 2, State::failed);
  failed.audioFilePath = (folder_ / "b.WAV").string();
  // A relative path counts from the folder, not from the process's working folder.
  CaptureSpoolManifest relative = manifest(kIdA, 3, State::recording);
  relative.audioFilePath = "named.wav";
  store(std::make_shared<ReverseListingFileSystem>()).save(discarded);
  store().save(failed);
  store().save(relative);
  writeFile(folder_ / "a.json", "{\"audioFilePath\": \"lost.wav\"");  // damaged: names nothing
  fs::create_directory(folder_ / "x.json");
  for (const char* audio : {"kept.wav", "b.WAV", "named.wav", "lost.wav", "z.mp3", "a.M4A",
                            "c.aiff", "d.caf", "notes.txt", ".hidden.wav"}) {
    writeFile(folder_ / audio, "RIFF");
  }

  const CaptureSpoolRecoveryReport report =
      store(std::make_shared<ReverseListingFileSystem>()).recoveryReport();
  const std::vector<CaptureSpoolRecoveryItem> expected = {
      CaptureSpoolUnreadableManifest{folder_ / "a.json"},
      relative,
      discarded,
      failed,
      CaptureSpoolUnreadableManifest{folder_ / "x.json"},
      CaptureSpoolOrphanAudio{folder_ / "a.M4A"},
      CaptureSpoolOrphanAudio{folder_ / "c.aiff"},
      CaptureSpoolOrphanAudio{folder_ / "d.caf"},
      CaptureSpoolOrphanAudio{folder_ / "lost.wav"},
      CaptureSpoolOrphanAudio{folder_ / "z.mp3"},
  };
  // The names of the manifest files start with the lower-case ids "aaaa…", "bbbb…" and "cccc…".
  EXPECT_EQ(report.items, expected);
  EXPECT_EQ(report.manifests(), (std::vector<CaptureSpoolManifest>{relative, discarded, failed}));
  EXPECT_EQ(report.recoverableOrphanAudio().front(), folder_ / "a.M4A");
  EXPECT_EQ(report.recoverableOrphanAudio().size(), 5u);
}

TEST_F(CaptureSpoolManifestStoreTest, ScansFailOnlyWhenTheFolderCannotBeListed) {
  fs::create_directories(folder_.parent_path());
  writeFile(folder_, "a plain file where the folder should be");
  EXPECT_THROW(store().loadAllManifests(), FileSystemError);
  EXPECT_THROW(store().recoveryReport(), FileSystemError);

  fs::remove(folder_);
  store().save(manifest(kIdA, 1));
  auto files = std::make_shared<FaultInjectingFileSystem>();
  files->inject(FileOperation::listDirectory, EIO);
  EXPECT_THROW(store(files).recoveryReport(), FileSystemError);
  EXPECT_EQ(files->calls(FileOperation::listDirectory), 1);  // one listing serves the whole scan
}

TEST_F(CaptureSpoolManifestStoreTest, RemovesOnlyEligibleManifestsAndNeverRecurses) {
  const Date now(1000);
  struct Case {
    const char* name;
    State state;
    std::optional<Date> cleanupAfter;
    bool manifestIsFolder;
    const char* error;  // nullptr: removed
  };
  const Case cases[] = {
      {"recording", State::recording, Date(1), false,
       "Refusing to remove unresolved capture manifest AAAAAAAA-0000-4000-8000-000000000001 in "
       "recording."},
      {"discarded without time", State::discarded, std::nullopt, false,
       "Refusing to remove unresolved capture manifest AAAAAAAA-0000-4000-8000-000000000001 in "
       "discarded."},
      {"complete ahead", State::complete, Date(1001), false,
       "Refusing to remove unresolved capture manifest AAAAAAAA-0000-4000-8000-000000000001 in "
       "complete."},
      {"complete at the time", State::complete, now, false, nullptr},
      {"manifest path is a folder", State::discarded, Date(1), true, "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    CaptureSpoolManifest m = manifest(kIdA, 1, c.state);
    m.cleanupAfter = c.cleanupAfter;
    m.audioFilePath = (folder_ / "AUDIO.wav").string();
    store().save(m);
    const fs::path manifestFile = store().manifestURL(m.manifestId);
    if (c.manifestIsFolder) {
      fs::remove(manifestFile);
      fs::create_directories(manifestFile / "inner");
    }
    writeFile(folder_ / "AUDIO.wav", "RIFF");

    if (c.error == nullptr) {
      store().removeIfCleanupEligible(m, now);
      EXPECT_FALSE(fs::exists(manifestFile));
      EXPECT_FALSE(fs::exists(folder_ / "AUDIO.wav"));
      store().removeIfCleanupEligible(m, now);  // already gone: no error
    } else if (std::string_view(c.error) == "folder") {
      EXPECT_THROW(store().removeIfCleanupEligible(m, now), FileSystemError);
      EXPECT_FALSE(fs::exists(folder_ / "AUDIO.wav"));  // the recording goes first
      EXPECT_TRUE(fs::exists(manifestFile / "inner"));
    } else {
      try {
        store().removeIfCleanupEligible(m, now);
        ADD_FAILURE() << "removed";
      } catch (const CaptureSpoolManifestStoreError& error) {
        EXPECT_EQ(error, CaptureSpoolManifestStoreError::refusingToDeleteUnresolvedManifest(
                             m.manifestId, c.state));
        EXPECT_EQ(error.description(), c.error);
      }
      EXPECT_TRUE(fs::exists(manifestFile));
      EXPECT_TRUE(fs::exists(folder_ / "AUDIO.wav"));
    }
  }
}

// Whatever folder a manifest wrote down, only the spool's own plain .wav file of that name is a
// recording: the spool reached by another spelling or moved keeps its recordings, and nothing a
// damaged manifest names outside the folder, nor the spool's lock or manifests, is ever one.
TEST_F(CaptureSpoolManifestStoreTest, ARecordingIsOnlyTheFolderOwnPlainWAVFileOfTheNameGiven) {
  fs::create_directories(folder_ / "sub");
  fs::create_directories(folder_ / "dir.wav");
  fs::create_directories(root_ / "other");
  for (const fs::path& file :
       {folder_ / "A.wav", folder_ / "sub" / "C.wav", root_ / "out.wav", root_ / "other" / "A.wav",
        folder_ / ".lock", folder_ / "notes.txt", folder_ / "A.json"}) {
    writeFile(file, "RIFF");
  }
  fs::create_symlink(folder_ / "A.wav", folder_ / "link.wav");
  fs::create_directory_symlink(root_ / "Quorvane", root_ / "Linked");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.wav").c_str(), 0600), 0);
  const std::string outsideText =
      " is not a file directly inside the capture folder, which holds no file of that name";
  const std::string notARecording = " is not a recording of the capture writer (a .wav file)";
  const std::string withNUL = (folder_ / "A.wav").string() + std::string(1, '\0') + "tail";
  struct Case {
    std::string audioFilePath;
    std::optional<fs::path> url;
    std::string why;  // after the path, when refused
  };
  const Case cases[] = {
      {(folder_ / "A.wav").string(), folder_ / "A.wav", ""},
      {"A.wav", folder_ / "A.wav", ""},  // counts from the folder
      {(folder_ / "." / "sub" / ".." / "A.wav").string(), folder_ / "A.wav", ""},
      // The same folder by another spelling, and the folder the spool was moved from, whether it is
      // gone or still holds a file of that name.
      {(root_ / "Linked" / "Captures" / "A.wav").string(), folder_ / "A.wav", ""},
      {"/a/home/moved/elsewhere/Captures/A.wav", folder_ / "A.wav", ""},
      {(root_ / "other" / "A.wav").string(), folder_ / "A.wav", ""},
      {(root_ / "out.wav").string(), std::nullopt, outsideText},
      {"../../out.wav", std::nullopt, outsideText},
      {(folder_ / ".." / ".." / "out.wav").string(), std::nullopt, outsideText},
      {(folder_ / "sub" / "C.wav").string(), std::nullopt, outsideText},
      {folder_.string(), std::nullopt, notARecording},
      {".", std::nullopt, notARecording},
      {"", std::nullopt, notARecording},
      {(folder_ / ".lock").string(), std::nullopt, notARecording},
      {(folder_ / "A.json").string(), std::nullopt, notARecording},
      {(folder_ / "notes.txt").string(), std::nullopt, notARecording},
      {(folder_ / "link.wav").string(), std::nullopt, " is a symbolic link"},
      {(folder_ / "dir.wav").string(), std::nullopt, " is a folder"},
      {(folder_ / "pipe.wav").string(), std::nullopt, " is not a regular file"},
      {(folder_ / "missing.wav").string(), std::nullopt, " does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.audioFilePath);
    const CaptureSpoolRecordingCheck check = store().checkRecording(c.audioFilePath);
    EXPECT_EQ(check.url, c.url);
    EXPECT_EQ(check.problem, c.url ? "" : c.audioFilePath + c.why);
    EXPECT_EQ(CaptureSpoolManifestStore::recordingName(c.audioFilePath).has_value(),
              c.why != notARecording);
  }
  // The system would open A.wav for this path, which names another file.
  const CaptureSpoolRecordingCheck nul = store().checkRecording(withNUL);
  EXPECT_EQ(nul.url, std::nullopt);
  EXPECT_EQ(nul.problem, (folder_ / "A.wav").string() + "\\0tail holds a NUL character");
  EXPECT_EQ(CaptureSpoolManifestStore::recordingName(withNUL), std::nullopt);
  // A NUL before the last separator ends the path there for the system just the same.
  const std::string nulInFolder = (folder_ / "x").string() + std::string("\0/A.wav", 7);
  EXPECT_EQ(store().checkRecording(nulInFolder).url, std::nullopt);
  EXPECT_EQ(CaptureSpoolManifestStore::recordingName(nulInFolder), std::nullopt);

  auto files = std::make_shared<FaultInjectingFileSystem>();
  files->inject(FileOperation::attributes, EACCES);
  EXPECT_TRUE(
      store(files).checkRecording("A.wav").problem.starts_with("A.wav cannot be examined: "));
}

// One listing gives every manifest with the file it came from (a copy under another name keeps its
// own), every manifest file that cannot be decoded with its bytes when they can be read, and every
// entry named like a recording; the cache spares the second reading every decode.
TEST_F(CaptureSpoolManifestStoreTest, AReadingHoldsEachManifestWithItsFileAndWhatCannotBeRead) {
  CaptureSpoolManifestCache cache;
  EXPECT_TRUE(store().read(cache).manifests.empty());  // no folder yet
  const CaptureSpoolManifest first = manifest(kIdA, 1, State::failed);
  const CaptureSpoolManifest second = manifest(kIdB, 2, State::recording);
  store().save(first);
  store().save(second);
  fs::copy_file(store().manifestURL(first.manifestId), folder_ / "backup copy.json");
  writeFile(folder_ / "newer.json", R"({"state":"archived","audioFilePath":"X/NAMED.wav"})");
  ASSERT_EQ(::mkfifo((folder_ / "fifo.json").c_str(), 0600), 0);
  for (const char* name : {"b.wav", "a.wav", "notes.txt", "c.WAV"}) writeFile(folder_ / name, "");

  // Older than the file system's timestamp step, so that the cache may trust what it saw.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    if (entry.is_regular_file()) {
      fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }
  }
  auto files = std::make_shared<FaultInjectingFileSystem>();
  const CaptureSpoolReading reading = store(files).read(cache);
  EXPECT_EQ(reading.manifests,
            (std::vector<CaptureSpoolManifestFile>{{store().manifestURL(first.manifestId), first},
                                                   {folder_ / "backup copy.json", first},
                                                   {store().manifestURL(second.manifestId),
                                                    second}}));
  ASSERT_EQ(reading.unreadable.size(), 2U);
  EXPECT_EQ(reading.unreadable[0].url, folder_ / "fifo.json");
  EXPECT_EQ(reading.unreadable[0].bytes, std::nullopt);
  EXPECT_TRUE(reading.unreadable[0].mayName("ANY.wav"));
  EXPECT_EQ(reading.unreadable[1].url, folder_ / "newer.json");
  EXPECT_TRUE(reading.unreadable[1].mayName("NAMED.wav"));
  EXPECT_FALSE(reading.unreadable[1].mayName("OTHER.wav"));
  EXPECT_EQ(reading.recordings, (std::vector<fs::path>{folder_ / "a.wav", folder_ / "b.wav"}));
  EXPECT_EQ(files->calls(FileOperation::listDirectory), 1);

  auto again = std::make_shared<FaultInjectingFileSystem>();
  EXPECT_EQ(store(again).read(cache).manifests, reading.manifests);
  EXPECT_EQ(again->calls(FileOperation::readFile), 2);  // the two undecodable files alone
}

// Which files a reading cannot decode may name a recording: those whose bytes hold the name, found
// by one search of each file for every recording name the reading holds (its recordings' and its
// manifests'), exactly as a search of the bytes for that one name finds it, a name inside a longer
// one included; a name the reading does not hold is searched for when asked. A file whose bytes
// cannot be read may name anything.
TEST_F(CaptureSpoolManifestStoreTest, AReadingTellsWhichUnreadableFilesMayNameARecording) {
  CaptureSpoolManifest kept = manifest(kIdA, 1, State::failed);
  kept.audioFilePath = "/elsewhere/KEPT.wav";
  store().save(kept);
  writeFile(folder_ / "newer.json", R"({"state":"archived","audioFilePath":"/x/LATER.wav"})");
  writeFile(folder_ / "index.json", R"(["LATER.wav", "ALSO-KEPT.wav", "memo.wav"])");
  for (const char* name : {"LATER.wav", "memo.wav", "ALONE.wav"}) writeFile(folder_ / name, "");
  struct Case {
    const char* name;
    std::vector<const char*> files;
  };
  const Case cases[] = {
      {"LATER.wav", {"index.json", "newer.json"}},
      {"KEPT.wav", {"index.json"}},
      {"memo.wav", {"index.json"}},
      {"ALONE.wav", {}},
      {"ATER.wav", {"index.json", "newer.json"}},
      {"NONE.wav", {}},
  };
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "beside a FIFO" : "without a FIFO");
    if (fifo) {
      ASSERT_EQ(::mkfifo((folder_ / "fifo.json").c_str(), 0600), 0);
    }
    CaptureSpoolManifestCache cache;
    const CaptureSpoolReading reading = store().read(cache);
    ASSERT_EQ(reading.unreadable.size(), fifo ? 3U : 2U);
    std::vector<std::string> searched;
    for (const auto& [name, files] : reading.namedInUnreadable) searched.push_back(name);
    EXPECT_EQ(searched,
              (std::vector<std::string>{"ALONE.wav", "KEPT.wav", "LATER.wav", "memo.wav"}));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<fs::path> expected;
      if (fifo) expected.push_back(folder_ / "fifo.json");
      for (const char* file : c.files) expected.push_back(folder_ / file);
      std::vector<fs::path> naming;
      std::vector<fs::path> oneByOne;
      for (const CaptureSpoolUnreadableFile* file : reading.unreadableNaming(c.name)) {
        naming.push_back(file->url);
      }
      for (const CaptureSpoolUnreadableFile& file : reading.unreadable) {
        if (file.mayName(c.name)) oneByOne.push_back(file.url);
      }
      EXPECT_EQ(naming, expected);
      EXPECT_EQ(oneByOne, expected);
    }
  }
}

// The store writes and removes the file a manifest was read from and no other: a copy under another
// name is saved and swept as itself, never through the file of its id, and never outside the
// folder whatever folder its url was spelled with.
TEST_F(CaptureSpoolManifestStoreTest, ACopyIsSavedAndRemovedAsItsOwnFile) {
  CaptureSpoolManifest genuine = manifest(kIdA, 1, State::failed);
  genuine.audioFilePath = (folder_ / "AUDIO.wav").string();
  store().save(genuine);
  writeFile(folder_ / "AUDIO.wav", "RIFF");
  CaptureSpoolManifest copy = genuine;
  copy.state = State::complete;
  copy.cleanupAfter = Date(1);

  store().save(CaptureSpoolManifestFile{root_ / "elsewhere" / "copy.json", copy});
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
  EXPECT_EQ(store().load(genuine.manifestId), genuine);
  CaptureSpoolManifestCache cache;
  EXPECT_EQ(store().read(cache).manifests,
            (std::vector<CaptureSpoolManifestFile>{
                {store().manifestURL(genuine.manifestId), genuine}, {folder_ / "copy.json", copy}}));

  copy.audioFilePath.reset();
  store().removeIfCleanupEligible(CaptureSpoolManifestFile{folder_ / "copy.json", copy}, Date(2));
  EXPECT_FALSE(fs::exists(folder_ / "copy.json"));
  EXPECT_EQ(store().load(genuine.manifestId), genuine);
  EXPECT_TRUE(fs::exists(folder_ / "AUDIO.wav"));
}

TEST(CaptureSpoolManifestStore, OnlyTheWritersOwnSpellingOfAUUIDNamesItsRecordings) {
  const struct {
    const char* name;
    bool writers;
  } cases[] = {
      {"A1B2C3D4-E5F6-4789-8ABC-DEF012345678.wav", true},
      {"a1b2c3d4-e5f6-4789-8abc-def012345678.wav", false},
      {"A1B2C3D4-E5F6-4789-8ABC-DEF012345678.WAV", false},
      {"A1B2C3D4-E5F6-4789-8ABC-DEF012345678.json", false},
      {"A1B2C3D4E5F647898ABCDEF012345678.wav", false},
      {"song.wav", false},
      {".wav", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureSpoolManifestStore::isWritersRecordingName(c.name), c.writers) << c.name;
  }
}

// A stray item named like a manifest must neither hang a launch (a FIFO), nor read without end (a
// link to a device), nor fill the memory (a huge file): every scan skips it as an unreadable one.
TEST_F(CaptureSpoolManifestStoreTest, ScansReadOnlyPlainFilesOfAManifestSize) {
  const CaptureSpoolManifest good = manifest(kIdB, 1, State::failed);
  store().save(good);
  ASSERT_EQ(::mkfifo((folder_ / "fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(store().manifestURL(*UUID::fromString(kIdA)).c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", folder_ / "zero.json");
  fs::create_symlink(store().manifestURL(good.manifestId), folder_ / "link.json");
  {
    std::ofstream huge(folder_ / "x.json", std::ios::binary);
    huge << "{\"pad\":\"" << std::string(17 << 20, 'a') << "\"}";
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(store().loadAllManifests(), std::vector<CaptureSpoolManifest>{good});
  CaptureSpoolManifestCache cache;
  EXPECT_EQ(store().loadAllManifests(cache), std::vector<CaptureSpoolManifest>{good});
  EXPECT_EQ(store().recoveryReport().manifests(), std::vector<CaptureSpoolManifest>{good});
  EXPECT_THROW(store().load(*UUID::fromString(kIdA)), FileSystemError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A damaged manifest may name any path: the manifest still goes, but only a plain file directly in
// the folder goes with it as its audio. A relative path counts from the folder, never from the
// process's working folder (here the folder itself, so that both would name the same file).
TEST_F(CaptureSpoolManifestStoreTest, RemovalLeavesAnythingButAPlainFileInTheFolderAlone) {
  const fs::path outside = root_ / "outside.wav";
  struct Case {
    const char* name;
    std::string audioFilePath;
    fs::path kept;  // what must still be there, as it was
  };
  const Case cases[] = {
      {"outside the folder", outside.string(), outside},
      {"into the folder and out", (folder_ / ".." / ".." / "outside.wav").string(), outside},
      {"relative, out of the folder", "../../outside.wav", outside},
      {"a link in the folder", (folder_ / "link.wav").string(), folder_ / "link.wav"},
      {"a folder in the folder", (folder_ / "AUDIO.wav").string(), folder_ / "AUDIO.wav" / "inner"},
  };
  fs::create_directories(folder_ / "AUDIO.wav");
  writeFile(folder_ / "AUDIO.wav" / "inner", "RIFF");
  fs::create_symlink(outside, folder_ / "link.wav");
  const test::ScopedWorkingFolder working(folder_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(outside, "RIFF and samples");
    CaptureSpoolManifest m = manifest(kIdA, 1, State::complete);
    m.cleanupAfter = Date(1);
    m.audioFilePath = c.audioFilePath;
    store().save(m);
    EXPECT_NO_THROW(store().removeIfCleanupEligible(m, Date(2)));
    EXPECT_FALSE(fs::exists(store().manifestURL(m.manifestId)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(c.kept)));
    EXPECT_EQ(contentsOf(outside), "RIFF and samples");
  }
}

// A clean-up cut short, by a failure or by a kill between its two removals, never leaves a
// recording without its manifest: a launch would take it for one no capture names, offer it and
// upload it again. What is left is the finished manifest, which the next launch removes without
// error, with its recording or after it.
TEST_F(CaptureSpoolManifestStoreTest, ARemovalCutShortLeavesTheManifestToBeRemovedAgain) {
  const struct {
    const char* name;
    int removalsFirst;  // removals that succeed before one fails
    bool recordingLeft;
  } cases[] = {{"the first removal fails", 0, true}, {"stopped between the two", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureSpoolManifest m = manifest(kIdA, 1, State::complete);
    m.cleanupAfter = Date(1);
    m.audioFilePath = (folder_ / "AUDIO.wav").string();
    store().save(m);
    writeFile(folder_ / "AUDIO.wav", "RIFF");
    auto files = std::make_shared<FaultInjectingFileSystem>();
    files->inject(FileOperation::removeFile, EIO, c.removalsFirst, 1);
    EXPECT_THROW(store(files).removeIfCleanupEligible(m, Date(2)), FileSystemError);
    EXPECT_EQ(files->calls(FileOperation::removeFile), c.removalsFirst + 1);
    EXPECT_EQ(fs::exists(folder_ / "AUDIO.wav"), c.recordingLeft);
    EXPECT_EQ(store().recoveryReport().items, std::vector<CaptureSpoolRecoveryItem>{m});

    EXPECT_NO_THROW(store().removeIfCleanupEligible(store().load(m.manifestId), Date(2)));
    EXPECT_TRUE(names().empty());
  }
}

TEST_F(CaptureSpoolManifestStoreTest, RemovesOnlyStaleTemporaryManifestsOfSavesCutShort) {
  store().save(manifest(kIdA, 10));
  const std::string live = std::to_string(::getpid());
  const std::string other = std::to_string(::getppid());  // another process that is alive
  const std::string gone = "4194305";                     // above any pid the system hands out
  const std::string id = "aaaaaaaa-0000-4000-8000-000000000001";
  struct Case {
    std::string name;
    bool old;
    bool removed;
  };
  const Case cases[] = {
      {"." + id + ".json.tmp-" + live + "-1", false, false},  // this process's save in progress
      {".b.json.tmp-" + other + "-7", false, false},          // another writer's save in progress
      {".c.json.tmp-" + gone + "-2", false, true},            // its writer is gone
      {".d.json.tmp-" + other + "-3", true, true},            // older than any save
      {".e.wav.tmp-" + gone + "-4", true, false},             // not a manifest's
      {".f.json.tmp-x-5", true, false},                       // not the store's naming
      {".g.json", true, false},
      {"h.json.tmp-" + gone + "-6", true, false},  // not hidden
  };
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  for (const Case& c : cases) {
    writeFile(folder_ / c.name, "{");
    if (c.old) fs::last_write_time(folder_ / c.name, longAgo);
  }
  fs::create_directory(folder_ / (".i.json.tmp-" + gone + "-8"));

  store().removeStaleTemporaryManifests(Date::now());

  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(folder_ / (".i.json.tmp-" + gone + "-8")));
  EXPECT_TRUE(fs::exists(store().manifestURL(manifest(kIdA, 10).manifestId)));
  CaptureSpoolManifestStore(root_ / "Missing").removeStaleTemporaryManifests(Date::now());
  EXPECT_FALSE(fs::exists(root_ / "Missing"));
}

TEST_F(CaptureSpoolManifestStoreTest, DefaultFolderIsBelowApplicationSupport) {
  const test::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (root_ / "data").string());
  const fs::path folder =
      CaptureSpoolManifestStore::defaultDirectoryURL(*FileSystem::standard(), "app.quorvane.mac");
  EXPECT_EQ(folder, root_ / "data" / "app.quorvane.mac" / "Captures");
  EXPECT_TRUE(fs::is_directory(root_ / "data"));
  EXPECT_FALSE(fs::exists(root_ / "data" / "app.quorvane.mac"));
}

}  // namespace
}  // namespace quorvane
