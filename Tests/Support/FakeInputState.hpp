// Small scripted stand-ins of the session's input state for tests: secure event input, the
// frontmost application, another application's preferences and the screen reader's announcements.
// Each holds what the test set and records what it was asked to do. Main thread only.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Foundation/CFPreferences.hpp"
#include "Platform/Input/AccessibilityAnnouncer.hpp"
#include "Platform/Input/RunningApplications.hpp"
#include "Platform/Input/SecureEventInput.hpp"

namespace quorvane::test {

class FakeSecureEventInput final : public input::SecureEventInput {
 public:
  bool enabled = false;
  bool isSecureEventInputEnabled() const override { return enabled; }
};

class FakeRunningApplications final : public input::RunningApplications {
 public:
  std::optional<input::NSRunningApplication> frontmost;
  std::optional<input::NSRunningApplication> frontmostApplication() const override {
    return frontmost;
  }
};

class FakePreferences final : public CFPreferences {
 public:
  // Keyed by domain, then key.
  std::map<std::string, std::map<std::string, PropertyListValue>, std::less<>> domains;
  std::optional<PropertyListValue> copyAppValue(std::string_view key,
                                                std::string_view applicationID) const override;
};

class FakeAnnouncer final : public input::AccessibilityAnnouncer {
 public:
  std::vector<std::pair<std::string, input::NSAccessibilityPriorityLevel>> announcements;
  void postAnnouncement(const std::string& announcement,
                        input::NSAccessibilityPriorityLevel priority) override {
    announcements.emplace_back(announcement, priority);
  }
};

}  // namespace quorvane::test
