/*
 * Checks every call's arguments before handing it to the backend's do- method, so a backend only
 * ever sees a query that names one generic-password item by service and account; a call of the
 * wrong shape returns errSecParam without reaching the backend. It also keeps the process-wide
 * file-backed store and the English texts for the statuses.
 */
#include "Platform/Security/SecItemStore.hpp"

#include "Platform/Security/FileSecItemStore.hpp"

namespace quorvane::security {
namespace {

// An item is named only when the class is genericPassword and both service and account are
// present.
bool namesOneItem(const SecItemQuery& query) {
  return query.secClass == SecClass::genericPassword && query.service && query.account;
}

}  // namespace

OSStatus SecItemStore::add(const SecItemQuery& attributes) {
  if (!namesOneItem(attributes)) return errSecParam;
  return doAdd(attributes);
}

OSStatus SecItemStore::update(const SecItemQuery& query, const SecItemQuery& changes) {
  if (!namesOneItem(query)) return errSecParam;
  // The backend finds an item by service and account, so a change that carries either is refused;
  // a change that sets neither the data nor the accessibility is refused too. Example: changes
  // with only account set give renames true, so the call returns errSecParam.
  const bool renames = changes.service || changes.account;
  const bool changesNothing = !changes.valueData && !changes.accessible;
  if (renames || changesNothing) return errSecParam;
  return doUpdate(query, changes);
}

OSStatus SecItemStore::copyMatching(const SecItemQuery& query, std::optional<std::string>& result) {
  // Cleared first, so any failure, errSecParam included, leaves result absent.
  result.reset();
  if (!namesOneItem(query) || !query.returnData || !query.matchLimitOne) return errSecParam;
  return doCopyMatching(query, result);
}

OSStatus SecItemStore::deleteItem(const SecItemQuery& query) {
  if (!namesOneItem(query)) return errSecParam;
  return doDeleteItem(query);
}

std::shared_ptr<SecItemStore> SecItemStore::standard() {
  // A function-local static: it is built on the first call, and every later call returns the same
  // store.
  static const std::shared_ptr<SecItemStore> store =
      std::make_shared<FileSecItemStore>(FileSecItemStore::defaultFolder());
  return store;
}

std::optional<std::string> SecCopyErrorMessageString(OSStatus status) {
  switch (status) {
    case errSecSuccess:
      return "No error.";
    case errSecIO:
      return "The item store could not be read or written.";
    case errSecParam:
      return "One or more parameters were not valid.";
    case errSecAllocate:
      return "The system could not provide what was asked for.";
    case errSecNotAvailable:
      return "No item store is available.";
    case errSecDuplicateItem:
      return "The item already exists.";
    case errSecItemNotFound:
      return "The item could not be found.";
    case errSecDecode:
      return "The stored item could not be decoded.";
    // Any status not listed above has no text.
    default:
      return std::nullopt;
  }
}

}  // namespace quorvane::security
