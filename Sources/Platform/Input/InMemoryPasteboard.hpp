// The Linux backend of the pasteboard: items kept in this process, with the platform's change
// counting (only clearing moves the count). Main thread only.
#pragma once

#include "Platform/Input/NSPasteboard.hpp"

namespace quorvane::input {

class InMemoryPasteboard final : public NSPasteboard {
 public:
  std::int64_t changeCount() const override { return changeCount_; }
  std::int64_t clearContents() override;
  std::vector<NSPasteboardItem> pasteboardItems() const override { return items_; }
  bool writeObjects(const std::vector<NSPasteboardItem>& items) override;

 private:
  std::int64_t changeCount_ = 0;
  std::vector<NSPasteboardItem> items_;
};

}  // namespace quorvane::input
