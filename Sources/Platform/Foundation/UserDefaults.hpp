// The user-defaults stand-in: one domain of typed values by key. A persistent domain lives in
// "<preferences folder>/<domain>.plist" (an XML property list), read once when opened and written
// whole and atomically (0600, folder 0700) after every change; an in-memory domain is for tests.
//
// Threads: any (a mutex guards the values and the file). Never throws: as on the platform, a change
// stays in effect for this process even when it cannot be saved, and the failure goes to the log. A
// file that is not a property list opens as an empty domain; a file that exists but cannot be read
// opens empty too and is then never overwritten, so a passing disk error cannot wipe the
// preferences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/PropertyListValue.hpp"

namespace quorvane {

class UserDefaults {
 public:
  // The application's domain (the bundle identifier) in the preferences folder, falling back to the
  // global domain; opened on first use.
  static std::shared_ptr<UserDefaults> standard();
  // The domain of settings every application reads ("NSGlobalDomain" in the preferences folder),
  // such as the title-bar double-click action; opened on first use.
  static std::shared_ptr<UserDefaults> globalDomain();
  // A domain saved in `<folder>/<domain>.plist` through `files`.
  static std::shared_ptr<UserDefaults> persistent(
      std::string_view domain, const std::filesystem::path& folder,
      std::shared_ptr<FileSystem> files = FileSystem::standard());
  // A domain that is never saved.
  static std::shared_ptr<UserDefaults> inMemory();

  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // Reads of a key this domain does not hold continue in `fallback` (writes stay here).
  void setFallback(std::shared_ptr<const UserDefaults> fallback);

  // A typed read answers absent when the key is missing or holds a value of another kind; a key
  // missing here is looked up in the fallback domain.
  std::optional<PropertyListValue> objectForKey(std::string_view key) const;
  std::optional<bool> boolForKey(std::string_view key) const;
  std::optional<std::int64_t> integerForKey(std::string_view key) const;
  std::optional<double> doubleForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<Data> dataForKey(std::string_view key) const;
  std::optional<PropertyListValue::Array> arrayForKey(std::string_view key) const;
  std::optional<PropertyListValue::Dictionary> dictionaryForKey(std::string_view key) const;

  void set(std::string_view key, PropertyListValue value);
  void removeObjectForKey(std::string_view key);

 private:
  UserDefaults(std::optional<std::filesystem::path> file, std::shared_ptr<FileSystem> files);
  template <class T>
  std::optional<T> typed(std::string_view key) const;
  void load();  // requires mutex_
  void save();  // requires mutex_

  const std::optional<std::filesystem::path> file_;
  const std::shared_ptr<FileSystem> files_;
  mutable std::mutex mutex_;
  PropertyListValue::Dictionary values_;  // guarded by mutex_
  bool keepFile_ = false;                 // guarded by mutex_; the file could not be read
  std::shared_ptr<const UserDefaults> fallback_;  // guarded by mutex_
};

}  // namespace quorvane
