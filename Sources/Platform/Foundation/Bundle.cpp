/*
 * Reads an Info.plist into a dictionary. If the file cannot be read or does not hold a dictionary,
 * it logs why and keeps the dictionary empty. main() looks beside the running executable and keeps
 * the result for the process.
 */
#include "Platform/Foundation/Bundle.hpp"

#include <system_error>

#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"

namespace quorvane {

// Both failure paths return with info_ still empty.
Bundle::Bundle(const std::filesystem::path& infoPlistPath) {
  std::string bytes;
  try {
    bytes = FileSystem::standard()->contentsOfFile(infoPlistPath);
  } catch (const FileSystemError& error) {
    Log::write("could not read the bundle's Info.plist: " + error.description());
    return;
  }
  const std::optional<PropertyListValue> root = PropertyListSerialization::propertyList(bytes);
  if (const auto* dictionary = root ? root->get<PropertyListValue::Dictionary>() : nullptr) {
    info_ = *dictionary;
    return;
  }
  Log::write("the bundle's Info.plist is not a property list dictionary: " +
             infoPlistPath.string());
}

const Bundle& Bundle::main() {
  // A function-local static: built on the first call, with initialisation the language makes
  // thread-safe.
  static const Bundle bundle = [] {
    std::error_code error;
    // On Linux, /proc/self/exe is a link to the running executable's path.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
      Log::write("could not locate the running executable: " + error.message());
      return Bundle();
    }
    return Bundle(executable.parent_path() / "Info.plist");
  }();
  return bundle;
}

std::optional<PropertyListValue> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  const auto found = info_.find(key);
  if (found == info_.end()) return std::nullopt;
  // Returns a copy of the stored value.
  return found->second;
}

}  // namespace quorvane
