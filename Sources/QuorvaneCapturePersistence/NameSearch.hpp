// Which of a set of names that all end in one suffix (a recording's ".wav") occur in a text, found
// in one pass over the text however many names there are: a launch asks of every spool file it
// cannot decode whether it may name each recording, and the work must grow with the bytes and the
// names, not with their product. A name occurs when the text holds its bytes in a row, exactly as
// std::string_view::find finds them. Every occurrence of a name ends where one of the suffix does,
// so only those places are looked at, each once per distinct name length.
//
// Immutable once made: any thread. It points into the names it was made from, which must outlive
// it. Never throws but std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvane {

class NameSearch {
 public:
  // Requires: the names are distinct and each ends with `suffix`, which is not empty.
  NameSearch(const std::vector<std::string_view>& names, std::string_view suffix);

  // The indices in the constructor's `names` of those that occur in `text`, ascending.
  std::vector<std::size_t> namesIn(std::string_view text) const;

 private:
  std::string suffix_;
  std::unordered_map<std::string_view, std::size_t> indexOf_;
  // The names' distinct lengths, ascending.
  std::vector<std::size_t> lengths_;
};

}  // namespace quorvane
