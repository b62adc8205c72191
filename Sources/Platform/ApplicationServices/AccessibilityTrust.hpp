// Whether this process is trusted for Accessibility, the permission that lets it watch the keyboard
// and type into other applications. The plain check never shows anything; the check with the
// option kAXTrustedCheckOptionPrompt set to true also makes the system ask the person to grant
// trust when the process has none (the answer arrives later: the check itself still reports the
// trust as it was). As on the platform, the trust is decided per process, so a grant may only show
// after a restart.
//
// Linux: standard() is inert: nothing can grant trust, so it reports not trusted, and a prompt only
// logs that there is nobody to ask. Tests use FakeAccessibilityTrust.
//
// Owned by whoever takes it as a constructor argument; main thread only; never throws.
#pragma once

#include <memory>
#include <string_view>

#include "Platform/Foundation/PropertyListValue.hpp"

namespace quorvane::applicationservices {

// The option key of isProcessTrustedWithOptions: a Boolean, true to show the system's prompt.
inline constexpr std::string_view kAXTrustedCheckOptionPrompt = "AXTrustedCheckOptionPrompt";

class AccessibilityTrust {
 public:
  virtual ~AccessibilityTrust() = default;

  // The system's plain trust check.
  virtual bool isProcessTrusted() const = 0;
  // The trust check with options (unknown keys and non-Boolean values are ignored).
  virtual bool isProcessTrustedWithOptions(const PropertyListValue::Dictionary& options) = 0;

  // True when `options` hold kAXTrustedCheckOptionPrompt as the Boolean true.
  static bool asksToPrompt(const PropertyListValue::Dictionary& options);
  // The inert Linux trust.
  static std::shared_ptr<AccessibilityTrust> standard();
};

}  // namespace quorvane::applicationservices
