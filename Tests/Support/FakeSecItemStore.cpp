/*
 * Keeps keychain items in a map keyed by (service, account) and plays the store's add, update,
 * copy and delete against it. Each do-method first appends the call to calls_, then asks
 * scripted() for a queued status of its operation. A queued status is returned as it is and leaves
 * items_ untouched; otherwise the method answers from the map.
 */
#include "Support/FakeSecItemStore.hpp"

namespace quorvane::test {

using security::OSStatus;
using security::SecItemQuery;

void FakeSecItemStore::failNext(Operation operation, OSStatus status) {
  failures_[operation].push_back(status);
}

std::vector<FakeSecItemStore::Operation> FakeSecItemStore::operations() const {
  std::vector<Operation> operations;
  for (const Call& call : calls_) operations.push_back(call.operation);
  return operations;
}

std::optional<FakeSecItemStore::Item> FakeSecItemStore::item(const std::string& service,
                                                             const std::string& account) const {
  const auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void FakeSecItemStore::setItem(const std::string& service, const std::string& account, Item item) {
  items_[{service, account}] = std::move(item);
}

// Pops the oldest status queued by failNext; operator[] makes an empty queue for an operation
// never scripted. After failNext(add, A) and failNext(add, B), the next two adds answer A and then
// B, and the third add runs normally.
std::optional<OSStatus> FakeSecItemStore::scripted(Operation operation) {
  auto& queue = failures_[operation];
  if (queue.empty()) return std::nullopt;
  const OSStatus status = queue.front();
  queue.pop_front();
  return status;
}

OSStatus FakeSecItemStore::doAdd(const SecItemQuery& attributes) {
  calls_.push_back({Operation::add, attributes, {}});
  if (const auto status = scripted(Operation::add)) return *status;
  // A second add of the same key answers errSecDuplicateItem and keeps the stored item as it was.
  if (items_.contains(keyOf(attributes))) return security::errSecDuplicateItem;
  items_[keyOf(attributes)] = {attributes.valueData, attributes.accessible};
  return security::errSecSuccess;
}

OSStatus FakeSecItemStore::doUpdate(const SecItemQuery& query, const SecItemQuery& changes) {
  calls_.push_back({Operation::update, query, changes});
  if (const auto status = scripted(Operation::update)) return *status;
  const auto found = items_.find(keyOf(query));
  if (found == items_.end()) return security::errSecItemNotFound;
  // Only the fields set in changes replace stored ones; a field left unset keeps its old value.
  if (changes.valueData) found->second.data = changes.valueData;
  if (changes.accessible) found->second.accessible = changes.accessible;
  return security::errSecSuccess;
}

OSStatus FakeSecItemStore::doCopyMatching(const SecItemQuery& query,
                                          std::optional<std::string>& result) {
  calls_.push_back({Operation::copyMatching, query, {}});
  if (const auto status = scripted(Operation::copyMatching)) return *status;
  const auto found = items_.find(keyOf(query));
  if (found == items_.end()) return security::errSecItemNotFound;
  // The stored data may itself hold no value, and the call still answers success.
  result = found->second.data;
  return security::errSecSuccess;
}

OSStatus FakeSecItemStore::doDeleteItem(const SecItemQuery& query) {
  calls_.push_back({Operation::deleteItem, query, {}});
  if (const auto status = scripted(Operation::deleteItem)) return *status;
  return items_.erase(keyOf(query)) == 1 ? security::errSecSuccess : security::errSecItemNotFound;
}

}  // namespace quorvane::test
