// The Accessibility interface to other applications' user interfaces: an application's element made
// from its process identifier, attributes read, tested for settability and written by name, and a
// messaging timeout per element that bounds how long a call waits for an unresponsive
// application. Every call answers an AXError; the error codes are the platform's own numbers,
// since they show up in log texts.
//
// Linux: standard() answers kAXErrorAPIDisabled to every call on an element, as the platform does
// for a process that is not trusted. Tests use FakeAXUIElements.
// Main thread only; never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorvane::input {

using AXError = std::int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorNotImplemented = -25208;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;

inline constexpr std::string_view kAXFocusedUIElementAttribute = "AXFocusedUIElement";
inline constexpr std::string_view kAXRoleAttribute = "AXRole";
inline constexpr std::string_view kAXSubroleAttribute = "AXSubrole";
inline constexpr std::string_view kAXSelectedTextAttribute = "AXSelectedText";
inline constexpr std::string_view kAXSelectedTextRangeAttribute = "AXSelectedTextRange";
inline constexpr std::string_view kAXNumberOfCharactersAttribute = "AXNumberOfCharacters";
inline constexpr std::string_view kAXSecureTextFieldSubrole = "AXSecureTextField";

// One element of some application's interface; equal references name the same element.
struct AXUIElementRef {
  std::uint64_t id = 0;
  bool operator==(const AXUIElementRef&) const = default;
};

// A text range in UTF-16 code units.
struct CFRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const CFRange&) const = default;
};

// An attribute's value: text, an integer, a number object, a range or an element.
using AXValue = std::variant<std::string, std::int64_t, double, CFRange, AXUIElementRef>;

class AXUIElements {
 public:
  virtual ~AXUIElements() = default;

  [[nodiscard]] virtual AXUIElementRef createApplication(std::int32_t pid) = 0;
  virtual AXError setMessagingTimeout(AXUIElementRef element, float seconds) = 0;
  // On success `value` holds the attribute's value, or none when it has no value.
  [[nodiscard]] virtual AXError copyAttributeValue(AXUIElementRef element,
                                                   std::string_view attribute,
                                                   std::optional<AXValue>& value) = 0;
  [[nodiscard]] virtual AXError isAttributeSettable(AXUIElementRef element,
                                                    std::string_view attribute, bool& settable) = 0;
  [[nodiscard]] virtual AXError setAttributeValue(AXUIElementRef element,
                                                  std::string_view attribute,
                                                  const AXValue& value) = 0;

  // The inert Linux interface.
  static std::shared_ptr<AXUIElements> standard();
};

}  // namespace quorvane::input
