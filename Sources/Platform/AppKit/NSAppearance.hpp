// A system appearance (light, dark and their vibrant and high-contrast variants). Each belongs to
// one of the two base families; `bestMatch` picks, from a list of names, the appearance's own name,
// else its family's, else nothing. The current appearance is main-thread state that views draw
// with.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace quorvane::appkit {

using NSAppearanceName = std::string;

inline const NSAppearanceName NSAppearanceNameAqua = "NSAppearanceNameAqua";
inline const NSAppearanceName NSAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
inline const NSAppearanceName NSAppearanceNameVibrantLight = "NSAppearanceNameVibrantLight";
inline const NSAppearanceName NSAppearanceNameVibrantDark = "NSAppearanceNameVibrantDark";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastAqua =
    "NSAppearanceNameAccessibilityHighContrastAqua";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastDarkAqua =
    "NSAppearanceNameAccessibilityHighContrastDarkAqua";

class NSAppearance {
 public:
  // nullopt for a name the system does not know.
  static std::optional<NSAppearance> named(const NSAppearanceName& name);
  // An appearance of neither family (a custom one): it matches only its own name.
  static NSAppearance custom(NSAppearanceName name);

  const NSAppearanceName& name() const { return name_; }
  std::optional<NSAppearanceName> bestMatch(std::span<const NSAppearanceName> names) const;

  // Main thread only. Starts as aqua.
  static const NSAppearance& current();
  static void setCurrent(NSAppearance appearance);

  bool operator==(const NSAppearance&) const = default;

 private:
  NSAppearance(NSAppearanceName name, std::optional<NSAppearanceName> family)
      : name_(std::move(name)), family_(std::move(family)) {}

  NSAppearanceName name_;
  std::optional<NSAppearanceName> family_;
};

}  // namespace quorvane::appkit
