/*
 * Tests UserDefaults, a typed key-value store of property-list values that lives in memory or is
 * backed by a per-domain plist file. Each typed read answers only for a value of its own kind. A
 * persistent store saves changes to its file in a folder of mode 0700 with a file of mode 0600,
 * and a later persistent() for the same domain and folder reads them back. A
 * FaultInjectingFileSystem makes reads or writes fail, to check that a failed save keeps the
 * change in memory and the old file on disk, and that a failed read leads to no write.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Foundation/Log.hpp"
#include "Support/FaultInjectingFileSystem.hpp"
#include "Support/TestEnvironment.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test::FaultInjectingFileSystem;
using test::FileOperation;
using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;

constexpr std::string_view kDomain = "app.quorvane.test";

// Returns the file's bytes, or an empty string when the file cannot be opened.
std::string readRaw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Masking with 07777 keeps only the permission, setuid, setgid and sticky bits, so a directory
// compares equal to 0700 without its file-type bits.
std::uint32_t modeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Which typed reads answer for a key; each must answer only for its own kind.
struct Answers {
  // The field order must match the positional initialisers in answersFor and in the expectation
  // table.
  bool boolean, integer, real, text, data, array, dictionary;
  bool operator==(const Answers&) const = default;
};

Answers answersFor(const UserDefaults& defaults, std::string_view key) {
  return {defaults.boolForKey(key).has_value(),      defaults.integerForKey(key).has_value(),
          defaults.doubleForKey(key).has_value(),    defaults.stringForKey(key).has_value(),
          defaults.dataForKey(key).has_value(),      defaults.arrayForKey(key).has_value(),
          defaults.dictionaryForKey(key).has_value()};
}

void storeOneOfEach(UserDefaults& defaults) {
  defaults.set("bool", true);
  defaults.set("integer", 42);
  // A whole double must still read as a double and not as an integer.
  defaults.set("double", 2.0);
  defaults.set("string", "https://example.test");
  // The explicit length 2 keeps the leading zero byte.
  defaults.set("data", Data(std::string("\0\1", 2)));
  defaults.set("array", Array{"a", 1});
  defaults.set("dictionary", Dictionary{{"k", false}});
}

void expectOneOfEach(const UserDefaults& defaults) {
  struct Case {
    const char* key;
    Answers answers;
  };
  const Case cases[] = {
      {"bool", {true, false, false, false, false, false, false}},
      {"integer", {false, true, false, false, false, false, false}},
      {"double", {false, false, true, false, false, false, false}},
      {"string", {false, false, false, true, false, false, false}},
      {"data", {false, false, false, false, true, false, false}},
      {"array", {false, false, false, false, false, true, false}},
      {"dictionary", {false, false, false, false, false, false, true}},
      {"absent", {false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(answersFor(defaults, c.key), c.answers);
  }
  EXPECT_EQ(defaults.boolForKey("bool"), true);
  EXPECT_EQ(defaults.integerForKey("integer"), 42);
  EXPECT_EQ(defaults.doubleForKey("double"), 2.0);
  EXPECT_EQ(defaults.stringForKey("string"), "https://example.test");
  EXPECT_EQ(defaults.dataForKey("data"), Data(std::string("\0\1", 2)));
  EXPECT_EQ(defaults.arrayForKey("array"), (Array{"a", 1}));
  EXPECT_EQ(defaults.dictionaryForKey("dictionary"), (Dictionary{{"k", false}}));
  // objectForKey returns the stored value untyped, so the integer comes back as
  // PropertyListValue(42).
  EXPECT_EQ(defaults.objectForKey("integer"), PropertyListValue(42));
}

TEST(UserDefaults, TypedReadsAnswerOnlyForTheirOwnKind) {
  const auto defaults = UserDefaults::inMemory();
  storeOneOfEach(*defaults);
  expectOneOfEach(*defaults);
  // Storing a string under an integer's key changes the value's kind, so the integer read then
  // answers nullopt.
  defaults->set("integer", "now text");
  EXPECT_EQ(defaults->integerForKey("integer"), std::nullopt);
  defaults->removeObjectForKey("integer");
  EXPECT_EQ(defaults->objectForKey("integer"), std::nullopt);
}

TEST(UserDefaults, PersistsEveryChangeAsAPrivatePropertyListFile) {
  const fs::path folder = test::makeTemporaryDirectory("defaults") / "config";
  const fs::path file = folder / "app.quorvane.test.plist";
  // The test does not make the config subfolder, so the mode checked below is the one the store
  // gave it.
  storeOneOfEach(*UserDefaults::persistent(kDomain, folder));
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  // The file is an XML property list, so the key appears as a <key> element.
  EXPECT_NE(readRaw(file).find("<key>string</key>"), std::string::npos);
  expectOneOfEach(*UserDefaults::persistent(kDomain, folder));

  UserDefaults::persistent(kDomain, folder)->removeObjectForKey("string");
  EXPECT_EQ(UserDefaults::persistent(kDomain, folder)->stringForKey("string"), std::nullopt);
}

TEST(UserDefaults, StandardDomainLivesInThePreferencesFolder) {
  const auto defaults = UserDefaults::standard();
  defaults->set("UserDefaultsTests.marker", 1);
  EXPECT_NE(readRaw(FileSystem::preferencesDirectory() / "app.quorvane.mac.plist")
                .find("UserDefaultsTests.marker"),
            std::string::npos);
  defaults->removeObjectForKey("UserDefaultsTests.marker");
  // standard returns the same shared instance on each call.
  EXPECT_EQ(UserDefaults::standard(), defaults);
}

TEST(UserDefaults, FailedSaveKeepsTheChangeInMemoryAndTheOldFileOnDisk) {
  const fs::path folder = test::makeTemporaryDirectory("defaults-fail");
  UserDefaults::persistent(kDomain, folder)->set("kept", "old");
  const std::string before = readRaw(folder / "app.quorvane.test.plist");
  const auto files = std::make_shared<FaultInjectingFileSystem>();
  const auto defaults = UserDefaults::persistent(kDomain, folder, files);
  // The fault is injected after the store is opened, so loading succeeds, and only the next
  // new-file write fails with ENOSPC.
  files->inject(FileOperation::writeNewFile, ENOSPC);
  const Log::Capture log;
  defaults->set("kept", "new");
  EXPECT_EQ(defaults->stringForKey("kept"), "new");
  EXPECT_TRUE(log.contains("could not save preferences"));
  EXPECT_EQ(readRaw(folder / "app.quorvane.test.plist"), before);
}

TEST(UserDefaults, UnusableFileOpensEmpty) {
  const fs::path folder = test::makeTemporaryDirectory("defaults-corrupt");
  // Text that is not a property list makes opening log the problem and start empty.
  std::ofstream(folder / "app.quorvane.test.plist") << "not a property list";
  const Log::Capture log;
  const auto defaults = UserDefaults::persistent(kDomain, folder);
  EXPECT_EQ(defaults->objectForKey("anything"), std::nullopt);
  EXPECT_TRUE(log.contains("not a property list dictionary"));
  defaults->set("fresh", true);  // a file that cannot be parsed is replaced
  EXPECT_EQ(UserDefaults::persistent(kDomain, folder)->boolForKey("fresh"), true);
}

TEST(UserDefaults, UnreadableFileIsNeverOverwritten) {
  const fs::path folder = test::makeTemporaryDirectory("defaults-unreadable");
  UserDefaults::persistent(kDomain, folder)->set("precious", "value");
  const auto files = std::make_shared<FaultInjectingFileSystem>();
  // The fault is injected before opening, so reading the existing file fails with EIO; the store
  // must then make no write, or the saved value would be lost.
  files->inject(FileOperation::readFile, EIO);
  const Log::Capture log;
  const auto defaults = UserDefaults::persistent(kDomain, folder, files);
  EXPECT_TRUE(log.contains("could not read preferences"));
  defaults->set("other", 1);
  EXPECT_EQ(defaults->integerForKey("other"), 1);
  // A store opened without faults still finds the earlier value.
  EXPECT_EQ(UserDefaults::persistent(kDomain, folder)->stringForKey("precious"), "value");
  EXPECT_EQ(files->calls(FileOperation::writeNewFile), 0);
}

}  // namespace
}  // namespace quorvane
