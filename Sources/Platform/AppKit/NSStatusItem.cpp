/*
 * Keeps the system status bar's items and places each visible item's window along the top of the
 * main screen. The bar holds its items only weakly, so an item lives as long as its owner's
 * pointer, and each item owns a button that is the content view of its own borderless window.
 * These events each run the bar's layout again, which recomputes every frame: changing an item's
 * length or visibility, a change in its button's intrinsic size (relayed by the window), and
 * creating, removing or destroying an item.
 */
#include "Platform/AppKit/NSStatusItem.hpp"

#include <algorithm>

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {
namespace {

// Room on each side of a variable-length item's content.
constexpr CGFloat kItemPadding = 4;

}  // namespace

NSStatusBarButton::NSStatusBarButton() { setImagePosition(NSCellImagePosition::imageLeading); }

NSStatusBarWindow::NSStatusBarWindow(NSStatusBar& bar)
    : NSWindow(NSRect(), NSWindowStyleMask::borderless), bar_(bar) {
  setLevel(NSStatusWindowLevel);
  setOpaque(false);
  setBackgroundColor(NSColor::clear());
  setHasShadow(false);
}

// The button is this window's content view, so a change in its intrinsic size arrives here and
// relays the whole bar, moving the items to its left.
void NSStatusBarWindow::contentIntrinsicSizeDidChange() { bar_.layout(); }

NSStatusItem::NSStatusItem(NSStatusBar& bar, CGFloat length)
    : bar_(bar),
      length_(length),
      button_(std::make_shared<NSStatusBarButton>()),
      window_(new NSStatusBarWindow(bar)) {
  button_->setBordered(false);
  window_->setContentView(button_);
}

// By now the bar's weak pointer to this item has expired, so the layout skips it and the items to
// its left move right to close the gap.
NSStatusItem::~NSStatusItem() { bar_.layout(); }

void NSStatusItem::setLength(CGFloat length) {
  length_ = length;
  bar_.layout();
}

void NSStatusItem::setVisible(bool visible) {
  visible_ = visible;
  bar_.layout();
}

CGFloat NSStatusItem::width() const {
  // A square item is as wide as the bar is high (24). A variable one is its button's intrinsic
  // width, counted as 0 when negative, plus 4 on each side, so 30 gives 38. Any other length is
  // used as is.
  if (length_ == NSSquareStatusItemLength) return bar_.thickness();
  if (length_ == NSVariableStatusItemLength) {
    return std::max<CGFloat>(button_->intrinsicContentSize().width, 0) + 2 * kItemPadding;
  }
  return length_;
}

std::shared_ptr<NSMenu> NSStatusItem::simulateClick() {
  assertMainThread();
  if (menu_) {
    // The local copy keeps the menu alive and is answered even if opening it changes the item's
    // menu.
    const auto menu = menu_;
    menu->simulateOpen();
    return menu;
  }
  button_->performClick();
  return nullptr;
}

std::string NSStatusItem::dump() const {
  DumpLine line(0, "NSStatusItem");
  line.add(quote(button_->title()));
  if (button_->image()) {
    line.labelled("image", button_->image()->describe() +
                               (button_->image()->isTemplate() ? " template" : ""));
  }
  line.flag(!visible_, "hidden");
  line.labelled("tooltip", button_->toolTip());
  line.labelled("label", button_->accessibilityLabel());
  std::string text = line.text() + "\n";
  if (menu_) text += menu_->dump(1);
  return text;
}

NSStatusBar& NSStatusBar::system() {
  static NSStatusBar bar;
  return bar;
}

std::shared_ptr<NSStatusItem> NSStatusBar::statusItem(CGFloat length) {
  assertMainThread();
  // The constructor is private to the bar, hence `new` instead of make_shared. Expired entries are
  // pruned before the new one is appended, so the list does not grow with dead items.
  std::shared_ptr<NSStatusItem> item(new NSStatusItem(*this, length));
  std::erase_if(items_, [](const auto& weak) { return weak.expired(); });
  items_.push_back(item);
  layout();
  return item;
}

void NSStatusBar::removeStatusItem(const std::shared_ptr<NSStatusItem>& item) {
  std::erase_if(items_, [&item](const auto& weak) {
    const auto live = weak.lock();
    return !live || live == item;
  });
  // The layout only visits listed items, so without this the removed item's window would stay on
  // screen.
  if (item) item->window_->orderOut();
  layout();
}

void NSStatusBar::layout() {
  const std::optional<NSScreen> screen = NSScreen::main();
  // Items go right to left from the screen's right edge. With a right edge at 1440 and widths 24
  // then 38, the oldest starts at 1416 and the next at 1378. Hidden items take no room.
  CGFloat right = screen ? screen->frame.maxX() : 0;
  for (const auto& item : statusItems()) {
    NSStatusBarWindow& window = *item->window_;
    if (!screen || !item->isVisible()) {
      window.orderOut();
      continue;
    }
    const CGFloat width = item->width();
    right -= width;
    window.setFrame(NSRect(right, screen->frame.maxY() - thickness(), width, thickness()));
    if (!window.isVisible()) window.orderFrontRegardless();
  }
}

std::vector<std::shared_ptr<NSStatusItem>> NSStatusBar::statusItems() const {
  std::vector<std::shared_ptr<NSStatusItem>> live;
  for (const auto& weak : items_) {
    if (auto item = weak.lock()) live.push_back(item);
  }
  return live;
}

}  // namespace quorvane::appkit
