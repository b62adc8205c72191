/*
 * Tests FileSystem's standard implementation, and through FaultInjectingFileSystem how it behaves
 * when a chosen operation fails with a given error number. It covers atomic writes with exact
 * modes, folder creation, permission changes, non-recursive removal, attributes, listings and the
 * XDG user folders. The helpers read and write bytes with plain streams and stat, so results are
 * checked without going through the code under test. Each test works in its own temporary folder,
 * and allEntries also sees the dot names that contentsOfDirectory skips, so any leftover temporary
 * file would show up.
 */
#include "Platform/Foundation/FileSystem.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "Support/FaultInjectingFileSystem.hpp"
#include "Support/ScopedEnvironmentVariable.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::FaultInjectingFileSystem;
using test::FileOperation;

// Sets up fixtures with a plain binary stream instead of FileSystem.
void writeRaw(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readRaw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary mode. A file that cannot be opened yields an empty string, not
  // an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry, hidden ones included: what a crash or a failed write left behind.
std::set<std::string> allEntries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

std::uint32_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // Masking with 07777 keeps the setuid, setgid and sticky bits along with the permission bits and
  // drops the file-type bits, so an unexpected special bit fails the comparison.
  return status.st_mode & 07777;
}

// Sets the umask for the scope, so modes are shown not to depend on it.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor restores so later tests run under the
  // process's own mask.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(FileSystem, WritesWholeFileWithExactPermissionsAndNoLeftovers) {
  // A 0077 mask would turn a requested 0644 into 0600 if the mask applied. Getting 0644 back shows
  // that the resulting mode does not depend on the mask.
  const ScopedUmask umask(0077);
  const fs::path folder = test::makeTemporaryDirectory("fs-write");
  FileSystem& files = *FileSystem::standard();
  for (const std::uint32_t permissions : {0600u, 0644u}) {
    SCOPED_TRACE(permissions);
    const fs::path path = folder / "manifest.json";
    // The embedded zero catches a writer that stops at a terminator. The suffix makes each pass
    // distinct, so the second pass must replace the first file.
    const std::string bytes = std::string("first\0line\n", 11) + std::to_string(permissions);
    files.writeAtomically(path, bytes, permissions);
    EXPECT_EQ(readRaw(path), bytes);
    EXPECT_EQ(files.contentsOfFile(path), bytes);
    EXPECT_EQ(modeOf(path), permissions);
    // Only the target remains, so no temporary file from either write is left in the folder.
    EXPECT_EQ(allEntries(folder), std::set<std::string>{"manifest.json"});
  }
}

TEST(FileSystem, WritesANameAtTheSystemLimit) {
  const fs::path folder = test::makeTemporaryDirectory("fs-long-name");
  // The name is at the common 255-byte limit, so the write must succeed without a temporary name
  // made by lengthening this one.
  const std::string name(255, 'n');
  FileSystem::standard()->writeAtomically(folder / name, "contents", 0600);
  EXPECT_EQ(readRaw(folder / name), "contents");
  EXPECT_EQ(allEntries(folder), std::set<std::string>{name});
}

TEST(FileSystem, FailedWriteKeepsOldFileAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    FileOperation operation;
    int code;
  };
  // One fault strikes while the new file is being written, the other at the rename that would
  // replace the target. In both cases the error number must reach the caller unchanged.
  const Case cases[] = {{"disk full mid-write", FileOperation::writeNewFile, ENOSPC},
                        {"rename refused", FileOperation::rename, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = test::makeTemporaryDirectory("fs-atomic");
    const fs::path path = folder / "state.json";
    writeRaw(path, "old contents");
    FaultInjectingFileSystem files;
    files.inject(c.operation, c.code);
    try {
      files.writeAtomically(path, "new contents that never land", 0600);
      ADD_FAILURE() << "the write reported success";
    } catch (const FileSystemError& error) {
      EXPECT_EQ(error.code(), c.code);
    }
    EXPECT_EQ(readRaw(path), "old contents");
    // The failed write must also clean up its temporary file, leaving the old target as the only
    // entry.
    EXPECT_EQ(allEntries(folder), std::set<std::string>{"state.json"});
  }
}

TEST(FileSystem, FolderSyncFailureIsReportedAfterTheNewFileIsInPlace) {
  const fs::path folder = test::makeTemporaryDirectory("fs-sync");
  FaultInjectingFileSystem files;
  // The folder sync comes after the rename, so its failure is thrown while the new contents are
  // already readable under the target name.
  files.inject(FileOperation::syncDirectory, EIO);
  EXPECT_THROW(files.writeAtomically(folder / "a", "new", 0600), FileSystemError);
  EXPECT_EQ(readRaw(folder / "a"), "new");
}

TEST(FileSystem, TakenTemporaryNameIsSkippedNotOverwritten) {
  const fs::path folder = test::makeTemporaryDirectory("fs-taken");
  FaultInjectingFileSystem files;
  // With this injection the write is expected to try writeNewFile three times and remove nothing.
  // A taken temporary name therefore leads to another name, and the existing file is never
  // deleted.
  files.inject(FileOperation::writeNewFile, EEXIST, 0, 2);
  files.writeAtomically(folder / "a", "contents", 0600);
  EXPECT_EQ(readRaw(folder / "a"), "contents");
  EXPECT_EQ(files.calls(FileOperation::writeNewFile), 3);
  EXPECT_EQ(files.calls(FileOperation::removeFile), 0);
}

TEST(FileSystem, ErrorNamesOperationPathAndSystemText) {
  const fs::path missing = test::makeTemporaryDirectory("fs-error") / "absent.json";
  try {
    FileSystem::standard()->contentsOfFile(missing);
    FAIL() << "reading a missing file succeeded";
  } catch (const FileSystemError& error) {
    EXPECT_TRUE(error.isNotFound());
    EXPECT_EQ(error.path(), missing);
    // The description has the form: operation, a space, the path, a colon, then the system's text
    // for the error number.
    EXPECT_EQ(error.description(), "open " + missing.string() + ": No such file or directory");
    EXPECT_STREQ(error.what(), error.description().c_str());
  }
}

TEST(FileSystem, CreatesEveryMissingFolderPrivateAndLeavesExistingOnesAlone) {
  // Under this mask a folder made with 0777 would get 0755, so the 0700 checked below does not
  // come from the mask.
  const ScopedUmask umask(0022);
  const fs::path base = test::makeTemporaryDirectory("fs-mkdir");
  ::chmod(base.c_str(), 0755);
  FileSystem& files = *FileSystem::standard();
  const fs::path leaf = base / "a" / "b" / "c";
  // A trailing slash must not produce an extra empty component or an error.
  files.createDirectory(leaf.string() + "/");
  for (const fs::path& created : {base / "a", base / "a" / "b", leaf}) {
    SCOPED_TRACE(created);
    EXPECT_TRUE(fs::is_directory(created));
    EXPECT_EQ(modeOf(created), 0700u);
  }
  EXPECT_EQ(modeOf(base), 0755u);
  EXPECT_NO_THROW(files.createDirectory(leaf));  // an existing folder is no error
}

TEST(FileSystem, CreateDirectoryRefusesWhatIsNotAFolder) {
  const fs::path base = test::makeTemporaryDirectory("fs-mkdir-file");
  writeRaw(base / "file", "x");
  FileSystem& files = *FileSystem::standard();
  // A regular file, a path below a file, and the empty path each throw instead of being treated as
  // existing or created folders.
  for (const fs::path& path : {base / "file", base / "file" / "below", fs::path()}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(files.createDirectory(path), FileSystemError);
  }
  FaultInjectingFileSystem faulty;
  // As the checks below show, x is made and the failure strikes while making y. The parent already
  // made is left in place and is not rolled back.
  faulty.inject(FileOperation::makeDirectory, EIO, 1);
  EXPECT_THROW(faulty.createDirectory(base / "x" / "y"), FileSystemError);
  EXPECT_TRUE(fs::is_directory(base / "x"));
  EXPECT_FALSE(fs::exists(base / "x" / "y"));
}

TEST(FileSystem, SetsPermissions) {
  const fs::path path = test::makeTemporaryDirectory("fs-chmod") / "audio.wav";
  writeRaw(path, "x");
  FileSystem::standard()->setPermissions(path, 0600);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_THROW(FileSystem::standard()->setPermissions(path.string() + ".absent", 0600),
               FileSystemError);
}

TEST(FileSystem, RemovalNeverRecurses) {
  struct Case {
    const char* name;
    FolderRemoval folders;
    bool folder;
    bool withEntry;
    std::optional<int> error;
  };
  // Each case pairs a FolderRemoval mode with what is at the path. refuse throws EISDIR for any
  // folder, and ifEmpty removes only an empty folder and throws ENOTEMPTY otherwise. No case
  // removes a folder's contents.
  const Case cases[] = {
      {"file", FolderRemoval::refuse, false, false, std::nullopt},
      {"empty folder refused", FolderRemoval::refuse, true, false, EISDIR},
      {"empty folder allowed", FolderRemoval::ifEmpty, true, false, std::nullopt},
      {"full folder refused", FolderRemoval::refuse, true, true, EISDIR},
      {"full folder even when allowed", FolderRemoval::ifEmpty, true, true, ENOTEMPTY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = test::makeTemporaryDirectory("fs-remove") / "item";
    if (c.folder)
      fs::create_directory(path);
    else
      writeRaw(path, "x");
    // A folder holding an entry checks that removal never descends into it.
    if (c.withEntry) writeRaw(path / "inside", "keep me");
    std::optional<int> error;
    try {
      FileSystem::standard()->removeItem(path, c.folders);
    } catch (const FileSystemError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error);
    // The item must still exist exactly when an error was expected.
    EXPECT_EQ(fs::exists(path), c.error.has_value());
    if (c.withEntry) {
      // The entry inside a refused folder keeps its bytes.
      EXPECT_EQ(readRaw(path / "inside"), "keep me");
    }
  }
}

TEST(FileSystem, RemovingALinkKeepsItsTargetAndMissingItemsAreNotFound) {
  const fs::path folder = test::makeTemporaryDirectory("fs-link");
  fs::create_directory(folder / "target");
  writeRaw(folder / "target" / "inside", "x");
  fs::create_directory_symlink(folder / "target", folder / "link");
  FileSystem& files = *FileSystem::standard();
  // Removing a link to a non-empty folder removes only the link, even under ifEmpty, and the
  // target's contents stay.
  files.removeItem(folder / "link", FolderRemoval::ifEmpty);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link")));
  EXPECT_TRUE(fs::exists(folder / "target" / "inside"));
  try {
    // The link is already gone, so this call with the default FolderRemoval reports not found.
    files.removeItem(folder / "link");
    FAIL() << "removing a missing item succeeded";
  } catch (const FileSystemError& error) {
    EXPECT_TRUE(error.isNotFound());
  }
}

TEST(FileSystem, AttributesDescribeTheItemItself) {
  const fs::path folder = test::makeTemporaryDirectory("fs-attributes");
  const fs::path file = folder / "f";
  writeRaw(file, "12345");
  ::chmod(file.c_str(), 0640);
  // Access and modification times both get a 0.25-second fraction (250000000 ns), so sub-second
  // precision must reach modificationDate.
  const timespec times[2] = {{1700000000, 250000000}, {1700000000, 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // The link points to a missing target. attributesOfItem describes the link itself, while
  // fileExists follows it.
  fs::create_symlink(folder / "absent", folder / "dangling");
  FileSystem& files = *FileSystem::standard();

  const FileAttributes attributes = files.attributesOfItem(file);
  EXPECT_EQ(attributes.type, FileType::regular);
  EXPECT_EQ(attributes.size, 5u);
  EXPECT_EQ(attributes.permissions, 0640u);
  EXPECT_EQ(attributes.modificationDate, Date::fromUnixTime(1700000000.25));
  EXPECT_EQ(files.attributesOfItem(folder).type, FileType::directory);
  EXPECT_EQ(files.attributesOfItem(folder / "dangling").type, FileType::symbolicLink);

  EXPECT_TRUE(files.fileExists(file));
  EXPECT_TRUE(files.fileExists(folder));
  EXPECT_FALSE(files.fileExists(folder / "dangling"));  // existence follows the link
  EXPECT_FALSE(files.fileExists(file / "below"));
}

TEST(FileSystem, ListingSkipsHiddenEntries) {
  const fs::path folder = test::makeTemporaryDirectory("fs-list");
  // Two of these names start with a dot, and only the other entries, including the subfolder, are
  // expected in the listing.
  for (const char* name : {"a.json", ".hidden", "b.wav", ".a.json.tmp-1-0"})
    writeRaw(folder / name, "");
  fs::create_directory(folder / "sub");
  FileSystem& files = *FileSystem::standard();
  const std::vector<std::string> names = files.contentsOfDirectory(folder);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"a.json", "b.wav", "sub"}));
  // The size check catches duplicate names that the set comparison would hide.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_THROW(files.contentsOfDirectory(folder / "absent"), FileSystemError);
  // Listing a file, or reading a folder as a file, throws instead of returning something empty.
  EXPECT_THROW(files.contentsOfDirectory(folder / "a.json"), FileSystemError);
  EXPECT_THROW(files.contentsOfFile(folder / "sub"), FileSystemError);
}

TEST(FileSystem, UserFoldersFollowTheXdgLayout) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    const char* fallback;
    fs::path (*folder)();
  };
  // Each XDG variable counts only when it holds an absolute path. An unset, empty or relative
  // value falls back to the given folder under HOME.
  const Case cases[] = {
      {"XDG_DATA_HOME", "/data/here", ".local/share", &FileSystem::applicationSupportDirectory},
      {"XDG_CONFIG_HOME", "/config/here", ".config", &FileSystem::preferencesDirectory},
      {"XDG_STATE_HOME", "/state/here", ".local/state", &FileSystem::logsDirectory},
  };
  const test::ScopedEnvironmentVariable home("HOME", "/home/someone");
  // homeDirectory reads HOME, which is also the base of every fallback below.
  EXPECT_EQ(FileSystem::homeDirectory(), fs::path("/home/someone"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const test::ScopedEnvironmentVariable set(c.name, c.value);
      // An absolute value is returned as given.
      EXPECT_EQ(c.folder(), fs::path(*c.value));
    }
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("relative/path")}) {
      const test::ScopedEnvironmentVariable unset(c.name, unusable);
      EXPECT_EQ(c.folder(), fs::path("/home/someone") / c.fallback);
    }
  }
}

TEST(FileSystem, DownloadsFolderIsTheDesktopsOne) {
  struct Case {
    const char* name;
    std::optional<std::string> userDirs;  // absent: no user-dirs.dirs file
    fs::path folder;
  };
  // user-dirs.dirs is read from XDG_CONFIG_HOME. Only the exact XDG_DOWNLOAD_DIR key on an
  // uncommented line counts, a leading $HOME is expanded, and a missing file or a relative value
  // falls back to Downloads under HOME.
  const Case cases[] = {
      {"no file", std::nullopt, "/home/someone/Downloads"},
      {"under home",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n",
       "/home/someone/T\u00e9l\u00e9chargements"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/data/downloads\"\n", "/data/downloads"},
      {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/someone"},
      {"commented out", "#XDG_DOWNLOAD_DIR=\"/elsewhere\"\n", "/home/someone/Downloads"},
      {"relative", "XDG_DOWNLOAD_DIR=\"dl\"\n", "/home/someone/Downloads"},
      {"another key", "XDG_DOWNLOAD_DIRS=\"/elsewhere\"\n", "/home/someone/Downloads"},
  };
  const test::ScopedEnvironmentVariable home("HOME", "/home/someone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path config = test::makeTemporaryDirectory("config");
    // Each case gets a fresh config folder, so a file written by an earlier case cannot be read.
    const test::ScopedEnvironmentVariable xdg("XDG_CONFIG_HOME", config.string());
    if (c.userDirs)
      FileSystem::standard()->writeAtomically(config / "user-dirs.dirs", *c.userDirs, 0644);
    EXPECT_EQ(FileSystem::downloadsDirectory(), c.folder);
  }
}

}  // namespace
}  // namespace quorvane
