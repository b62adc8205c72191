// The application bundle stand-in: the values of an Info.plist (XML or binary property list). The
// build writes the application's Info.plist next to its executable; `main()` reads that one.
// Immutable once read: any thread. Never throws: a missing or malformed Info.plist reads as an
// empty dictionary (logged), so every key answers absent and callers report the key as missing.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "Platform/Foundation/PropertyListValue.hpp"

namespace quorvane {

class Bundle {
 public:
  static constexpr std::string_view kMainBundleIdentifier = "app.quorvane.mac";

  // Reads the Info.plist at `infoPlistPath`.
  explicit Bundle(const std::filesystem::path& infoPlistPath);

  // The bundle of the running application: "Info.plist" in the folder of the running executable.
  // Read once, on first use.
  static const Bundle& main();

  // The value of any kind stored under `key`, or absent.
  std::optional<PropertyListValue> objectForInfoDictionaryKey(std::string_view key) const;

 private:
  Bundle() = default;  // no Info.plist at all

  PropertyListValue::Dictionary info_;
};

}  // namespace quorvane
