// The application that has the keyboard focus, as the workspace reports it: its process identifier
// and its localised name, when it has one.
//
// Linux: standard() reports none: no other application's focus can be seen here. Tests use
// FakeInputState. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::input {

struct NSRunningApplication {
  std::int32_t processIdentifier = 0;
  std::optional<std::string> localizedName;
  bool operator==(const NSRunningApplication&) const = default;
};

class RunningApplications {
 public:
  virtual ~RunningApplications() = default;

  [[nodiscard]] virtual std::optional<NSRunningApplication> frontmostApplication() const = 0;

  // The inert Linux workspace.
  static std::shared_ptr<RunningApplications> standard();
};

}  // namespace quorvane::input
