// The environment every test process runs in: a private home folder (with the XDG folders inside
// it), UTC as the time zone and a fixed locale, so no test reads or writes the account of the
// person running it, and no result depends on where the machine is. Set up once by the shared test
// main.
#pragma once

#include "Support/ScopedEnvironmentVariable.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane::test {

// The process's private home folder; removed when the process ends.
const std::filesystem::path& temporaryHome();

// A fresh, empty folder below the private home, for one test's files.
std::filesystem::path makeTemporaryDirectory(const std::string& prefix = "test");

// Sets TZ (a POSIX rule string such as "CET-1CEST,M3.5.0,M10.5.0/3") for the scope's lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& posixRule);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnvironmentVariable> variable_;
};

}  // namespace quorvane::test
