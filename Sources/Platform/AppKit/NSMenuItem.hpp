// One entry of a menu: a titled item (plain or attributed title) with an action, a key equivalent
// and its modifiers, a check state, enabled and hidden flags, a tooltip, a represented object and
// an optional submenu; or a separator; or a section header (a disabled title). An item's action is
// either a callback (a target's method) or, for items that target the first responder, a selector
// name that NSApplication routes. Held by `std::shared_ptr`; its menu holds it strongly and it
// holds its menu weakly. Main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSAttributedString.hpp"
#include "Platform/AppKit/NSControl.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSImage.hpp"

namespace quorvane::appkit {

class NSMenu;
class NSMenuItem;

using NSMenuItemAction = std::function<void(NSMenuItem& sender)>;

class NSMenuItem : public std::enable_shared_from_this<NSMenuItem> {
 public:
  // `keyEquivalent` is a lower-case letter for Command+letter (an upper-case letter adds Shift),
  // or empty for none. The modifier mask starts as Command.
  static std::shared_ptr<NSMenuItem> create(std::string title, NSMenuItemAction action = nullptr,
                                            std::string keyEquivalent = "");
  // An item that sends `selector` (such as "terminate:") up the responder chain.
  static std::shared_ptr<NSMenuItem> withSelector(std::string title, std::string selector,
                                                  std::string keyEquivalent = "");
  static std::shared_ptr<NSMenuItem> separator();
  static std::shared_ptr<NSMenuItem> sectionHeader(std::string title);

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::optional<NSAttributedString>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(std::optional<NSAttributedString> title) {
    attributedTitle_ = std::move(title);
  }
  const NSMenuItemAction& action() const { return action_; }
  void setAction(NSMenuItemAction action) { action_ = std::move(action); }
  const std::string& selector() const { return selector_; }
  void setSelector(std::string selector) { selector_ = std::move(selector); }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  NSEventModifierFlags keyEquivalentModifierMask() const { return modifiers_; }
  void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { modifiers_ = mask; }
  NSControlStateValue state() const { return state_; }
  void setState(NSControlStateValue state) { state_ = state; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  const std::any& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::any object) { representedObject_ = std::move(object); }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image) { image_ = std::move(image); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  // Sets this item as the submenu's supermenu item.
  void setSubmenu(std::shared_ptr<NSMenu> submenu);
  const std::shared_ptr<NSMenu>& submenu() const { return submenu_; }
  bool hasSubmenu() const { return submenu_ != nullptr; }
  bool isSeparatorItem() const { return separator_; }
  bool isSectionHeader() const { return sectionHeader_; }
  std::shared_ptr<NSMenu> menu() const { return menu_.lock(); }

  // The full key equivalent's modifiers: the mask, plus Shift for an upper-case letter.
  NSEventModifierFlags effectiveModifiers() const;
  // Whether the key press (its characters ignoring modifiers and its modifier flags) matches.
  bool matchesKeyEquivalent(const NSEvent& event) const;
  // What the user chose: sends the action (or the selector through the application) when the item
  // is enabled, visible and not a separator, header or submenu holder. Answers whether it acted.
  bool performAction();

  // "NSMenuItem \"Title\" ⌘⇧O state=on disabled …" (no indentation).
  std::string dumpLine(int depth) const;

 private:
  friend class NSMenu;
  NSMenuItem() = default;

  std::string title_;
  std::optional<NSAttributedString> attributedTitle_;
  NSMenuItemAction action_;
  std::string selector_;
  std::string keyEquivalent_;
  NSEventModifierFlags modifiers_ = NSEventModifierFlags::command;
  NSControlStateValue state_ = NSControlStateValue::off;
  bool enabled_ = true;
  bool hidden_ = false;
  std::string toolTip_;
  std::any representedObject_;
  std::string identifier_;
  int tag_ = 0;
  std::shared_ptr<NSImage> image_;
  std::string accessibilityLabel_;
  std::shared_ptr<NSMenu> submenu_;
  bool separator_ = false;
  bool sectionHeader_ = false;
  std::weak_ptr<NSMenu> menu_;
};

}  // namespace quorvane::appkit
