/*
 * Supplies the Linux accessibility trust, which answers not trusted to both checks, and the shared
 * test for whether an options dictionary asks for the prompt; the inert trust uses that test only
 * to decide whether to log.
 */
#include "Platform/ApplicationServices/AccessibilityTrust.hpp"

#include "Platform/Foundation/Log.hpp"

namespace quorvane::applicationservices {
namespace {

class InertAccessibilityTrust final : public AccessibilityTrust {
 public:
  bool isProcessTrusted() const override { return false; }

  bool isProcessTrustedWithOptions(const PropertyListValue::Dictionary& options) override {
    if (asksToPrompt(options)) {
      Log::write(
          "Accessibility trust cannot be granted on this system; there is no prompt to show");
    }
    return false;
  }
};

}  // namespace

bool AccessibilityTrust::asksToPrompt(const PropertyListValue::Dictionary& options) {
  const auto found = options.find(kAXTrustedCheckOptionPrompt);
  if (found == options.end()) return false;
  // A key holding something other than a Boolean gives null here, so it counts as no prompt, the
  // same as an absent key.
  const bool* prompt = found->second.get<bool>();
  return prompt != nullptr && *prompt;
}

std::shared_ptr<AccessibilityTrust> AccessibilityTrust::standard() {
  return std::make_shared<InertAccessibilityTrust>();
}

}  // namespace quorvane::applicationservices
