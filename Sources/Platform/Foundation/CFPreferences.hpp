// One value of another application's preference domain, as the system's preferences keep it (for
// example the Sticky Keys setting of the accessibility domain). Values keep their stored kind: a
// Boolean, an integer, a text, … The application never writes these.
//
// Linux: standard() finds no value in any domain: those applications do not exist here. Tests use
// FakeInputState. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Platform/Foundation/PropertyListValue.hpp"

namespace quorvane {

class CFPreferences {
 public:
  virtual ~CFPreferences() = default;

  [[nodiscard]] virtual std::optional<PropertyListValue> copyAppValue(
      std::string_view key, std::string_view applicationID) const = 0;

  // The inert Linux preferences.
  static std::shared_ptr<CFPreferences> standard();
};

}  // namespace quorvane
