#include "QuorvaneCapturePersistence/NameSearch.hpp"

#include <algorithm>
#include <cassert>
#include <deque>

namespace quorvane {

NameSearch::NameSearch(const std::vector<std::string_view>& names) : nodes_(1) {
  assert(names.size() < kNoName);
  for (std::size_t i = 0; i < names.size(); ++i) insert(names[i], static_cast<std::uint32_t>(i));
  linkFailures();
}

NameSearch::NodeIndex NameSearch::child(NodeIndex node, unsigned char byte) const {
  if (node == kRoot) return rootChildren_[byte];
  for (NodeIndex each = nodes_[node].firstChild; each != kRoot; each = nodes_[each].nextSibling) {
    if (nodes_[each].byte == byte) return each;
  }
  return kRoot;
}

// Where the automaton goes from `node` on `byte`: the longest prefix of a name that the text read
// so far ends with.
NameSearch::NodeIndex NameSearch::next(NodeIndex node, unsigned char byte) const {
  for (;;) {
    if (const NodeIndex found = child(node, byte); found != kRoot) return found;
    if (node == kRoot) return kRoot;
    node = nodes_[node].fail;
  }
}

void NameSearch::insert(std::string_view name, std::uint32_t index) {
  assert(!name.empty());
  NodeIndex node = kRoot;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    NodeIndex found = child(node, byte);
    if (found == kRoot) {
      found = static_cast<NodeIndex>(nodes_.size());
      nodes_.push_back(Node{.byte = byte});
      if (node == kRoot) {
        rootChildren_[byte] = found;
      } else {
        nodes_[found].nextSibling = nodes_[node].firstChild;
        nodes_[node].firstChild = found;
      }
    }
    node = found;
  }
  assert(nodes_[node].name == kNoName);
  nodes_[node].name = index;
}

// Breadth first: a node's fail link is shallower than the node, so it is linked before.
void NameSearch::linkFailures() {
  std::deque<NodeIndex> queue;
  for (const NodeIndex first : rootChildren_) {
    if (first == kRoot) continue;
    nodes_[first].match = nodes_[first].name == kNoName ? kRoot : first;
    queue.push_back(first);
  }
  while (!queue.empty()) {
    const NodeIndex parent = queue.front();
    queue.pop_front();
    for (NodeIndex each = nodes_[parent].firstChild; each != kRoot;
         each = nodes_[each].nextSibling) {
      Node& node = nodes_[each];
      node.fail = next(nodes_[parent].fail, node.byte);
      node.match = node.name == kNoName ? nodes_[node.fail].match : each;
      queue.push_back(each);
    }
  }
}

std::vector<std::size_t> NameSearch::namesIn(std::string_view text) {
  ++calls_;
  std::vector<std::size_t> found;
  NodeIndex node = kRoot;
  for (const char c : text) {
    node = next(node, static_cast<unsigned char>(c));
    // Once a node's name is reported, so were those along its match links: each is reported once
    // per text, which keeps the pass linear however many names end at one place.
    for (NodeIndex match = nodes_[node].match; match != kRoot && nodes_[match].reportedIn != calls_;
         match = nodes_[nodes_[match].fail].match) {
      nodes_[match].reportedIn = calls_;
      found.push_back(nodes_[match].name);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace quorvane
