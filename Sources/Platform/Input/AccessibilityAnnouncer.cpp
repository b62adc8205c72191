/*
 * Linux announcer: standard() returns a new InertAccessibilityAnnouncer whose postAnnouncement
 * ignores every text at every priority.
 */
#include "Platform/Input/AccessibilityAnnouncer.hpp"

namespace quorvane::input {
namespace {

class InertAccessibilityAnnouncer final : public AccessibilityAnnouncer {
 public:
  void postAnnouncement(const std::string&, NSAccessibilityPriorityLevel) override {}
};

}  // namespace

std::shared_ptr<AccessibilityAnnouncer> AccessibilityAnnouncer::standard() {
  return std::make_shared<InertAccessibilityAnnouncer>();
}

}  // namespace quorvane::input
