// The environment every test process runs in: a private home folder (with the XDG folders inside
// it), UTC as the time zone and a fixed locale, so no test reads or writes the account of the
// person running it, and no result depends on where the machine is. Set up once by the shared test
// main; a program that runs the application outside it (a benchmark) makes its own PrivateHome.
#pragma once

#include "Support/ScopedEnvironmentVariable.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

// A fresh home folder with HOME and the XDG folders pointing into it, TZ "UTC0" and the C.UTF-8
// locale, for the scope's lifetime; the folder is removed at the end. One lives at a time.
class PrivateHome {
 public:
  PrivateHome();
  ~PrivateHome();
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Application Support, as the application finds it.
  std::filesystem::path applicationSupport() const { return root_ / ".local/share"; }

 private:
  std::filesystem::path root_;
  std::vector<std::unique_ptr<ScopedEnvironmentVariable>> variables_;
};

// The living PrivateHome's folder. Requires: one lives.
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
