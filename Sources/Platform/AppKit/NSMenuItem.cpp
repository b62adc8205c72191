/*
 * Builds menu items that run a callback, send a selector, separate or head a section. It links
 * each submenu back to its item and matches key events against the item's key and modifiers. It
 * performs the item through its callback or the shared application and writes the item's dump
 * line.
 */
#include "Platform/AppKit/NSMenuItem.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

bool isUpperLetter(const std::string& key) {
  // Only a single ASCII capital counts: "A" does, but "a" or a longer key does not.
  return key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z';
}

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::shared_ptr<NSMenuItem> NSMenuItem::create(std::string title, NSMenuItemAction action,
                                               std::string keyEquivalent) {
  std::shared_ptr<NSMenuItem> item(new NSMenuItem());
  item->title_ = std::move(title);
  item->action_ = std::move(action);
  item->keyEquivalent_ = std::move(keyEquivalent);
  return item;
}

std::shared_ptr<NSMenuItem> NSMenuItem::withSelector(std::string title, std::string selector,
                                                     std::string keyEquivalent) {
  auto item = create(std::move(title), nullptr, std::move(keyEquivalent));
  item->selector_ = std::move(selector);
  return item;
}

std::shared_ptr<NSMenuItem> NSMenuItem::separator() {
  std::shared_ptr<NSMenuItem> item(new NSMenuItem());
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

std::shared_ptr<NSMenuItem> NSMenuItem::sectionHeader(std::string title) {
  std::shared_ptr<NSMenuItem> item(new NSMenuItem());
  item->title_ = std::move(title);
  item->sectionHeader_ = true;
  item->enabled_ = false;
  return item;
}

void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> submenu) {
  // The old submenu's back-link is cleared before the new one is set, so a detached menu no longer
  // reports this item as its supermenuItem.
  if (submenu_) submenu_->supermenuItem_.reset();
  submenu_ = std::move(submenu);
  if (submenu_) submenu_->supermenuItem_ = weak_from_this();
}

NSEventModifierFlags NSMenuItem::effectiveModifiers() const {
  const NSEventModifierFlags mask = modifiers_ & NSEventModifierFlagsDeviceIndependentMask;
  // An upper-case letter key implies shift. For example, key "N" with command gives command|shift.
  return isUpperLetter(keyEquivalent_) ? mask | NSEventModifierFlags::shift : mask;
}

bool NSMenuItem::matchesKeyEquivalent(const NSEvent& event) const {
  if (keyEquivalent_.empty()) return false;
  // Example for an item with key "N" and command: an event with "n" and command|shift|capsLock
  // masks to command|shift, since capsLock is outside the mask. Both keys lower to "n", so it
  // matches, but "n" with command alone does not.
  const NSEventModifierFlags pressed = event.modifierFlags & NSEventModifierFlagsDeviceIndependentMask;
  return lowered(event.charactersIgnoringModifiers) == lowered(keyEquivalent_) &&
         pressed == effectiveModifiers();
}

bool NSMenuItem::performAction() {
  assertMainThread();
  // Items that cannot be chosen, including those with a submenu, answer false without running
  // anything.
  if (separator_ || sectionHeader_ || submenu_ || !enabled_ || hidden_) return false;
  // Keeps the item alive through an action that rebuilds its menu.
  const auto self = shared_from_this();
  if (action_) {
    // The callback is copied, so the action may replace or clear this item's action_ while it
    // runs.
    const NSMenuItemAction action = action_;
    action(*this);
    return true;
  }
  if (selector_.empty()) return false;
  // Without a callback the selector goes to the shared application; the result is false when there
  // is no application or its sendAction answers false.
  const auto app = NSApplication::shared();
  return app && app->sendAction(selector_);
}

std::string NSMenuItem::dumpLine(int depth) const {
  if (separator_) return DumpLine(depth, "---").text();
  if (sectionHeader_) return DumpLine(depth, "Header").add(quote(title_)).text();
  DumpLine line(depth, "NSMenuItem");
  if (!identifier_.empty()) line.add("#" + identifier_);
  line.add(quote(title_));
  if (!keyEquivalent_.empty()) line.add(formatKeyEquivalent(keyEquivalent_, effectiveModifiers()));
  if (state_ == NSControlStateValue::on) line.add("state=on");
  if (state_ == NSControlStateValue::mixed) line.add("state=mixed");
  line.flag(!enabled_, "disabled");
  line.flag(hidden_, "hidden");
  // The attributed text is dumped only when it differs from the plain title.
  if (attributedTitle_ && attributedTitle_->string() != title_) {
    line.labelled("attributed", attributedTitle_->string());
  }
  line.labelled("tooltip", toolTip_);
  line.labelled("label", accessibilityLabel_);
  if (!selector_.empty()) line.add("action=" + selector_);
  if (image_) line.labelled("image", image_->describe());
  return line.text();
}

}  // namespace quorvane::appkit
