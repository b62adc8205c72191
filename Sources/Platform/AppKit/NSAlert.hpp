// An alert: a style (warning, informational, critical), a message and informative text, buttons in
// the order added (the first is the default: its key equivalent is Return, and it answers
// NSAlertFirstButtonReturn, the next 1001, …), an optional accessory view (an editable text field
// for prompts) and a designated safe button.
//
// `runModal` shows the alert and runs the main loop nested until it is answered, as the platform
// does: posted work and timers keep running meanwhile. The answer comes from the application's
// modal responder (see NSModalResponder); with none, or when nothing is left that could answer, the
// alert logs and answers with its safe button — never with a button by its position — or, when no
// safe button was named, with NSModalResponseAbort unless the alert has one button only.
// `beginSheetModal` shows the alert on a window and calls the completion with the answer when it
// comes, without blocking.
//
// Held by `std::shared_ptr` (a sheet keeps itself alive until answered); main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/ModalAnswer.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSModalResponder.hpp"
#include "Platform/AppKit/NSPanel.hpp"

namespace quorvane::appkit {

enum class NSAlertStyle { warning, informational, critical };

class NSAlert : public std::enable_shared_from_this<NSAlert> {
 public:
  using Completion = std::function<void(NSModalResponse)>;

  static std::shared_ptr<NSAlert> create();

  NSAlertStyle alertStyle() const { return style_; }
  void setAlertStyle(NSAlertStyle style) { style_ = style; }
  const std::string& messageText() const { return messageText_; }
  void setMessageText(std::string text) { messageText_ = std::move(text); }
  const std::string& informativeText() const { return informativeText_; }
  void setInformativeText(std::string text) { informativeText_ = std::move(text); }
  // Adds a button after the others; the first one added is the default (Return).
  std::shared_ptr<NSButton> addButton(std::string title);
  const std::vector<std::shared_ptr<NSButton>>& buttons() const { return buttons_; }
  const std::shared_ptr<NSView>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<NSView> view) { accessoryView_ = std::move(view); }
  // The button answered when no one can be asked. Requires: a title added with addButton by the
  // time the alert runs.
  void setSafeButtonTitle(std::string title) { safeButtonTitle_ = std::move(title); }
  const std::optional<std::string>& safeButtonTitle() const { return safeButtonTitle_; }
  // The panel the alert is shown in (built on first use; laid out at each show).
  const std::shared_ptr<NSPanel>& window();

  // The response of the button with the title; nullopt when there is none.
  std::optional<NSModalResponse> responseForButton(std::string_view title) const;
  // The safe answer described in the header comment.
  NSModalResponse safeResponse() const;

  // Shows the alert and runs the main loop until it is answered; answers the response.
  NSModalResponse runModal();
  // Shows the alert as a sheet on `window` (application-modal when there is none) and calls the
  // completion with the answer.
  void beginSheetModal(const std::shared_ptr<NSWindow>& window, Completion completion);

  // The responder's answer; ignored once answered. A click on one of the buttons answers too.
  void respond(NSModalResponse response);
  bool isAnswered() const { return answer_.value().has_value(); }
  bool isShown() const { return shown_; }

  // The alert's lines: style, message, informative text, buttons (safe one marked), accessory.
  std::string dump() const;

 private:
  NSAlert() = default;
  void layOut();
  void show();
  void hide();

  NSAlertStyle style_ = NSAlertStyle::warning;
  std::string messageText_;
  std::string informativeText_;
  std::vector<std::shared_ptr<NSButton>> buttons_;
  std::shared_ptr<NSView> accessoryView_;
  std::optional<std::string> safeButtonTitle_;
  std::shared_ptr<NSPanel> window_;
  ModalAnswer answer_;
  bool shown_ = false;
  std::weak_ptr<NSWindow> sheetParent_;
};

}  // namespace quorvane::appkit
