// The store of generic-password items that holds the signed-in session: one item per (service,
// account), with its data and its accessibility. The calls keep the platform's shape: a query names
// the item and says what to return, every call answers with a status, and "not found" (-25300) and
// "duplicate"
// (-25299) are ordinary answers the caller branches on.
//
// Owner: whoever takes it as a constructor argument (default: SecItemStore::standard()). Main
// thread only; never throws; never blocks on anything but the local disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::security {

using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDecode = -26275;

// The only item class this store keeps.
enum class SecClass { genericPassword };

// When the item may be read. Stored with the item; frozen raw values (they are written to disk).
enum class SecAttrAccessible { afterFirstUnlock, whenUnlocked };

// A query, or the attributes of an item (add), or the attributes to change (update).
// Service and account name the item and are required in every query.
struct SecItemQuery {
  SecClass secClass = SecClass::genericPassword;
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> valueData;  // the item's bytes
  std::optional<SecAttrAccessible> accessible;
  bool returnData =
      false;  // copyMatching: return the item's data (required: the only result it gives)
  bool matchLimitOne =
      true;  // copyMatching: one item at most (required: names always pick one item)

  bool operator==(const SecItemQuery&) const = default;
};

class SecItemStore {
 public:
  virtual ~SecItemStore() = default;

  // Adds an item; `attributes` must carry service, account and data. errSecDuplicateItem when it
  // exists.
  [[nodiscard]] OSStatus add(const SecItemQuery& attributes);
  // Changes data and/or accessibility of the item `query` names; `changes` may not rename it (no
  // service or account). errSecItemNotFound when there is none.
  [[nodiscard]] OSStatus update(const SecItemQuery& query, const SecItemQuery& changes);
  // The item's data, into `result`, for a query with returnData and matchLimitOne.
  // errSecItemNotFound when there is none. On success `result` may still be absent when the item
  // holds no data.
  [[nodiscard]] OSStatus copyMatching(const SecItemQuery& query,
                                      std::optional<std::string>& result);
  // Removes the item; errSecItemNotFound when there is none.
  [[nodiscard]] OSStatus deleteItem(const SecItemQuery& query);

  // The file-backed store under Application Support (see FileSecItemStore).
  static std::shared_ptr<SecItemStore> standard();

 private:
  // The front door has checked the arguments: both names present, the class supported, the shape
  // right.
  virtual OSStatus doAdd(const SecItemQuery& attributes) = 0;
  virtual OSStatus doUpdate(const SecItemQuery& query, const SecItemQuery& changes) = 0;
  virtual OSStatus doCopyMatching(const SecItemQuery& query,
                                  std::optional<std::string>& result) = 0;
  virtual OSStatus doDeleteItem(const SecItemQuery& query) = 0;
};

// A short English text for a status this store reports; absent for any other status.
std::optional<std::string> SecCopyErrorMessageString(OSStatus status);

}  // namespace quorvane::security
