/*
 * Reads, writes and deletes one generic-password Keychain item per account through a SecItemStore
 * passed in by the caller, with the session stored as JSON. Every operation starts from
 * query(account), so class, service and account match across load, save and clear. load and clear
 * report failure through their return value, while save throws a KeychainError carrying the
 * OSStatus of the failing call.
 */
#include "QuorvaneApp/Service/Keychain.hpp"

#include <utility>

namespace quorvane {

security::SecItemQuery Keychain::query(std::string_view account) {
  security::SecItemQuery query;
  query.secClass = security::SecClass::genericPassword;
  query.service = std::string(kService);
  query.account = std::string(account);
  return query;
}

std::optional<StoredSession> Keychain::load(std::string_view account,
                                            const std::shared_ptr<security::SecItemStore>& store) {
  security::SecItemQuery request = query(account);
  // Ask for the item's bytes and for a single match.
  request.returnData = true;
  request.matchLimitOne = true;
  std::optional<std::string> data;
  // A success status with no data is treated like a missing item, so the caller sees only a
  // session or nothing.
  if (store->copyMatching(request, data) != security::errSecSuccess || !data) return std::nullopt;
  try {
    return JSONDecoder().decode<StoredSession>(*data);
  } catch (const JSONCodingError&) {
    return std::nullopt;  // damaged or foreign data reads as signed out; the item stays for the
                          // next save
  }
}

void Keychain::save(const StoredSession& session, std::string_view account,
                    const std::shared_ptr<security::SecItemStore>& store) {
  // Holds only the values to change; the item is matched by query(account) alone.
  security::SecItemQuery attributes;
  attributes.valueData = JSONEncoder().encode(session);
  attributes.accessible = security::SecAttrAccessible::afterFirstUnlock;

  // Updating first keeps an existing item in place. Only a missing item falls through to add; any
  // other failing status stops here.
  const security::OSStatus updated = store->update(query(account), attributes);
  if (updated == security::errSecSuccess) return;
  if (updated != security::errSecItemNotFound) throw KeychainError::os(updated);

  // An add needs the identifying fields and the new values in one query, so the base query is
  // rebuilt and the encoded data copied in.
  security::SecItemQuery item = query(account);
  item.valueData = attributes.valueData;
  item.accessible = attributes.accessible;
  const security::OSStatus added = store->add(item);
  if (added != security::errSecSuccess) throw KeychainError::os(added);
}

bool Keychain::clear(std::string_view account,
                     const std::shared_ptr<security::SecItemStore>& store) {
  const security::OSStatus status = store->deleteItem(query(account));
  // A missing item counts as cleared, so clearing twice returns true both times.
  return status == security::errSecSuccess || status == security::errSecItemNotFound;
}

Keychain::KeychainError Keychain::KeychainError::os(security::OSStatus status) {
  return KeychainError(status);
}

// For a status of -1 with no message text, the description reads "Keychain error -1: unknown".
Keychain::KeychainError::KeychainError(security::OSStatus status)
    : status_(status),
      description_("Keychain error " + std::to_string(status) + ": " +
                   security::SecCopyErrorMessageString(status).value_or("unknown")) {}

}  // namespace quorvane
