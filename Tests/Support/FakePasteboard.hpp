// The pasteboard for tests: the in-memory pasteboard with refused writes on demand and a way for
// "another application" to copy something (clearing and writing, so the change count moves).
// Main thread only.
#pragma once

#include <vector>

#include "Platform/Input/InMemoryPasteboard.hpp"

namespace quorvane::test {

class FakePasteboard final : public input::NSPasteboard {
 public:
  // The next `count` writes are refused.
  void refuseWrites(int count) { refusedWrites_ = count; }
  // Another application takes the pasteboard and writes these items.
  void writeFromAnotherApplication(const std::vector<input::NSPasteboardItem>& items);

  std::int64_t changeCount() const override { return pasteboard_.changeCount(); }
  std::int64_t clearContents() override { return pasteboard_.clearContents(); }
  std::vector<input::NSPasteboardItem> pasteboardItems() const override {
    return pasteboard_.pasteboardItems();
  }
  bool writeObjects(const std::vector<input::NSPasteboardItem>& items) override;

 private:
  input::InMemoryPasteboard pasteboard_;
  int refusedWrites_ = 0;
};

}  // namespace quorvane::test
