/*
 * Pasteboard kept in process memory, where clearing empties the items and moves the count on, and
 * writing appends.
 */
#include "Platform/Input/InMemoryPasteboard.hpp"

namespace quorvane::input {

std::int64_t InMemoryPasteboard::clearContents() {
  items_.clear();
  // Pre-increment returns the new count: starting from 0, the first clear returns 1.
  return ++changeCount_;
}

// Never refuses, and appends after any items already there without moving the count.
bool InMemoryPasteboard::writeObjects(const std::vector<NSPasteboardItem>& items) {
  items_.insert(items_.end(), items.begin(), items.end());
  return true;
}

}  // namespace quorvane::input
