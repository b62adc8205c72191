#include "Support/TestEnvironment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

namespace quorvane::test {
namespace {

std::filesystem::path& homeStorage() {
  static std::filesystem::path home;
  return home;
}

void setVariable(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0)
    throw std::runtime_error(std::string("setenv ") + name);
}

class PinnedEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    homeStorage() = pattern;
    const std::filesystem::path& home = homeStorage();
    setVariable("HOME", home.string());
    setVariable("XDG_DATA_HOME", (home / ".local/share").string());
    setVariable("XDG_CONFIG_HOME", (home / ".config").string());
    setVariable("XDG_STATE_HOME", (home / ".local/state").string());
    setVariable("XDG_CACHE_HOME", (home / ".cache").string());
    setVariable("TZ", "UTC0");
    setVariable("LC_ALL", "C.UTF-8");
    setVariable("LANG", "C.UTF-8");
    ::tzset();
  }

  void TearDown() override {
    std::error_code
        ignored;  // a leftover temporary folder is harmless; never fail a passing run for it
    std::filesystem::remove_all(homeStorage(), ignored);
  }
};

}  // namespace

const std::filesystem::path& temporaryHome() { return homeStorage(); }

std::filesystem::path makeTemporaryDirectory(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path dir =
      temporaryHome() / "tmp" / (prefix + "-" + std::to_string(counter.fetch_add(1)));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

ScopedTimeZone::ScopedTimeZone(const std::string& posixRule) {
  variable_.emplace("TZ", posixRule);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  variable_.reset();  // the zone must be restored before the C library rereads it
  ::tzset();
}

}  // namespace quorvane::test

// Fontconfig keeps its font cache for the life of the process on purpose; that is not our leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  ::testing::AddGlobalTestEnvironment(
      new quorvane::test::PinnedEnvironment);  // gtest takes ownership
  return RUN_ALL_TESTS();
}
