/*
 * Records every trust check in checks_, with nullopt for a plain check and the options otherwise,
 * and answers trusted_ untouched. prompts() counts the recorded options that asksToPrompt accepts.
 */
#include "Support/FakeAccessibilityTrust.hpp"

#include <algorithm>

namespace quorvane::test {

bool FakeAccessibilityTrust::isProcessTrusted() const {
  checks_.emplace_back(std::nullopt);
  return trusted_;
}

bool FakeAccessibilityTrust::isProcessTrustedWithOptions(
    const PropertyListValue::Dictionary& options) {
  checks_.emplace_back(options);
  return trusted_;
}

int FakeAccessibilityTrust::prompts() const {
  return static_cast<int>(std::count_if(checks_.begin(), checks_.end(), [](const auto& options) {
    return options && asksToPrompt(*options);
  }));
}

}  // namespace quorvane::test
