// Which of a fixed set of names occur in a text, found in one pass over the text however many names
// there are (an Aho-Corasick automaton): a launch asks of every spool file it cannot decode whether
// it may name each recording, and the work must grow with the bytes and the names, not with their
// product. A name occurs when the text holds its bytes in a row, exactly as
// std::string_view::find finds them.
//
// Made once for a set of names, then asked about any number of texts, one at a time: namesIn keeps
// its marks between calls, so a search is used on one thread at a time. Never throws but
// std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvane {

class NameSearch {
 public:
  // Requires: the names are distinct and none is empty. They are read here and not kept.
  explicit NameSearch(const std::vector<std::string_view>& names);

  // The indices in the constructor's `names` of those that occur in `text`, ascending.
  std::vector<std::size_t> namesIn(std::string_view text);

 private:
  using NodeIndex = std::uint32_t;
  // The root; as a child, fail or match link it stands for none, since no name is empty.
  static constexpr NodeIndex kRoot = 0;
  static constexpr std::uint32_t kNoName = UINT32_MAX;

  struct Node {
    NodeIndex firstChild = kRoot;
    NodeIndex nextSibling = kRoot;
    // The node of the longest proper suffix of this node's text that is a prefix of a name.
    NodeIndex fail = kRoot;
    // The nearest node, this one or one along the fail links, whose text is a whole name.
    NodeIndex match = kRoot;
    // The name this node's text is, as an index into the constructor's `names`, if any.
    std::uint32_t name = kNoName;
    // The last namesIn call that reported this node's name.
    std::uint64_t reportedIn = 0;
    unsigned char byte = 0;
  };

  NodeIndex child(NodeIndex node, unsigned char byte) const;
  NodeIndex next(NodeIndex node, unsigned char byte) const;
  void insert(std::string_view name, std::uint32_t index);
  void linkFailures();

  std::vector<Node> nodes_;
  // The root's children by byte: most bytes of a text are read at the root.
  std::array<NodeIndex, 256> rootChildren_{};
  std::uint64_t calls_ = 0;
};

}  // namespace quorvane
