/*
 * Inserts dictated text into another application's focused field, first through an Accessibility
 * write and otherwise through a synthesised paste. `snapshotTarget` records the frontmost process
 * and its focused element, and `insert` later works from that target. `insert` refuses secure
 * fields and selections, writes the selected-text attribute and checks the character count before
 * it falls back to `paste`. `paste` puts the text on the pasteboard, posts the shortcut to the
 * target process, and spawns `restoreAfterPaste` on the main loop to put the saved items back
 * unless another copy happened meanwhile. All platform access goes through the shared services
 * held in `Dependencies`.
 */
#include "QuorvaneApp/Dictation/TextInserter.hpp"

#include <utility>

#include "Platform/Foundation/Text.hpp"
#include "QuorvaneCaptureCore/DictationInsertionText.hpp"

namespace quorvane {

using namespace input;
using InsertionResult = DictationState::InsertionResult;

namespace {

// Key code posted with the Command flag in `paste` to trigger the paste shortcut.
constexpr CGKeyCode kVKeyCode = 9;
// `restoreAfterPaste` polls the change count this often, which with the restore delay gives about
// twelve checks before the restore.
constexpr double kRestoreCheckInterval = 0.05;
constexpr double kRestoreDelay = 0.6;

// Any Accessibility error becomes nullopt, so callers only need to tell a present value from an
// absent one.
std::optional<AXValue> read(AXUIElements& elements, AXUIElementRef element,
                            std::string_view attribute) {
  std::optional<AXValue> value;
  if (elements.copyAttributeValue(element, attribute, value) != kAXErrorSuccess)
    return std::nullopt;
  return value;
}

// True when either the subrole or the role reads as the secure text field subrole; an unreadable
// or non-string value counts as not secure.
bool isSecureField(AXUIElements& elements, AXUIElementRef element) {
  for (const std::string_view attribute : {kAXSubroleAttribute, kAXRoleAttribute}) {
    const std::optional<AXValue> value = read(elements, element, attribute);
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (text != nullptr && *text == kAXSecureTextFieldSubrole) return true;
  }
  return false;
}

}  // namespace

TextInserter::TextInserter(MainLoop& loop) : TextInserter(loop, Dependencies{}) {}

TextInserter::TextInserter(MainLoop& loop, Dependencies dependencies)
    : loop_(loop), dependencies_(std::move(dependencies)) {}

TextInserter::Snapshot TextInserter::snapshotTarget() {
  if (!dependencies_.trust->isProcessTrusted()) return SnapshotFailure::notTrusted;
  const std::optional<NSRunningApplication> application =
      dependencies_.applications->frontmostApplication();
  if (!application) return SnapshotFailure::timedOutOrUnavailable;

  AXUIElements& elements = *dependencies_.elements;
  const std::int32_t pid = application->processIdentifier;
  const AXUIElementRef app = elements.createApplication(pid);
  (void)elements.setMessagingTimeout(app, messagingTimeout);
  std::optional<AXValue> focused;
  const AXError error = elements.copyAttributeValue(app, kAXFocusedUIElementAttribute, focused);
  const auto* element = focused ? std::get_if<AXUIElementRef>(&*focused) : nullptr;
  // A successful read whose value is not an element is treated like a failed read.
  if (error == kAXErrorSuccess && element != nullptr) {
    (void)elements.setMessagingTimeout(*element, messagingTimeout);
    return Target{*element, pid, std::nullopt};
  }
  // The reason names the application, or reads "pid 412" when it has no localized name, followed
  // by the raw AX error code.
  const std::string name = application->localizedName.value_or("pid " + std::to_string(pid));
  return Target{std::nullopt, pid,
                std::string(kAXFocusedUIElementAttribute) + " on " + name + " returned " +
                    std::to_string(error)};
}

InsertionResult TextInserter::insert(std::string_view text, const Target& target) {
  // Without an element, secure event input is the only remaining sign of a password field, so it
  // gates the paste.
  if (!target.element) {
    if (dependencies_.secureInput->isSecureEventInputEnabled())
      return InsertionResult::refusedSecureField();
    return paste(text, target.processIdentifier);
  }
  AXUIElements& elements = *dependencies_.elements;
  const AXUIElementRef element = *target.element;
  if (isSecureField(elements, element)) return InsertionResult::refusedSecureField();
  bool settable = false;
  // A failed query is treated the same as an unsettable attribute.
  if (elements.isAttributeSettable(element, kAXSelectedTextAttribute, settable) !=
          kAXErrorSuccess ||
      !settable) {
    return InsertionResult::refusedNotEditable();
  }
  const std::optional<AXValue> range = read(elements, element, kAXSelectedTextRangeAttribute);
  const auto* selection = range ? std::get_if<CFRange>(&*range) : nullptr;
  // No readable selection range means the caret position is unknown, so the text is pasted
  // instead.
  if (selection == nullptr) return paste(text, target.processIdentifier);
  // Dictation never replaces a selection.
  if (selection->length > 0) return InsertionResult::refusedNotEditable();

  // The flag is true only when the caret is past the start of the field.
  const std::string prepared = DictationInsertionText::prepare(text, selection->location > 0);
  if (!DictationInsertionText::isInsertable(prepared)) return InsertionResult::noOp();
  // The baseline for verifying the write, so it must be read before the write.
  const std::optional<std::int64_t> before = numberOfCharacters(element);
  // A rejected write falls back to pasting, which prepares the raw transcript afresh.
  if (elements.setAttributeValue(element, kAXSelectedTextAttribute, prepared) != kAXErrorSuccess)
    return paste(text, target.processIdentifier);
  const std::optional<std::int64_t> after = numberOfCharacters(element);
  if (!before || !after) {
    // The write cannot be verified: paste as well, and say so unless the paste went through.
    const InsertionResult pasted = paste(text, target.processIdentifier);
    return pasted == InsertionResult::wroteViaPasteboard() ? pasted
                                                           : InsertionResult::unmeasurable();
  }
  // The field must grow by at least the inserted graphemes. With 10 before and 3 graphemes
  // prepared, `after` must be at least 13, and 12 sends the text to the pasteboard.
  if (*after < *before + static_cast<std::int64_t>(Text::graphemeCount(prepared)))
    return paste(text, target.processIdentifier);
  return InsertionResult::wroteViaAccessibility();
}

// Accepts an integer or a floating-point count, truncating the latter; any other value type or a
// failed read yields nullopt.
std::optional<std::int64_t> TextInserter::numberOfCharacters(AXUIElementRef element) const {
  const std::optional<AXValue> value =
      read(*dependencies_.elements, element, kAXNumberOfCharactersAttribute);
  if (!value) return std::nullopt;
  if (const auto* integer = std::get_if<std::int64_t>(&*value)) return *integer;
  if (const auto* number = std::get_if<double>(&*value)) return static_cast<std::int64_t>(*number);
  return std::nullopt;
}

// Always from the raw transcript: a paste lands wherever the caret is, so it never takes a leading
// space meant for the Accessibility write.
InsertionResult TextInserter::paste(std::string_view text, std::int32_t processIdentifier) {
  const std::string prepared = DictationInsertionText::prepare(text, false);
  if (!DictationInsertionText::isInsertable(prepared)) return InsertionResult::noOp();

  NSPasteboard& pasteboard = *dependencies_.pasteboard;
  // Every item in every type comes back, not only plain text: images, files and rich text on the
  // pasteboard survive a dictation.
  std::vector<NSPasteboardItem> saved = pasteboard.pasteboardItems();
  // `clearContents` returns the new change count; if the pasteboard still reports it later,
  // nothing else has written to it since.
  const std::int64_t pastedChangeCount = pasteboard.clearContents();
  // On this failure and the next, the saved items go back at once, because no restore task has
  // been spawned yet.
  if (!pasteboard.setString(prepared, NSPasteboardTypeString)) {
    restore(pasteboard, saved);
    return InsertionResult::failed("could not write to the pasteboard");
  }
  CGEventPoster& poster = *dependencies_.poster;
  if (!poster.createSource(CGEventSourceStateID::combinedSessionState)) {
    restore(pasteboard, saved);
    return InsertionResult::failed("could not synthesise a paste");
  }
  // Posted to the target process only, key down then key up, both with Command held.
  poster.postToPid(processIdentifier,
                   CGEvent{CGEventType::keyDown, kVKeyCode, kCGEventFlagMaskCommand});
  poster.postToPid(processIdentifier,
                   CGEvent{CGEventType::keyUp, kVKeyCode, kCGEventFlagMaskCommand});
  // The task gets its own shared pointers and takes the saved items by move, so it never touches
  // `this`. The result below is returned before the target has handled the keystroke.
  spawn(loop_, restoreAfterPaste(dependencies_.pasteboard, dependencies_.clock, std::move(saved),
                                 pastedChangeCount));
  return InsertionResult::wroteViaPasteboard();
}

// Clears first so the dictated text is gone even when nothing was saved; an empty list leaves the
// pasteboard empty.
void TextInserter::restore(NSPasteboard& pasteboard, const std::vector<NSPasteboardItem>& items) {
  pasteboard.clearContents();
  if (!items.empty()) (void)pasteboard.writeObjects(items);
}

// Parameters are taken by value so the coroutine frame owns them for the whole wait.
Task<void> TextInserter::restoreAfterPaste(std::shared_ptr<NSPasteboard> pasteboard,
                                           std::shared_ptr<Clock> clock,
                                           std::vector<NSPasteboardItem> saved,
                                           std::int64_t pastedChangeCount) {
  const Date deadline = clock->now().addingTimeInterval(kRestoreDelay);
  // A do-while, so at least one sleep and check happen even if the deadline has already passed.
  // The restore runs only once the deadline is reached with no foreign change seen.
  do {
    co_await clock->sleep(kRestoreCheckInterval);
    // Another application copied something during the wait: that is newer than what the user
    // had before the dictation, so it stays.
    if (pasteboard->changeCount() != pastedChangeCount) co_return;
  } while (clock->now() < deadline);
  restore(*pasteboard, saved);
}

}  // namespace quorvane
