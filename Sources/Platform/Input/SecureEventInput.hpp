// Whether secure event input is switched on anywhere in the session (a password field has the
// keyboard somewhere), when no application may watch or type keys.
//
// Linux: standard() reports it off. Tests use FakeInputState. Main thread only.
#pragma once

#include <memory>

namespace quorvane::input {

class SecureEventInput {
 public:
  virtual ~SecureEventInput() = default;

  [[nodiscard]] virtual bool isSecureEventInputEnabled() const = 0;

  // The inert Linux state.
  static std::shared_ptr<SecureEventInput> standard();
};

}  // namespace quorvane::input
