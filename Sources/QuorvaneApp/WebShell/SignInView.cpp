#include "QuorvaneApp/WebShell/SignInView.hpp"

#include "Platform/AppKit/NSStackView.hpp"

namespace quorvane {
namespace {

constexpr const char* kSignInTitle = "Sign in with Google";
constexpr appkit::CGFloat kMaxWidth = 420;

// The note and the error line are plain one-line labels: only the pitch wraps.
std::shared_ptr<appkit::NSTextField> smallLabel(std::string text, appkit::NSColor color) {
  auto field = appkit::NSTextField::labelWithString(std::move(text));
  field->setFont(appkit::NSFont::systemFont(11));
  field->setTextColor(std::move(color));
  return field;
}

}  // namespace

std::shared_ptr<SignInView> SignInView::create(std::function<void()> onSignIn) {
  auto view = std::make_shared<SignInView>(PrivateTag{}, std::move(onSignIn));
  view->build();
  return view;
}

SignInView::SignInView(PrivateTag, std::function<void()> onSignIn)
    : onSignIn_(std::move(onSignIn)) {}

void SignInView::build() {
  auto title = appkit::NSTextField::labelWithString("Quorvane");
  title->setFont(appkit::NSFont::systemFont(26, appkit::NSFontWeight::semibold));

  auto pitch = appkit::NSTextField::wrappingLabelWithString(
      "Records the whole meeting \xe2\x80\x94 the people on the other end too, not just your "
      "microphone \xe2\x80\x94 and writes it up.");
  pitch->setFont(appkit::NSFont::systemFont(13));
  pitch->setTextColor(appkit::NSColor::secondaryLabelColor());
  pitch->setAlignment(appkit::NSTextAlignment::center);
  pitch->setPreferredMaxLayoutWidth(380);

  const std::weak_ptr<NSView> weak = weak_from_this();
  button_ = appkit::NSButton::withTitle(kSignInTitle, [weak](appkit::NSControl&) {
    if (const auto self = std::static_pointer_cast<SignInView>(weak.lock())) self->tapped();
  });
  button_->setBezelStyle(appkit::NSBezelStyle::push);
  button_->setControlSize(appkit::NSControlSize::large);

  auto note = smallLabel(
      "Opens your browser to sign in. Google does not allow sign-in inside an app window.",
      appkit::NSColor::tertiaryLabelColor());
  error_ = smallLabel("", appkit::NSColor::systemRed());
  error_->setHidden(true);

  auto stack = appkit::NSStackView::withViews({title, pitch, button_, note, error_});
  stack->setOrientation(appkit::NSUserInterfaceLayoutOrientation::vertical);
  stack->setAlignment(appkit::NSLayoutAttribute::centerX);
  stack->setSpacing(14);
  stack->setCustomSpacing(22, pitch);
  stack->setCustomSpacing(8, button_);
  stack->constraints().centerX = 0;
  stack->constraints().centerY = 0;
  stack->constraints().maxWidth = kMaxWidth;
  addSubview(stack);
}

void SignInView::tapped() {
  error_->setStringValue("");
  error_->setHidden(true);
  button_->setEnabled(false);
  button_->setTitle("Waiting for your browser\xe2\x80\xa6");
  if (onSignIn_) onSignIn_();
}

void SignInView::finished(const std::optional<std::string>& error) {
  button_->setEnabled(true);
  button_->setTitle(kSignInTitle);
  error_->setStringValue(error.value_or(""));
  error_->setHidden(!error.has_value());
}

}  // namespace quorvane
