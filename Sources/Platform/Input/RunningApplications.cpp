/*
 * Linux workspace: standard() returns a new InertRunningApplications that always reports no
 * frontmost application.
 */
#include "Platform/Input/RunningApplications.hpp"

namespace quorvane::input {
namespace {

class InertRunningApplications final : public RunningApplications {
 public:
  std::optional<NSRunningApplication> frontmostApplication() const override { return std::nullopt; }
};

}  // namespace

std::shared_ptr<RunningApplications> RunningApplications::standard() {
  return std::make_shared<InertRunningApplications>();
}

}  // namespace quorvane::input
