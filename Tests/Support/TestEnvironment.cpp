#include "Support/TestEnvironment.hpp"

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quorvane::test {
namespace {

const PrivateHome* livingHome = nullptr;

}  // namespace

PrivateHome::PrivateHome() {
  if (livingHome) throw std::logic_error("a private home already lives");
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const auto& [name, value] : {std::pair<const char*, std::string>{"HOME", root_.string()},
                                    {"XDG_DATA_HOME", (root_ / ".local/share").string()},
                                    {"XDG_CONFIG_HOME", (root_ / ".config").string()},
                                    {"XDG_STATE_HOME", (root_ / ".local/state").string()},
                                    {"XDG_CACHE_HOME", (root_ / ".cache").string()},
                                    {"TZ", "UTC0"},
                                    {"LC_ALL", "C.UTF-8"},
                                    {"LANG", "C.UTF-8"}}) {
    variables_.push_back(std::make_unique<ScopedEnvironmentVariable>(name, value));
  }
  ::tzset();
  livingHome = this;
}

PrivateHome::~PrivateHome() {
  livingHome = nullptr;
  variables_.clear();
  ::tzset();
  // A leftover temporary folder is harmless; never fail a passing run for it.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

const std::filesystem::path& temporaryHome() {
  if (!livingHome) throw std::logic_error("no private home lives");
  return livingHome->root();
}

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
// Here rather than beside a main, so every program with a private home (tests and benchmarks) has
// it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The system's HTTP library, behind the loopback service, is built without ThreadSanitizer: the
// runtime sees its memory copies but not all of its synchronisation (inline atomics, the fast path
// of its statics' guards), so data one server worker built and another reads looks like a race.
// Its hand-offs to our code pass through the header's thread pool, which is instrumented.
// Likewise the C++ library counts an exception's owners with atomics the runtime does not see: an
// error read on the main loop and freed later by the thread that raised it looks like a race.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n"
         "race:std::__exception_ptr::exception_ptr::_M_release\n";
}
