// Spoken announcements for people who use a screen reader: the application asks for a text to be
// read out at a priority; a high priority interrupts what is being read.
//
// Linux: standard() has no screen reader to ask and announces nothing. Tests use FakeInputState.
// Main thread only.
#pragma once

#include <memory>
#include <string>

namespace quorvane::input {

enum class NSAccessibilityPriorityLevel { low = 10, medium = 50, high = 90 };

class AccessibilityAnnouncer {
 public:
  virtual ~AccessibilityAnnouncer() = default;

  virtual void postAnnouncement(const std::string& announcement,
                                NSAccessibilityPriorityLevel priority) = 0;

  // The inert Linux announcer.
  static std::shared_ptr<AccessibilityAnnouncer> standard();
};

}  // namespace quorvane::input
