// Accessibility trust for tests: the trust is whatever the test sets, and every check is recorded
// with its options (none for the plain check). A prompt grants nothing by itself; the test decides
// when the person has granted trust. Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "Platform/ApplicationServices/AccessibilityTrust.hpp"

namespace quorvane::test {

class FakeAccessibilityTrust final : public applicationservices::AccessibilityTrust {
 public:
  void setTrusted(bool trusted) { trusted_ = trusted; }

  bool isProcessTrusted() const override;
  bool isProcessTrustedWithOptions(const PropertyListValue::Dictionary& options) override;

  // Every check in order: absent for a plain check, the options for a check with options.
  const std::vector<std::optional<PropertyListValue::Dictionary>>& checks() const {
    return checks_;
  }
  // How many checks asked the system to prompt.
  int prompts() const;

 private:
  bool trusted_ = false;
  mutable std::vector<std::optional<PropertyListValue::Dictionary>> checks_;
};

}  // namespace quorvane::test
