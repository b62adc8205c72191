#include "Support/ScopedWorkingFolder.hpp"

#include <system_error>

namespace quorvane::test {

ScopedWorkingFolder::ScopedWorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  // A destructor must not throw; the folder it came from outlives every test that uses this.
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace quorvane::test
