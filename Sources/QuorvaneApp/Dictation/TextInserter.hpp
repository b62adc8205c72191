// Puts dictated text into the text field of whatever application had the keyboard focus when the
// hold began. At the start of a hold it takes a snapshot of the frontmost application's focused
// Accessibility element; on commit it writes the text into that element's selection through
// Accessibility, checked by the element's character count, and otherwise pastes it: the text goes
// on the general pasteboard, Command-V is posted to the target process alone, and the pasteboard's
// previous contents come back 0.6 s later.
//
// Every outcome is a result, never an exception. Main thread only; the pasteboard restore runs
// later on the main loop and needs nothing of the inserter, which may be gone by then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/ApplicationServices/AccessibilityTrust.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "Platform/Dispatch/Task.hpp"
#include "Platform/Input/AXUIElements.hpp"
#include "Platform/Input/CGEventPoster.hpp"
#include "Platform/Input/NSPasteboard.hpp"
#include "Platform/Input/RunningApplications.hpp"
#include "Platform/Input/SecureEventInput.hpp"
#include "QuorvaneCaptureCore/DictationState.hpp"

namespace quorvane {

class MainLoop;

class TextInserter {
 public:
  // Bounds every Accessibility call on the target application and its element, so an application
  // that does not answer cannot hold the main thread for long.
  static constexpr float messagingTimeout = 0.25f;

  struct Target {
    // The focused element at snapshot time; absent when it could not be read.
    std::optional<input::AXUIElementRef> element;
    std::int32_t processIdentifier = 0;
    // Why `element` is absent: "AXFocusedUIElement on <name> returned <AX error code>".
    std::optional<std::string> elementUnavailableBecause;
    bool operator==(const Target&) const = default;
  };
  enum class SnapshotFailure { timedOutOrUnavailable, notTrusted };
  using Snapshot = std::variant<Target, SnapshotFailure>;

  // The platform services the inserter talks to; the defaults are the Linux ones.
  struct Dependencies {
    std::shared_ptr<Clock> clock = Clock::system();
    std::shared_ptr<applicationservices::AccessibilityTrust> trust =
        applicationservices::AccessibilityTrust::standard();
    std::shared_ptr<input::RunningApplications> applications =
        input::RunningApplications::standard();
    std::shared_ptr<input::AXUIElements> elements = input::AXUIElements::standard();
    std::shared_ptr<input::SecureEventInput> secureInput = input::SecureEventInput::standard();
    std::shared_ptr<input::NSPasteboard> pasteboard = input::NSPasteboard::general();
    std::shared_ptr<input::CGEventPoster> poster = input::CGEventPoster::standard();
  };

  // The pasteboard restore is scheduled on `loop`, which outlives the inserter.
  explicit TextInserter(MainLoop& loop);
  TextInserter(MainLoop& loop, Dependencies dependencies);

  // The frontmost application's focused element. A missing element is a target (the text will be
  // pasted), not a failure.
  [[nodiscard]] Snapshot snapshotTarget();
  [[nodiscard]] DictationState::InsertionResult insert(std::string_view text, const Target& target);

 private:
  DictationState::InsertionResult paste(std::string_view text, std::int32_t processIdentifier);
  std::optional<std::int64_t> numberOfCharacters(input::AXUIElementRef element) const;
  static void restore(input::NSPasteboard& pasteboard,
                      const std::vector<input::NSPasteboardItem>& items);
  static Task<void> restoreAfterPaste(std::shared_ptr<input::NSPasteboard> pasteboard,
                                      std::shared_ptr<Clock> clock,
                                      std::vector<input::NSPasteboardItem> saved,
                                      std::int64_t pastedChangeCount);

  MainLoop& loop_;
  const Dependencies dependencies_;
};

}  // namespace quorvane
