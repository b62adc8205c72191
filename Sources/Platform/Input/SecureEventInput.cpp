/*
 * Linux secure-input state: standard() returns a new InertSecureEventInput that always reports
 * secure event input as off.
 */
#include "Platform/Input/SecureEventInput.hpp"

namespace quorvane::input {
namespace {

class InertSecureEventInput final : public SecureEventInput {
 public:
  bool isSecureEventInputEnabled() const override { return false; }
};

}  // namespace

std::shared_ptr<SecureEventInput> SecureEventInput::standard() {
  return std::make_shared<InertSecureEventInput>();
}

}  // namespace quorvane::input
