/*
 * Provides the Linux preferences, which answer no value for any key or application; standard()
 * makes a new instance on each call.
 */
#include "Platform/Foundation/CFPreferences.hpp"

namespace quorvane {
namespace {

class InertPreferences final : public CFPreferences {
 public:
  std::optional<PropertyListValue> copyAppValue(std::string_view, std::string_view) const override {
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<CFPreferences> CFPreferences::standard() {
  return std::make_shared<InertPreferences>();
}

}  // namespace quorvane
