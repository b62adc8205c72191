// The status bar and its items: the system status bar hands out items (variable or square length);
// each item has a button (image, title, tooltip, accessibility label) and an optional menu that a
// click opens. The status bar keeps its items weakly (their owner holds them) and lists the live
// ones for the terminal face. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSMenu.hpp"

namespace quorvane::appkit {

inline constexpr CGFloat NSVariableStatusItemLength = -1;
inline constexpr CGFloat NSSquareStatusItemLength = -2;

class NSStatusBarButton : public NSButton {
 public:
  using NSButton::NSButton;
  std::string kind() const override { return "NSStatusBarButton"; }
};

class NSStatusItem : public std::enable_shared_from_this<NSStatusItem> {
 public:
  CGFloat length() const { return length_; }
  void setLength(CGFloat length) { length_ = length; }
  const std::shared_ptr<NSStatusBarButton>& button() const { return button_; }
  const std::shared_ptr<NSMenu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<NSMenu> menu) { menu_ = std::move(menu); }
  bool isVisible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }

  // A user's click: opens the menu when there is one, else clicks the button. Answers the menu it
  // opened, if any.
  std::shared_ptr<NSMenu> simulateClick();

  // The item's line (button image, title, tooltip, accessibility label) and its menu below it.
  std::string dump() const;

 private:
  friend class NSStatusBar;
  explicit NSStatusItem(CGFloat length);

  CGFloat length_;
  std::shared_ptr<NSStatusBarButton> button_;
  std::shared_ptr<NSMenu> menu_;
  bool visible_ = true;
};

class NSStatusBar {
 public:
  static NSStatusBar& system();

  std::shared_ptr<NSStatusItem> statusItem(CGFloat length);
  void removeStatusItem(const std::shared_ptr<NSStatusItem>& item);
  // The items still alive, oldest first.
  std::vector<std::shared_ptr<NSStatusItem>> statusItems() const;
  CGFloat thickness() const { return 24; }

 private:
  NSStatusBar() = default;
  std::vector<std::weak_ptr<NSStatusItem>> items_;
};

}  // namespace quorvane::appkit
