/*
 * Linux backend of the Accessibility interface: standard() returns a new InertAXUIElements on each
 * call, which makes element references but answers kAXErrorAPIDisabled to every call made on them.
 */
#include "Platform/Input/AXUIElements.hpp"

namespace quorvane::input {
namespace {

class InertAXUIElements final : public AXUIElements {
 public:
  AXUIElementRef createApplication(std::int32_t pid) override {
    // The pid goes through uint32 first, so -1 becomes 0xFFFFFFFF rather than sign-extending;
    // equal pids give equal references.
    return AXUIElementRef{static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid))};
  }
  AXError setMessagingTimeout(AXUIElementRef, float) override { return kAXErrorAPIDisabled; }
  // `value` is left as the caller passed it.
  AXError copyAttributeValue(AXUIElementRef, std::string_view, std::optional<AXValue>&) override {
    return kAXErrorAPIDisabled;
  }
  AXError isAttributeSettable(AXUIElementRef, std::string_view, bool&) override {
    return kAXErrorAPIDisabled;
  }
  AXError setAttributeValue(AXUIElementRef, std::string_view, const AXValue&) override {
    return kAXErrorAPIDisabled;
  }
};

}  // namespace

std::shared_ptr<AXUIElements> AXUIElements::standard() {
  return std::make_shared<InertAXUIElements>();
}

}  // namespace quorvane::input
