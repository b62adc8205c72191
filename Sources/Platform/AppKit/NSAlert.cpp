/*
 * Builds a headless alert panel from a message, optional informative text, an optional accessory
 * view and buttons. It delivers the clicked button's response through a ModalAnswer, either
 * modally or as a sheet. Each button's action reports a response based on its position to
 * respond(), which hands it to the ModalAnswer, where the first answer wins. show lays the panel
 * out afresh each time, and hide detaches any sheet and orders the panel out. When no one can
 * answer, safeResponse supplies the fallback.
 */
#include "Platform/AppKit/NSAlert.hpp"

#include <algorithm>

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

constexpr CGFloat kAlertWidth = 420;

const char* styleWord(NSAlertStyle style) {
  switch (style) {
    case NSAlertStyle::warning: return "warning";
    case NSAlertStyle::informational: return "informational";
    case NSAlertStyle::critical: return "critical";
  }
  return "warning";
}

}  // namespace

// Alerts are made only through create, so the shared_from_this and weak_from_this calls below
// always have an owning shared_ptr.
std::shared_ptr<NSAlert> NSAlert::create() { return std::shared_ptr<NSAlert>(new NSAlert()); }

std::shared_ptr<NSButton> NSAlert::addButton(std::string title) {
  // Responses follow the order buttons are added: the first is NSAlertFirstButtonReturn, the
  // second one more, and so on.
  const NSModalResponse response = NSAlertFirstButtonReturn + static_cast<NSModalResponse>(buttons_.size());
  // The action holds the alert weakly because the alert owns the button; a click after the alert
  // is gone does nothing.
  auto button = NSButton::withTitle(std::move(title), [weak = weak_from_this(), response](NSControl&) {
    if (auto self = weak.lock()) self->respond(response);
  });
  // Only the first button added gets Return as its key equivalent.
  if (buttons_.empty()) button->setKeyEquivalent("\r");
  buttons_.push_back(button);
  return button;
}

const std::shared_ptr<NSPanel>& NSAlert::window() {
  // Created on first use and reused by every later show.
  if (!window_) {
    window_ = NSPanel::create(NSRect(0, 0, kAlertWidth, 160),
                              NSWindowStyleMask::titled | NSWindowStyleMask::docModalWindow);
    window_->setHidesOnDeactivate(false);
    window_->setTitlebarAppearsTransparent(true);
    window_->setTitleVisibility(NSWindowTitleVisibility::hidden);
    window_->setLevel(NSModalPanelWindowLevel);
  }
  return window_;
}

void NSAlert::layOut() {
  const auto& panel = window();
  auto column = std::make_shared<NSStackView>();
  column->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
  column->setAlignment(NSLayoutAttribute::leading);
  column->setSpacing(10);
  column->setEdgeInsets({20, 20, 20, 20});
  auto message = NSTextField::wrappingLabelWithString(messageText_);
  message->setFont(NSFont::systemFont(13, NSFontWeight::bold));
  message->setPreferredMaxLayoutWidth(kAlertWidth - 40);
  column->addArrangedSubview(message);
  if (!informativeText_.empty()) {
    auto informative = NSTextField::wrappingLabelWithString(informativeText_);
    informative->setFont(NSFont::systemFont(11));
    informative->setPreferredMaxLayoutWidth(kAlertWidth - 40);
    column->addArrangedSubview(informative);
  }
  if (accessoryView_) {
    // The accessory keeps the size its frame was given, as the platform shows it.
    NSViewConstraints& size = accessoryView_->constraints();
    const NSRect frame = accessoryView_->frame();
    // A dimension is taken from the frame only when it has no explicit constraint and the frame
    // size is positive.
    if (!size.width && frame.width() > 0) size.width = frame.width();
    if (!size.height && frame.height() > 0) size.height = frame.height();
    column->addArrangedSubview(accessoryView_);
  }
  // Buttons right to left in the order added, as the platform shows them: the first at the right.
  auto row = std::make_shared<NSStackView>();
  // The empty view sits first in the row, ahead of the buttons.
  row->addArrangedSubview(NSView::create());
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) row->addArrangedSubview(*it);
  // 380 points: the alert width less the 20-point insets on both sides, the same width the labels
  // wrap at.
  row->constraints().width = kAlertWidth - 40;
  column->addArrangedSubview(row);
  const NSSize size = column->fittingSize();
  panel->setContentView(column);
  // The width stays fixed at 420; only the height follows the fitted column.
  panel->setContentSize({kAlertWidth, size.height});
  if (accessoryView_ && accessoryView_->acceptsFirstResponder()) {
    panel->setInitialFirstResponder(accessoryView_);
  }
}

std::optional<NSModalResponse> NSAlert::responseForButton(std::string_view title) const {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // With duplicate titles, the first match wins.
    if (buttons_[i]->title() == title) return NSAlertFirstButtonReturn + static_cast<NSModalResponse>(i);
  }
  return std::nullopt;
}

// The fallback when no one answers is the named safe button if a button has that title. Otherwise
// it is the first button when there are zero or one buttons, else abort, so with two or more
// buttons a button is never chosen by position. Example: buttons "Save" and "Cancel" with safe
// title "Cancel" give NSAlertFirstButtonReturn + 1; without a safe title they give
// NSModalResponseAbort.
NSModalResponse NSAlert::safeResponse() const {
  if (safeButtonTitle_) {
    if (const auto response = responseForButton(*safeButtonTitle_)) return *response;
  }
  if (buttons_.size() <= 1) return NSAlertFirstButtonReturn;
  return NSModalResponseAbort;
}

void NSAlert::respond(NSModalResponse response) { answer_.respond(response); }

void NSAlert::show() {
  layOut();
  shown_ = true;
  window()->makeKeyAndOrderFront();
}

void NSAlert::hide() {
  if (auto parent = sheetParent_.lock()) parent->setAttachedSheet(nullptr);
  sheetParent_.reset();
  if (window_) window_->orderOut();
  shown_ = false;
}

NSModalResponse NSAlert::runModal() {
  show();
  window()->center();
  // The fallback is computed before the loop runs, from the buttons as they are at that moment.
  const NSModalResponse response =
      answer_.runModal([this](NSModalResponder& responder) { responder.present(*this); },
                       safeResponse(), "the alert \"" + messageText_ + "\"");
  hide();
  return response;
}

void NSAlert::beginSheetModal(const std::shared_ptr<NSWindow>& parent, Completion completion) {
  assertMainThread();
  sheetParent_ = parent;
  show();
  const auto& panel = window();
  if (parent) {
    parent->setAttachedSheet(panel);
    const NSRect frame = parent->frame();
    // Centred horizontally on the parent, with its top just below the parent's title bar. Example:
    // a parent at x 100 with width 800 has midX 500, so a 420-wide panel sits at x 290. y is the
    // parent's maxY less kTitlebarHeight less the panel height.
    panel->setFrameOrigin({frame.midX() - panel->frame().width() / 2,
                           frame.maxY() - kTitlebarHeight - panel->frame().height()});
  } else {
    panel->center();
  }
  // Capturing this is valid because ModalAnswer holds the alert through shared_from_this until
  // this completion has run.
  auto finish = [this, completion = std::move(completion)](NSModalResponse response) {
    hide();
    if (completion) completion(response);
  };
  answer_.beginSheet(shared_from_this(), std::move(finish),
                     [this](NSModalResponder& responder) { responder.present(*this); },
                     safeResponse(), "the alert \"" + messageText_ + "\"");
}

std::string NSAlert::dump() const {
  std::string text = DumpLine(0, "NSAlert").add(styleWord(style_)).add(quote(messageText_)).text() + "\n";
  if (!informativeText_.empty()) text += DumpLine(1, "informative").add(quote(informativeText_)).text() + "\n";
  for (const auto& button : buttons_) {
    DumpLine line(1, "NSButton");
    line.add(quote(button->title()));
    // A button is marked safe when its title equals the safe title, and default when its key
    // equivalent is Return.
    line.flag(safeButtonTitle_ && *safeButtonTitle_ == button->title(), "safe");
    line.flag(button->keyEquivalent() == "\r", "default");
    text += line.text() + "\n";
  }
  // The accessory dumps its own lines at depth 1.
  if (accessoryView_) text += accessoryView_->dump(1);
  return text;
}

}  // namespace quorvane::appkit
