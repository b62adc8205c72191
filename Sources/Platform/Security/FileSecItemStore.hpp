// The Linux backend of the item store: one file per item (0600) in a private folder (0700), each
// written whole and atomically, so a crash leaves the old item or the new one, never a torn one. A
// damaged item file reads as errSecDecode and is left in place. Main thread only.
#pragma once

#include "Platform/Security/SecItemStore.hpp"

#include <filesystem>
#include <memory>

namespace quorvane {
class FileSystem;
}

namespace quorvane::security {

class FileSecItemStore final : public SecItemStore {
 public:
  // Items live in `folder`, created (0700) when the first item is added.
  explicit FileSecItemStore(std::filesystem::path folder);
  FileSecItemStore(std::filesystem::path folder, std::shared_ptr<FileSystem> fileSystem);

  // <Application Support>/app.quorvane.mac/Keychain
  static std::filesystem::path defaultFolder();

 private:
  OSStatus doAdd(const SecItemQuery& attributes) override;
  OSStatus doUpdate(const SecItemQuery& query, const SecItemQuery& changes) override;
  OSStatus doCopyMatching(const SecItemQuery& query, std::optional<std::string>& result) override;
  OSStatus doDeleteItem(const SecItemQuery& query) override;

  std::filesystem::path itemPath(const SecItemQuery& query) const;

  const std::filesystem::path folder_;
  const std::shared_ptr<FileSystem> fileSystem_;
};

}  // namespace quorvane::security
