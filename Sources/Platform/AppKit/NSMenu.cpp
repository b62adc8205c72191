/*
 * Keeps a menu's items in order, each item pointing back to its menu weakly, and opens and closes
 * the menu headlessly while telling the delegate. The one popped-up menu is kept in a process-wide
 * weak pointer. Key equivalents are searched depth-first in item order through submenus. Choosing
 * an item closes the menu before the item's action runs.
 */
#include "Platform/AppKit/NSMenu.hpp"

#include <algorithm>

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

// The popped-up menu while it is open.
std::weak_ptr<NSMenu>& poppedUp() {
  // Weak, so a popped-up menu that its owners release stops being answered by openPopUp even
  // though it was never closed.
  static std::weak_ptr<NSMenu> menu;
  return menu;
}

}  // namespace

std::shared_ptr<NSMenu> NSMenu::create(std::string title) {
  std::shared_ptr<NSMenu> menu(new NSMenu());
  menu->title_ = std::move(title);
  return menu;
}

void NSMenu::addItem(const std::shared_ptr<NSMenuItem>& item) { insertItem(item, items_.size()); }

std::shared_ptr<NSMenuItem> NSMenu::addItem(std::string title, NSMenuItemAction action,
                                            std::string keyEquivalent) {
  auto item = NSMenuItem::create(std::move(title), std::move(action), std::move(keyEquivalent));
  addItem(item);
  return item;
}

void NSMenu::insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index) {
  assertMainThread();
  if (!item) return;
  // An item already in a menu, including this one, is taken out first, so it sits in one menu at a
  // time. The index is clamped after that removal, and addItem's index of size() appends.
  if (auto previous = item->menu()) previous->removeItem(item);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), item);
  item->menu_ = weak_from_this();
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
  if (!item) return;
  item->menu_.reset();
  std::erase(items_, item);
}

void NSMenu::removeAllItems() {
  for (const auto& item : items_) item->menu_.reset();
  items_.clear();
}

std::shared_ptr<NSMenuItem> NSMenu::itemWithTitle(std::string_view title) const {
  for (const auto& item : items_) {
    if (!item->isSeparatorItem() && item->title() == title) return item;
  }
  return nullptr;
}

std::optional<std::size_t> NSMenu::indexOfItem(const NSMenuItem& item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == &item) return i;
  }
  return std::nullopt;
}

bool NSMenu::performKeyEquivalent(const NSEvent& event) {
  assertMainThread();
  // self keeps the menu alive and items is a copy, so an action that empties or releases this menu
  // leaves the loop on valid items.
  const auto self = shared_from_this();
  const auto items = items_;
  for (const auto& item : items) {
    if (item->isHidden() || !item->isEnabled()) continue;
    // A hidden or disabled item skips its whole submenu, and an item that has a submenu is never
    // matched itself.
    if (item->submenu()) {
      if (item->submenu()->performKeyEquivalent(event)) return true;
      continue;
    }
    if (item->matchesKeyEquivalent(event)) return item->performAction();
  }
  return false;
}

bool NSMenu::performActionForItem(std::size_t index) {
  assertMainThread();
  if (index >= items_.size()) return false;
  const auto self = shared_from_this();
  const auto item = items_[index];
  // The menu closes before the chosen action runs, as the platform's tracking ends first.
  close();
  return item->performAction();
}

void NSMenu::simulateOpen() {
  assertMainThread();
  const auto self = shared_from_this();
  open_ = true;
  if (auto d = delegate()) d->menuWillOpen(*this);
}

void NSMenu::cancelTracking() { close(); }

void NSMenu::close() {
  if (!open_) return;
  open_ = false;
  // The pop-up slot is cleared only when it still names this menu, so closing some other open menu
  // leaves the recorded pop-up in place.
  if (poppedUp().lock().get() == this) poppedUp().reset();
  if (auto d = delegate()) d->menuDidClose(*this);
}

bool NSMenu::popUp(const std::shared_ptr<NSMenuItem>& positioningItem, NSPoint location,
                   const std::shared_ptr<NSView>& view) {
  assertMainThread();
  if (const auto other = openPopUp(); other && other.get() != this) other->cancelTracking();
  lastPopUp_ = NSMenuPopUp{view, location, positioningItem};
  poppedUp() = weak_from_this();
  simulateOpen();
  return false;
}

std::shared_ptr<NSMenu> NSMenu::openPopUp() { return poppedUp().lock(); }

std::string NSMenu::dump(int depth) const {
  std::string text;
  for (const auto& item : items_) {
    text += item->dumpLine(depth) + "\n";
    if (item->submenu()) text += item->submenu()->dump(depth + 1);
  }
  return text;
}

}  // namespace quorvane::appkit
