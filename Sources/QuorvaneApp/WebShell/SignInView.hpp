// The native sign-in screen the main window shows when no session can be handed to the page: the
// product name, a line on what it does, the "Sign in with Google" button (sign-in runs in the
// browser, which the note below the button explains) and an error line. Pressing the button
// disables it until `finished` reports the attempt's outcome, so it cannot be pressed twice.
// Held by `std::shared_ptr` by its window controller; main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSView.hpp"

namespace quorvane {

class SignInView : public appkit::NSView {
  struct PrivateTag {
    explicit PrivateTag() = default;
  };

 public:
  static std::shared_ptr<SignInView> create(std::function<void()> onSignIn);
  SignInView(PrivateTag, std::function<void()> onSignIn);

  const std::shared_ptr<appkit::NSButton>& button() const { return button_; }
  const std::shared_ptr<appkit::NSTextField>& error() const { return error_; }

  // The button was pressed: clears the error line, disables the button and calls onSignIn.
  void tapped();
  // The attempt ended: re-enables the button and shows the error, or hides the line without one.
  void finished(const std::optional<std::string>& error);

  std::string kind() const override { return "SignInView"; }

 private:
  void build();

  const std::function<void()> onSignIn_;
  std::shared_ptr<appkit::NSButton> button_;
  std::shared_ptr<appkit::NSTextField> error_;
};

}  // namespace quorvane
