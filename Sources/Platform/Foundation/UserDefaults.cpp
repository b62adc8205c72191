/*
 * Typed preference domains backed by a property-list file. persistent() opens a domain and loads
 * its file under the domain's mutex; reads look in the domain's own dictionary and then in its
 * fallback; set and remove change the dictionary and rewrite the file whole. standard() is the
 * application's domain chained to globalDomain(), and each is made once, on first call, through a
 * function-local static. load and save run only with mutex_ held, and keepFile_, which load sets
 * when the file exists but cannot be read, stops every later save.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include <utility>

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PropertyListSerialization.hpp"

namespace quorvane {

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  // The static's initialiser runs once even with concurrent callers, and it opens the global
  // domain as well, so the fallback is in place before any caller sees the instance.
  static const std::shared_ptr<UserDefaults> instance = [] {
    auto defaults = persistent(Bundle::kMainBundleIdentifier, FileSystem::preferencesDirectory());
    defaults->setFallback(globalDomain());
    return defaults;
  }();
  return instance;
}

std::shared_ptr<UserDefaults> UserDefaults::globalDomain() {
  static const std::shared_ptr<UserDefaults> instance =
      persistent("NSGlobalDomain", FileSystem::preferencesDirectory());
  return instance;
}

// A read that has already copied the old fallback finishes with that one.
void UserDefaults::setFallback(std::shared_ptr<const UserDefaults> fallback) {
  const std::lock_guard lock(mutex_);
  fallback_ = std::move(fallback);
}

std::shared_ptr<UserDefaults> UserDefaults::persistent(std::string_view domain,
                                                       const std::filesystem::path& folder,
                                                       std::shared_ptr<FileSystem> files) {
  // The constructor is private, so make_shared cannot reach it. Domain "x" in folder f is saved as
  // f/x.plist.
  std::shared_ptr<UserDefaults> defaults(
      new UserDefaults(folder / (std::string(domain) + ".plist"), std::move(files)));
  // load requires mutex_; no other thread can see the object yet, but the lock keeps that rule.
  const std::lock_guard lock(defaults->mutex_);
  defaults->load();
  return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory() {
  return std::shared_ptr<UserDefaults>(new UserDefaults(std::nullopt, nullptr));
}

UserDefaults::UserDefaults(std::optional<std::filesystem::path> file,
                           std::shared_ptr<FileSystem> files)
    : file_(std::move(file)), files_(std::move(files)) {}

// A value held here wins even when the fallback holds the same key. The fallback pointer is copied
// so that domain stays alive after the lock is released.
std::optional<PropertyListValue> UserDefaults::objectForKey(std::string_view key) const {
  std::shared_ptr<const UserDefaults> fallback;
  {
    const std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found != values_.end()) return found->second;
    fallback = fallback_;
  }
  // Asked outside this domain's lock, so two domains never hold each other's.
  return fallback ? fallback->objectForKey(key) : std::nullopt;
}

// A key holding another kind, such as a string read through integerForKey, answers nullopt like a
// missing key; it does not go on to the fallback, because objectForKey has already stopped at this
// domain.
template <class T>
std::optional<T> UserDefaults::typed(std::string_view key) const {
  const std::optional<PropertyListValue> found = objectForKey(key);
  if (!found) return std::nullopt;
  const T* value = found->get<T>();
  if (value == nullptr) return std::nullopt;
  return *value;
}

std::optional<bool> UserDefaults::boolForKey(std::string_view key) const {
  return typed<bool>(key);
}

std::optional<std::int64_t> UserDefaults::integerForKey(std::string_view key) const {
  return typed<std::int64_t>(key);
}

std::optional<double> UserDefaults::doubleForKey(std::string_view key) const {
  return typed<double>(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  return typed<std::string>(key);
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  return typed<Data>(key);
}

std::optional<PropertyListValue::Array> UserDefaults::arrayForKey(std::string_view key) const {
  return typed<PropertyListValue::Array>(key);
}

std::optional<PropertyListValue::Dictionary> UserDefaults::dictionaryForKey(
    std::string_view key) const {
  return typed<PropertyListValue::Dictionary>(key);
}

// The file is written while the lock is still held, so saves from two threads reach the disk in
// the order they changed values_.
void UserDefaults::set(std::string_view key, PropertyListValue value) {
  const std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  save();
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  const std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  // Removing a key that is not present writes nothing.
  if (found == values_.end()) return;
  values_.erase(found);
  save();
}

void UserDefaults::load() {
  // An in-memory domain has no file. A file that does not exist yet gives an empty domain that
  // still saves normally.
  if (!file_) return;
  std::string bytes;
  try {
    bytes = files_->contentsOfFile(*file_);
  } catch (const FileSystemError& error) {
    if (error.isNotFound()) return;
    // Preferences are never worth refusing to start over; but the file may be fine once the disk
    // recovers, so this run leaves it alone.
    keepFile_ = true;
    Log::write("could not read preferences, this run will not save them: " + error.description());
    return;
  }
  // A file that does not parse, or whose root is not a dictionary, opens empty without setting
  // keepFile_, so the next change overwrites it.
  const std::optional<PropertyListValue> root = PropertyListSerialization::propertyList(bytes);
  const PropertyListValue::Dictionary* dictionary =
      root ? root->get<PropertyListValue::Dictionary>() : nullptr;
  if (dictionary == nullptr) {
    Log::write("preferences file is not a property list dictionary, starting empty: " +
               file_->string());
    return;
  }
  values_ = *dictionary;
}

void UserDefaults::save() {
  if (!file_ || keepFile_) return;
  try {
    // The folder is made (0700) before the write, so the first save into a new preferences folder
    // succeeds.
    files_->createDirectory(file_->parent_path(), 0700);
    files_->writeAtomically(*file_, PropertyListSerialization::xmlData(values_), 0600);
  } catch (const FileSystemError& error) {
    // The change stays in effect for this run, as the platform's defaults behave.
    Log::write("could not save preferences: " + error.description());
  }
}

}  // namespace quorvane
