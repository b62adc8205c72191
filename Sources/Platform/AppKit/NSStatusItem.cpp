#include "Platform/AppKit/NSStatusItem.hpp"

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {

NSStatusItem::NSStatusItem(CGFloat length)
    : length_(length), button_(std::make_shared<NSStatusBarButton>()) {
  button_->setBordered(false);
}

std::shared_ptr<NSMenu> NSStatusItem::simulateClick() {
  assertMainThread();
  if (menu_) {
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
  std::shared_ptr<NSStatusItem> item(new NSStatusItem(length));
  std::erase_if(items_, [](const auto& weak) { return weak.expired(); });
  items_.push_back(item);
  return item;
}

void NSStatusBar::removeStatusItem(const std::shared_ptr<NSStatusItem>& item) {
  std::erase_if(items_, [&item](const auto& weak) {
    const auto live = weak.lock();
    return !live || live == item;
  });
}

std::vector<std::shared_ptr<NSStatusItem>> NSStatusBar::statusItems() const {
  std::vector<std::shared_ptr<NSStatusItem>> live;
  for (const auto& weak : items_) {
    if (auto item = weak.lock()) live.push_back(item);
  }
  return live;
}

}  // namespace quorvane::appkit
