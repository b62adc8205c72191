/*
 * Item lookup by type, text helpers built on the virtual item list, and the process-wide general
 * pasteboard.
 */
#include "Platform/Input/NSPasteboard.hpp"

#include "Platform/Input/InMemoryPasteboard.hpp"

namespace quorvane::input {

const Data* NSPasteboardItem::dataForType(std::string_view type) const {
  // Linear scan. If the same type appears twice, the first one wins; nullptr when the type is
  // absent.
  for (const auto& [name, data] : types) {
    if (name == type) return &data;
  }
  return nullptr;
}

std::optional<std::string> NSPasteboard::stringForType(std::string_view type) const {
  // Items are searched in order, and the first one holding the type answers.
  for (const NSPasteboardItem& item : pasteboardItems()) {
    if (const Data* data = item.dataForType(type)) return std::string(data->view());
  }
  return std::nullopt;
}

bool NSPasteboard::setString(const std::string& text, std::string_view type) {
  // Does not clear first, so the change count moves only if the caller calls clearContents before
  // this.
  return writeObjects({NSPasteboardItem{{{std::string(type), Data(std::string_view(text))}}}});
}

std::shared_ptr<NSPasteboard> NSPasteboard::general() {
  // One instance is made on the first call and shared by every later caller.
  static const auto pasteboard = std::make_shared<InMemoryPasteboard>();
  return pasteboard;
}

}  // namespace quorvane::input
