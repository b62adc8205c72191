// Where web views keep cookies, storage and caches, as records named by their site (the display
// name, usually a registrable domain or a host). The default store is shared by every web view
// that does not get its own, so all windows share one web session. Fetching and removal answer
// through completion handlers (called before the call returns here). Tests fill the store with
// `addRecord`. Held by `std::shared_ptr`; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvane::webkit {

struct WKWebsiteDataRecord {
  std::string displayName;
  std::set<std::string> dataTypes;
  bool operator==(const WKWebsiteDataRecord&) const = default;
};

class WKWebsiteDataStore {
 public:
  static std::shared_ptr<WKWebsiteDataStore> defaultDataStore();
  static std::shared_ptr<WKWebsiteDataStore> nonPersistent();
  // Every type of data a site can leave.
  static std::set<std::string> allWebsiteDataTypes();

  void fetchDataRecords(const std::set<std::string>& types,
                        const std::function<void(std::vector<WKWebsiteDataRecord>)>& completion);
  // Removes the given types from the records with the same display names.
  void removeData(const std::set<std::string>& types,
                  const std::vector<WKWebsiteDataRecord>& records,
                  const std::function<void()>& completion);

  // --- test hooks ---
  void addRecord(WKWebsiteDataRecord record) { records_.push_back(std::move(record)); }
  const std::vector<WKWebsiteDataRecord>& records() const { return records_; }
  void removeAll() { records_.clear(); }
  int removeCallCount() const { return removeCalls_; }

 private:
  std::vector<WKWebsiteDataRecord> records_;
  int removeCalls_ = 0;
};

}  // namespace quorvane::webkit
