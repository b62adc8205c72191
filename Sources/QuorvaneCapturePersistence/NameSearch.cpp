/*
 * Indexes the names by their text and collects their distinct lengths; a search then visits each
 * place the suffix occurs and looks up, once per length, the bytes that end there.
 */
#include "QuorvaneCapturePersistence/NameSearch.hpp"

#include <algorithm>
#include <cassert>

namespace quorvane {

NameSearch::NameSearch(const std::vector<std::string_view>& names, std::string_view suffix)
    : suffix_(suffix) {
  assert(!suffix.empty());
  indexOf_.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    assert(names[i].ends_with(suffix));
    [[maybe_unused]] const bool distinct = indexOf_.emplace(names[i], i).second;
    assert(distinct);
    lengths_.push_back(names[i].size());
  }
  std::sort(lengths_.begin(), lengths_.end());
  lengths_.erase(std::unique(lengths_.begin(), lengths_.end()), lengths_.end());
}

std::vector<std::size_t> NameSearch::namesIn(std::string_view text) const {
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(suffix_); at != std::string_view::npos;
       at = text.find(suffix_, at + 1)) {
    const std::size_t end = at + suffix_.size();
    for (const std::size_t length : lengths_) {
      // Lengths are ascending, so the first one longer than the text up to the suffix's end rules
      // out every later one.
      if (length > end) break;
      const auto name = indexOf_.find(text.substr(end - length, length));
      if (name != indexOf_.end()) found.push_back(name->second);
    }
  }
  // One name can end at several suffix places, so the found indices are sorted and deduplicated.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace quorvane
