/*
 * Backs the accessibility fake with maps keyed by element id: fields get ids counting up from 1,
 * and applications get ids at or above kApplicationBase, whose focus the test scripts per pid.
 * Attribute reads come from the stored Field, shaped by its Count, Write and settable flags.
 * Selected-text writes go through replaceSelection, which edits by grapheme so that selections
 * count user-perceived characters. The count a field had when it was added is kept apart so that
 * Count::stale can replay it after writes.
 */
#include "Support/FakeAXUIElements.hpp"

#include "Platform/Foundation/Text.hpp"

namespace quorvane::test {

using namespace input;

namespace {

// Counts graphemes as Text reports them, so that counts agree with the grapheme indexing used in
// replaceSelection.
std::int64_t characters(const std::string& text) {
  return static_cast<std::int64_t>(Text::graphemeCount(text));
}

// Replaces the selection with `text` and puts the caret after it.
void replaceSelection(FakeAXUIElements::Field& field, const std::string& text) {
  // Rebuilds the value from the graphemes before the selection, then `text`, then those after it;
  // e.g. "abcd" with selection {1,2} and text "X" gives "aXd" and selection {2,0}. The selection
  // must lie within the grapheme count, since the first loop indexes it directly.
  const std::vector<std::string_view> graphemes = Text::graphemes(field.value);
  std::string result;
  for (std::int64_t i = 0; i < field.selection.location; ++i)
    result += graphemes[static_cast<std::size_t>(i)];
  result += text;
  for (auto i = static_cast<std::size_t>(field.selection.location + field.selection.length);
       i < graphemes.size(); ++i)
    result += graphemes[i];
  field.value = result;
  field.selection = {field.selection.location + characters(text), 0};
}

}  // namespace

AXUIElementRef FakeAXUIElements::addField(Field field) {
  // Field ids count up from 1 and stay below kApplicationBase, so copyAttributeValue can tell
  // fields from applications by id alone.
  const AXUIElementRef element{nextField_++};
  // Taken before any write; Count::stale answers this value for as long as the field exists.
  initialCharacters_[element.id] = characters(field.value);
  fields_.emplace(element.id, std::move(field));
  return element;
}

AXUIElementRef FakeAXUIElements::createApplication(std::int32_t pid) {
  // The pid is encoded above the base, e.g. pid 42 gives 2^31 + 42; copyAttributeValue subtracts
  // the base to find the focus again.
  return AXUIElementRef{kApplicationBase + static_cast<std::uint32_t>(pid)};
}

AXError FakeAXUIElements::setMessagingTimeout(AXUIElementRef element, float seconds) {
  // Only records; every call succeeds.
  timeouts_.emplace_back(element, seconds);
  return kAXErrorSuccess;
}

AXError FakeAXUIElements::copyAttributeValue(AXUIElementRef element, std::string_view attribute,
                                             std::optional<AXValue>& value) {
  // Cleared first so that a failure leaves `value` absent, unless a scripted Focus carries both an
  // element and an error.
  value.reset();
  // Applications answer only the focused-element attribute, and only for a pid given a Focus.
  if (element.id >= kApplicationBase) {
    const auto focus = focus_.find(static_cast<std::int32_t>(element.id - kApplicationBase));
    if (attribute != kAXFocusedUIElementAttribute || focus == focus_.end()) return kAXErrorNoValue;
    if (focus->second.element) value = *focus->second.element;
    // The scripted error is returned even when an element was handed back, so callers can see
    // both.
    return focus->second.error;
  }
  const auto found = fields_.find(element.id);
  if (found == fields_.end()) return kAXErrorInvalidUIElement;
  const Field& field = found->second;
  // Role and subrole share one path: an unset optional answers kAXErrorNoValue rather than
  // unsupported.
  const std::optional<std::string>* text = attribute == kAXRoleAttribute      ? &field.role
                                           : attribute == kAXSubroleAttribute ? &field.subrole
                                                                              : nullptr;
  if (text != nullptr) {
    if (!*text) return kAXErrorNoValue;
    value = **text;
    return kAXErrorSuccess;
  }
  if (attribute == kAXSelectedTextRangeAttribute) {
    if (!field.selectionReadable) return kAXErrorAttributeUnsupported;
    value = field.selection;
    return kAXErrorSuccess;
  }
  if (attribute == kAXNumberOfCharactersAttribute) {
    // `writes` also counts ignored writes, so an ignored write still makes an unreadableAfterWrite
    // count unreadable.
    const bool unreadable = field.count == Count::unreadable ||
                            (field.count == Count::unreadableAfterWrite && field.writes > 0);
    if (unreadable) return kAXErrorAttributeUnsupported;
    // A stale count is the one the field had before any write.
    value = field.count == Count::stale ? initialCharacters_[element.id] : characters(field.value);
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError FakeAXUIElements::isAttributeSettable(AXUIElementRef element, std::string_view attribute,
                                              bool& settable) {
  const auto found = fields_.find(element.id);
  if (found == fields_.end()) return kAXErrorInvalidUIElement;
  // Only the selected-text attribute can be settable; settableError is returned alongside whatever
  // `settable` holds.
  settable = attribute == kAXSelectedTextAttribute && found->second.selectedTextSettable;
  return found->second.settableError;
}

AXError FakeAXUIElements::setAttributeValue(AXUIElementRef element, std::string_view attribute,
                                            const AXValue& value) {
  const auto found = fields_.find(element.id);
  const auto* text = std::get_if<std::string>(&value);
  // An unknown element, another attribute or a non-string value is rejected before any write is
  // counted.
  if (found == fields_.end() || attribute != kAXSelectedTextAttribute || text == nullptr)
    return kAXErrorIllegalArgument;
  Field& field = found->second;
  // Failing writes are not counted; ignored writes are counted but leave the value and selection
  // unchanged.
  if (field.write == Write::fails) return kAXErrorCannotComplete;
  ++field.writes;
  if (field.write == Write::applies) replaceSelection(field, *text);
  return kAXErrorSuccess;
}

}  // namespace quorvane::test
