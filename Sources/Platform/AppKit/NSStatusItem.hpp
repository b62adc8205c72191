// The status bar and its items: the system status bar hands out items (variable or square length);
// each item has a button (image, title, tooltip, accessibility label) and an optional menu that a
// click opens. The status bar keeps its items weakly (their owner holds them) and lists the live
// ones for the terminal face.
//
// The bar lies along the top of the main screen's menu bar, `thickness()` high. Each visible item's
// button is the content of a window of its own there: the oldest item sits at the screen's right
// edge and each newer one to the left of the others, as wide as its length (a square item as the
// bar is high; a variable one as its button's content plus padding). The bar lays itself out again
// when an item comes, goes, hides, changes length or its button's content, and when the screens
// change; without a screen its windows are ordered out. These windows belong to the system: they
// are not in the application's window list. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSWindow.hpp"

namespace quorvane::appkit {

inline constexpr CGFloat NSVariableStatusItemLength = -1;
inline constexpr CGFloat NSSquareStatusItemLength = -2;

class NSStatusBar;

class NSStatusBarButton : public NSButton {
 public:
  // The image leads the title, as in the menu bar.
  NSStatusBarButton();
  std::string kind() const override { return "NSStatusBarButton"; }
};

// The window on the menu bar that holds one item's button; the status bar sets its frame.
class NSStatusBarWindow final : public NSWindow {
 public:
  void contentIntrinsicSizeDidChange() override;
  std::string kind() const override { return "NSStatusBarWindow"; }

 private:
  friend class NSStatusItem;
  explicit NSStatusBarWindow(NSStatusBar& bar);

  NSStatusBar& bar_;
};

class NSStatusItem : public std::enable_shared_from_this<NSStatusItem> {
 public:
  // Leaves the bar, which closes up.
  ~NSStatusItem();
  NSStatusItem(const NSStatusItem&) = delete;
  NSStatusItem& operator=(const NSStatusItem&) = delete;

  CGFloat length() const { return length_; }
  void setLength(CGFloat length);
  const std::shared_ptr<NSStatusBarButton>& button() const { return button_; }
  const std::shared_ptr<NSMenu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<NSMenu> menu) { menu_ = std::move(menu); }
  bool isVisible() const { return visible_; }
  void setVisible(bool visible);

  // A user's click: opens the menu when there is one, else clicks the button. Answers the menu it
  // opened, if any.
  std::shared_ptr<NSMenu> simulateClick();

  // The item's line (button image, title, tooltip, accessibility label) and its menu below it.
  std::string dump() const;

 private:
  friend class NSStatusBar;
  NSStatusItem(NSStatusBar& bar, CGFloat length);
  // The width the item takes on the bar.
  CGFloat width() const;

  // The system status bar, which outlives every item.
  NSStatusBar& bar_;
  CGFloat length_;
  std::shared_ptr<NSStatusBarButton> button_;
  std::shared_ptr<NSStatusBarWindow> window_;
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
  // Places every visible item on the main screen's menu bar (see the header comment).
  void layout();

 private:
  NSStatusBar() = default;
  std::vector<std::weak_ptr<NSStatusItem>> items_;
};

}  // namespace quorvane::appkit
