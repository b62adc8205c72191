/*
 * Maps each known appearance name to its light or dark base family, builds appearances from that
 * mapping, matches them against lists of names, and keeps the current appearance in one
 * function-local static that current and setCurrent share.
 */
#include "Platform/AppKit/NSAppearance.hpp"

#include <algorithm>

namespace quorvane::appkit {
namespace {

// An unknown name gives nullopt, which named turns into a failed lookup and custom uses to mean no
// family.
std::optional<NSAppearanceName> familyOf(const NSAppearanceName& name) {
  if (name == NSAppearanceNameAqua || name == NSAppearanceNameVibrantLight ||
      name == NSAppearanceNameAccessibilityHighContrastAqua) {
    return NSAppearanceNameAqua;
  }
  if (name == NSAppearanceNameDarkAqua || name == NSAppearanceNameVibrantDark ||
      name == NSAppearanceNameAccessibilityHighContrastDarkAqua) {
    return NSAppearanceNameDarkAqua;
  }
  return std::nullopt;
}

NSAppearance& currentStorage() {
  // Made on first use from the aqua name, which familyOf knows, so the dereference holds.
  static NSAppearance current = *NSAppearance::named(NSAppearanceNameAqua);
  return current;
}

}  // namespace

std::optional<NSAppearance> NSAppearance::named(const NSAppearanceName& name) {
  auto family = familyOf(name);
  if (!family) return std::nullopt;
  return NSAppearance(name, std::move(family));
}

NSAppearance NSAppearance::custom(NSAppearanceName name) {
  return NSAppearance(std::move(name), std::nullopt);
}

std::optional<NSAppearanceName> NSAppearance::bestMatch(
    std::span<const NSAppearanceName> names) const {
  const auto contains = [names](const NSAppearanceName& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
  };
  // The appearance's own name comes before its family: vibrant dark given {DarkAqua, VibrantDark}
  // answers VibrantDark, and given {Aqua, DarkAqua} it answers DarkAqua.
  if (contains(name_)) return name_;
  if (family_ && contains(*family_)) return family_;
  return std::nullopt;
}

const NSAppearance& NSAppearance::current() { return currentStorage(); }

void NSAppearance::setCurrent(NSAppearance appearance) { currentStorage() = std::move(appearance); }

}  // namespace quorvane::appkit
