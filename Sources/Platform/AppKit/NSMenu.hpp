// A menu: an ordered list of items, a delegate told when it opens, key-equivalent matching through
// its submenus, and pop-up at a point in a view. Headless, a menu "opens" when a test or the
// terminal opens it (`simulateOpen`, a status item click, `popUp`): the delegate's `menuWillOpen`
// runs, and the menu stays open until an item is chosen (`performActionForItem`) or
// `cancelTracking` is called; `openPopUp` answers the popped-up menu while it is open. Items keep
// their menu weakly; the menu keeps its items and the delegate weakly. Held by `std::shared_ptr`;
// main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSView.hpp"

namespace quorvane::appkit {

class NSMenuDelegate {
 public:
  virtual ~NSMenuDelegate() = default;
  virtual void menuWillOpen(NSMenu&) {}
  virtual void menuDidClose(NSMenu&) {}
};

// Where a menu was last popped up: a point in a view's coordinates.
struct NSMenuPopUp {
  std::weak_ptr<NSView> view;
  NSPoint location;
  std::weak_ptr<NSMenuItem> positioningItem;
};

class NSMenu : public std::enable_shared_from_this<NSMenu> {
 public:
  static std::shared_ptr<NSMenu> create(std::string title = "");

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::vector<std::shared_ptr<NSMenuItem>>& items() const { return items_; }
  std::size_t numberOfItems() const { return items_.size(); }
  // Requires: the item is in no other menu.
  void addItem(const std::shared_ptr<NSMenuItem>& item);
  // Makes, adds and returns a titled item.
  std::shared_ptr<NSMenuItem> addItem(std::string title, NSMenuItemAction action,
                                      std::string keyEquivalent = "");
  void insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index);
  void removeItem(const std::shared_ptr<NSMenuItem>& item);
  void removeAllItems();
  // The first item with the title (searching this menu only), else nullptr.
  std::shared_ptr<NSMenuItem> itemWithTitle(std::string_view title) const;
  std::optional<std::size_t> indexOfItem(const NSMenuItem& item) const;
  bool autoenablesItems() const { return autoenablesItems_; }
  void setAutoenablesItems(bool autoenables) { autoenablesItems_ = autoenables; }
  std::shared_ptr<NSMenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSMenuDelegate>& delegate) { delegate_ = delegate; }
  // The item whose submenu this menu is.
  std::shared_ptr<NSMenuItem> supermenuItem() const { return supermenuItem_.lock(); }

  // Finds an enabled, visible item (here or in a submenu) whose key equivalent matches and
  // performs it. Answers whether one acted.
  bool performKeyEquivalent(const NSEvent& event);
  // Chooses the item at the index as a user would, closing the menu first. Answers whether the
  // item acted.
  bool performActionForItem(std::size_t index);

  // Opens the menu as a user's click would: tells the delegate menuWillOpen.
  void simulateOpen();
  // Closes an open menu without a choice: tells the delegate menuDidClose.
  void cancelTracking();
  bool isOpen() const { return open_; }
  // Pops the menu up at `location` in `view`'s coordinates and opens it. Answers false: headless,
  // the choice is made later through performActionForItem.
  bool popUp(const std::shared_ptr<NSMenuItem>& positioningItem, NSPoint location,
             const std::shared_ptr<NSView>& view);
  const std::optional<NSMenuPopUp>& lastPopUp() const { return lastPopUp_; }
  // The popped-up menu that is still open, else nullptr. One menu tracks at a time: popping up
  // another closes this one first.
  static std::shared_ptr<NSMenu> openPopUp();

  // One line per item, submenus indented below their item.
  std::string dump(int depth = 0) const;

 private:
  friend class NSMenuItem;
  NSMenu() = default;
  void close();

  std::string title_;
  std::vector<std::shared_ptr<NSMenuItem>> items_;
  bool autoenablesItems_ = true;
  std::weak_ptr<NSMenuDelegate> delegate_;
  std::weak_ptr<NSMenuItem> supermenuItem_;
  bool open_ = false;
  std::optional<NSMenuPopUp> lastPopUp_;
};

}  // namespace quorvane::appkit
