// Other applications' interfaces for tests: each application's focus (an element, an error or
// nothing) and text fields with a value, a selection, roles and scripted misbehaviour: a selection
// that cannot be changed, writes that fail or are swallowed, character counts that cannot be read
// or are not updated. Every messaging timeout set is recorded. Values count user-perceived
// characters. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Input/AXUIElements.hpp"

namespace quorvane::test {

class FakeAXUIElements final : public input::AXUIElements {
 public:
  enum class Write { applies, fails, ignored };
  enum class Count { accurate, unreadable, unreadableAfterWrite, stale };
  struct Field {
    std::string value;
    input::CFRange selection;
    std::optional<std::string> role = "AXTextField";
    std::optional<std::string> subrole;
    bool selectedTextSettable = true;
    input::AXError settableError = input::kAXErrorSuccess;
    bool selectionReadable = true;
    Write write = Write::applies;
    Count count = Count::accurate;
    int writes = 0;
  };
  struct Focus {
    std::optional<input::AXUIElementRef> element;
    input::AXError error = input::kAXErrorSuccess;
  };

  input::AXUIElementRef addField(Field field);
  Field& field(input::AXUIElementRef element) { return fields_.at(element.id); }
  void setFocus(std::int32_t pid, Focus focus) { focus_[pid] = focus; }
  // Every (element, seconds) given to setMessagingTimeout, in order.
  const std::vector<std::pair<input::AXUIElementRef, float>>& timeouts() const { return timeouts_; }

  input::AXUIElementRef createApplication(std::int32_t pid) override;
  input::AXError setMessagingTimeout(input::AXUIElementRef element, float seconds) override;
  input::AXError copyAttributeValue(input::AXUIElementRef element, std::string_view attribute,
                                    std::optional<input::AXValue>& value) override;
  input::AXError isAttributeSettable(input::AXUIElementRef element, std::string_view attribute,
                                     bool& settable) override;
  input::AXError setAttributeValue(input::AXUIElementRef element, std::string_view attribute,
                                   const input::AXValue& value) override;

 private:
  static constexpr std::uint64_t kApplicationBase = 1u << 31;

  std::map<std::uint64_t, Field> fields_;
  std::map<std::uint64_t, std::int64_t> initialCharacters_;
  std::map<std::int32_t, Focus> focus_;
  std::vector<std::pair<input::AXUIElementRef, float>> timeouts_;
  std::uint64_t nextField_ = 1;
};

}  // namespace quorvane::test
