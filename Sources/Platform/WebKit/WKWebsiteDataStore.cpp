/*
 * Keeps website data as a list of records in memory; fetching and removal run their completion
 * before they return. The default store is one instance for the whole process, while each
 * nonPersistent call makes a new empty store.
 */
#include "Platform/WebKit/WKWebsiteDataStore.hpp"

#include <algorithm>

namespace quorvane::webkit {

std::shared_ptr<WKWebsiteDataStore> WKWebsiteDataStore::defaultDataStore() {
  // Created on the first call and shared by every later caller.
  static const auto store = std::make_shared<WKWebsiteDataStore>();
  return store;
}

std::shared_ptr<WKWebsiteDataStore> WKWebsiteDataStore::nonPersistent() {
  return std::make_shared<WKWebsiteDataStore>();
}

std::set<std::string> WKWebsiteDataStore::allWebsiteDataTypes() {
  return {"WKWebsiteDataTypeCookies",        "WKWebsiteDataTypeDiskCache",
          "WKWebsiteDataTypeMemoryCache",    "WKWebsiteDataTypeLocalStorage",
          "WKWebsiteDataTypeSessionStorage", "WKWebsiteDataTypeIndexedDBDatabases",
          "WKWebsiteDataTypeServiceWorkerRegistrations"};
}

void WKWebsiteDataStore::fetchDataRecords(
    const std::set<std::string>& types,
    const std::function<void(std::vector<WKWebsiteDataRecord>)>& completion) {
  std::vector<WKWebsiteDataRecord> found;
  for (const WKWebsiteDataRecord& record : records_) {
    WKWebsiteDataRecord shown{record.displayName, {}};
    // Keeps only the asked types; e.g. a record with cookies and disk cache, fetched for cookies,
    // shows cookies alone.
    std::set_intersection(record.dataTypes.begin(), record.dataTypes.end(), types.begin(),
                          types.end(), std::inserter(shown.dataTypes, shown.dataTypes.end()));
    // Records with none of the asked types are left out.
    if (!shown.dataTypes.empty()) found.push_back(std::move(shown));
  }
  completion(std::move(found));
}

void WKWebsiteDataStore::removeData(const std::set<std::string>& types,
                                    const std::vector<WKWebsiteDataRecord>& records,
                                    const std::function<void()>& completion) {
  // Counts every call, even one that changes nothing.
  ++removeCalls_;
  for (const WKWebsiteDataRecord& chosen : records) {
    for (WKWebsiteDataRecord& record : records_) {
      // Matched by display name only, so every record with that name is changed.
      if (record.displayName != chosen.displayName) continue;
      for (const std::string& type : types) record.dataTypes.erase(type);
    }
  }
  // A record left with no types is removed, so a later fetch no longer lists it.
  std::erase_if(records_, [](const WKWebsiteDataRecord& r) { return r.dataTypes.empty(); });
  if (completion) completion();
}

}  // namespace quorvane::webkit
