// Makes a folder the process's working folder for the scope's lifetime, then returns to the one
// before. Tests only; not thread-safe (the working folder belongs to the whole process).
#pragma once

#include <filesystem>

namespace quorvane::test {

class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::filesystem::path& folder);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  const std::filesystem::path previous_;
};

}  // namespace quorvane::test
