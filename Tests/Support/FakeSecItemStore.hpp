// The item store in memory, for tests of its callers: records every call that passed the front
// door, answers as the file store does, and returns scripted statuses instead when a test asks for
// them. Main thread only (as the store).
#pragma once

#include "Platform/Security/SecItemStore.hpp"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::test {

class FakeSecItemStore final : public security::SecItemStore {
 public:
  enum class Operation { add, update, copyMatching, deleteItem };

  struct Call {
    Operation operation;
    security::SecItemQuery query;    // the attributes, for add
    security::SecItemQuery changes;  // update only
  };

  struct Item {
    std::optional<std::string> data;
    std::optional<security::SecAttrAccessible> accessible;
    bool operator==(const Item&) const = default;
  };

  // The next call of `operation` answers `status` and changes nothing; several queue up in order.
  void failNext(Operation operation, security::OSStatus status);

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Operation> operations() const;
  // The stored item of (service, account), if any.
  std::optional<Item> item(const std::string& service, const std::string& account) const;
  // Puts an item in place directly, as if an earlier run had stored it.
  void setItem(const std::string& service, const std::string& account, Item item);

 private:
  using Key = std::pair<std::string, std::string>;

  security::OSStatus doAdd(const security::SecItemQuery& attributes) override;
  security::OSStatus doUpdate(const security::SecItemQuery& query,
                              const security::SecItemQuery& changes) override;
  security::OSStatus doCopyMatching(const security::SecItemQuery& query,
                                    std::optional<std::string>& result) override;
  security::OSStatus doDeleteItem(const security::SecItemQuery& query) override;

  std::optional<security::OSStatus> scripted(Operation operation);
  static Key keyOf(const security::SecItemQuery& query) { return {*query.service, *query.account}; }

  std::map<Key, Item> items_;
  std::vector<Call> calls_;
  std::map<Operation, std::deque<security::OSStatus>> failures_;
};

}  // namespace quorvane::test
