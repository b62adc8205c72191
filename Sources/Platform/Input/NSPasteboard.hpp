// The general pasteboard that copy and paste share between applications: a list of items, each
// holding its data in one or more types (plain text, rich text, an image, …), and a change count
// that moves on every time an owner clears the pasteboard to write new contents. Writes that
// follow an owner's own clearing do not move it, so a count one past the one an owner saw before
// clearing still means "what that owner wrote".
//
// Linux: general() is an InMemoryPasteboard shared by the process; the desktop's clipboard is not
// reached. Tests use FakePasteboard. Main thread only; never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Data.hpp"

namespace quorvane::input {

inline constexpr std::string_view NSPasteboardTypeString = "public.utf8-plain-text";

struct NSPasteboardItem {
  // Each type with its data, in the order the owner wrote them.
  std::vector<std::pair<std::string, Data>> types;

  [[nodiscard]] const Data* dataForType(std::string_view type) const;
  bool operator==(const NSPasteboardItem&) const = default;
};

class NSPasteboard {
 public:
  virtual ~NSPasteboard() = default;

  [[nodiscard]] virtual std::int64_t changeCount() const = 0;
  // Empties the pasteboard and returns the new change count, one past the previous one.
  virtual std::int64_t clearContents() = 0;
  [[nodiscard]] virtual std::vector<NSPasteboardItem> pasteboardItems() const = 0;
  // Appends the items; false when the pasteboard refuses them (nothing is written then).
  [[nodiscard]] virtual bool writeObjects(const std::vector<NSPasteboardItem>& items) = 0;

  // The first item's data of that type as text, if any item has it.
  [[nodiscard]] std::optional<std::string> stringForType(std::string_view type) const;
  // Writes one item holding `text` in that type.
  [[nodiscard]] bool setString(const std::string& text, std::string_view type);

  static std::shared_ptr<NSPasteboard> general();
};

}  // namespace quorvane::input
