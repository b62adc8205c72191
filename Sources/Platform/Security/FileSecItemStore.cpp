#include "Platform/Security/FileSecItemStore.hpp"

#include "Platform/Foundation/FileSystem.hpp"
#include "Platform/Foundation/Log.hpp"

#include <cstdio>
#include <string_view>

namespace quorvane::security {
namespace {

// An item file: a format line, the accessibility, whether the item has data, then the data's bytes.
//   quorvane-secitem 1\n
//   afterFirstUnlock\n            (or whenUnlocked, or an empty line when never set)
//   data\n                        (or nodata)
//   <bytes>
// The words are frozen: they are on disk.
constexpr std::string_view kFormatLine = "quorvane-secitem 1";

struct Item {
  std::optional<std::string> data;
  std::optional<SecAttrAccessible> accessible;
};

std::string_view accessibleWord(const std::optional<SecAttrAccessible>& accessible) {
  if (!accessible) return "";
  switch (*accessible) {
    case SecAttrAccessible::afterFirstUnlock:
      return "afterFirstUnlock";
    case SecAttrAccessible::whenUnlocked:
      return "whenUnlocked";
  }
  return "";
}

std::string encodeItem(const Item& item) {
  std::string bytes(kFormatLine);
  bytes += '\n';
  bytes += accessibleWord(item.accessible);
  bytes += item.data ? "\ndata\n" : "\nnodata\n";
  if (item.data) bytes += *item.data;
  return bytes;
}

// Cuts the next line off `rest`; absent when there is no line end.
std::optional<std::string_view> nextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return line;
}

std::optional<Item> decodeItem(std::string_view rest) {
  const auto format = nextLine(rest);
  const auto accessible = nextLine(rest);
  const auto hasData = nextLine(rest);
  if (!format || !accessible || !hasData || *format != kFormatLine) return std::nullopt;
  Item item;
  if (*accessible == "afterFirstUnlock") {
    item.accessible = SecAttrAccessible::afterFirstUnlock;
  } else if (*accessible == "whenUnlocked") {
    item.accessible = SecAttrAccessible::whenUnlocked;
  } else if (!accessible->empty()) {
    return std::nullopt;
  }
  if (*hasData == "data") {
    item.data = std::string(rest);
  } else if (*hasData != "nodata" || !rest.empty()) {
    return std::nullopt;
  }
  return item;
}

// File names keep letters, digits, "-" and "_"; every other byte becomes %XX, so no name can be
// hidden, climb out of the folder or collide with another, and "+" is free to join service and
// account.
std::string fileNamePart(std::string_view text) {
  std::string part;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (plain) {
      part += c;
      continue;
    }
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
    part += escaped;
  }
  return part;
}

OSStatus failure(const FileSystemError& error) {
  Log::write("item store: " + error.description());
  return errSecIO;
}

}  // namespace

FileSecItemStore::FileSecItemStore(std::filesystem::path folder)
    : FileSecItemStore(std::move(folder), FileSystem::standard()) {}

FileSecItemStore::FileSecItemStore(std::filesystem::path folder,
                                   std::shared_ptr<FileSystem> fileSystem)
    : folder_(std::move(folder)), fileSystem_(std::move(fileSystem)) {}

std::filesystem::path FileSecItemStore::defaultFolder() {
  return FileSystem::applicationSupportDirectory() / "app.quorvane.mac" / "Keychain";
}

std::filesystem::path FileSecItemStore::itemPath(const SecItemQuery& query) const {
  return folder_ / (fileNamePart(*query.service) + "+" + fileNamePart(*query.account) + ".item");
}

OSStatus FileSecItemStore::doAdd(const SecItemQuery& attributes) {
  const std::filesystem::path path = itemPath(attributes);
  try {
    if (fileSystem_->fileExists(path)) return errSecDuplicateItem;
    fileSystem_->createDirectory(folder_, 0700);
    fileSystem_->setPermissions(folder_, 0700);
    fileSystem_->writeAtomically(path, encodeItem({attributes.valueData, attributes.accessible}),
                                 0600);
    return errSecSuccess;
  } catch (const FileSystemError& error) {
    return failure(error);
  }
}

OSStatus FileSecItemStore::doUpdate(const SecItemQuery& query, const SecItemQuery& changes) {
  const std::filesystem::path path = itemPath(query);
  try {
    // A damaged item is replaced by what the update sets rather than left unusable for ever.
    Item item = decodeItem(fileSystem_->contentsOfFile(path)).value_or(Item{});
    if (changes.valueData) item.data = changes.valueData;
    if (changes.accessible) item.accessible = changes.accessible;
    fileSystem_->writeAtomically(path, encodeItem(item), 0600);
    return errSecSuccess;
  } catch (const FileSystemError& error) {
    if (error.isNotFound()) return errSecItemNotFound;
    return failure(error);
  }
}

OSStatus FileSecItemStore::doCopyMatching(const SecItemQuery& query,
                                          std::optional<std::string>& result) {
  try {
    const std::optional<Item> item = decodeItem(fileSystem_->contentsOfFile(itemPath(query)));
    if (!item) return errSecDecode;
    result = item->data;
    return errSecSuccess;
  } catch (const FileSystemError& error) {
    if (error.isNotFound()) return errSecItemNotFound;
    return failure(error);
  }
}

OSStatus FileSecItemStore::doDeleteItem(const SecItemQuery& query) {
  try {
    fileSystem_->removeItem(itemPath(query));
    return errSecSuccess;
  } catch (const FileSystemError& error) {
    if (error.isNotFound()) return errSecItemNotFound;
    return failure(error);
  }
}

}  // namespace quorvane::security
