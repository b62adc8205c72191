/*
 * Sums each item's row height plus the margins to size a borderless panel. It then walks the items
 * again from the top, placing labels and separator lines at fixed offsets, with y flipped because
 * view coordinates grow upwards. Both passes use rowHeight, so the size and the placement agree.
 */
#include "Support/MenuPicture.hpp"

#include <string>
#include <vector>

#include "Platform/AppKit/HeadlessDump.hpp"
#include "Platform/AppKit/NSTextField.hpp"

namespace quorvane::test {

namespace {

using appkit::CGFloat;
using appkit::NSColor;

constexpr CGFloat kWidth = 340;
constexpr CGFloat kRow = 22;
constexpr CGFloat kSubtitleRow = 16;
constexpr CGFloat kSeparator = 11;
constexpr CGFloat kMargin = 6;

struct Row {
  const appkit::NSMenuItem* item;
  CGFloat height;
};

// A row takes two lines when its attributed title contains a newline: 22 + 16 = 38 points. Plain
// rows take 22 and separators 11.
CGFloat rowHeight(const appkit::NSMenuItem& item) {
  if (item.isSeparatorItem()) return kSeparator;
  const auto& attributed = item.attributedTitle();
  const bool twoLines = attributed && attributed->string().find('\n') != std::string::npos;
  return twoLines ? kRow + kSubtitleRow : kRow;
}

appkit::NSTextField& addLabel(appkit::NSView& container, std::string text, appkit::NSRect frame,
                              appkit::NSFont font, NSColor color) {
  auto label = appkit::NSTextField::labelWithString(std::move(text));
  label->setFont(font);
  label->setTextColor(std::move(color));
  label->setFrame(frame);
  container.addSubview(label);
  return *label;
}

}  // namespace

std::shared_ptr<appkit::NSPanel> menuPicture(const appkit::NSMenu& menu) {
  // Two plain items and a separator give 12 + 22 + 22 + 11 = 67 points.
  CGFloat height = 2 * kMargin;
  for (const auto& item : menu.items()) height += rowHeight(*item);
  auto panel =
      appkit::NSPanel::create({0, 0, kWidth, height}, appkit::NSWindowStyleMask::borderless);
  auto content = appkit::NSView::create({0, 0, kWidth, height});
  content->setWantsLayer(true);
  content->layer().backgroundColor = NSColor::calibratedWhite(0.97, 1).cgColor();
  content->layer().cornerRadius = 8;

  const appkit::NSFont font = appkit::NSFontFactory::menuFont(0);
  const appkit::NSFont small =
      appkit::NSFontFactory::menuFont(appkit::NSFontFactory::smallSystemFontSize());
  CGFloat top = kMargin;
  for (const auto& item : menu.items()) {
    // In that 67-point panel, the first row's top edge is at 61.
    const CGFloat rowTop = height - top;  // y grows upwards
    const CGFloat rowHeightValue = rowHeight(*item);
    top += rowHeightValue;
    if (item->isSeparatorItem()) {
      // A 1-point line in the middle of the 11-point separator slot, inset 10 on each side.
      auto line = appkit::NSView::create({10, rowTop - kSeparator / 2, kWidth - 20, 1});
      line->setWantsLayer(true);
      line->layer().backgroundColor = NSColor::calibratedWhite(0.82, 1).cgColor();
      content->addSubview(line);
      continue;
    }
    const bool grey = item->isSectionHeader() || !item->isEnabled();
    const NSColor ink = grey ? NSColor::calibratedWhite(0.55, 1) : NSColor::calibratedWhite(0.1, 1);
    // Labels sit 3 above the row's bottom edge: a row from 39 to 61 puts its labels at y 42.
    const CGFloat y = rowTop - kRow + 3;
    if (item->state() == appkit::NSControlStateValue::on) {
      addLabel(*content, "✓", {8, y, 14, 17}, font, ink);
    }
    std::string title = item->title();
    std::string subtitle;
    if (const auto& attributed = item->attributedTitle()) {
      const std::string text = attributed->string();
      const std::size_t breakAt = text.find('\n');
      // The subtitle is whatever follows the first newline. The title label still shows
      // item->title().
      if (breakAt != std::string::npos) subtitle = text.substr(breakAt + 1);
    }
    addLabel(*content, title, {24, y, kWidth - 110, 17},
             item->isSectionHeader()
                 ? appkit::NSFontFactory::systemFont(11, appkit::NSFontWeight::semibold)
                 : font,
             ink);
    if (!subtitle.empty()) {
      // One subtitle row below the title, inside the extra 16 points that rowHeight gave.
      addLabel(*content, subtitle, {24, y - kSubtitleRow, kWidth - 110, 15}, small,
               NSColor::calibratedWhite(0.45, 1));
    }
    // A key equivalent replaces the submenu arrow when an item has both.
    std::string trailing = item->hasSubmenu() ? "›" : "";
    if (!item->keyEquivalent().empty()) {
      trailing = appkit::formatKeyEquivalent(item->keyEquivalent(), item->effectiveModifiers());
    }
    if (!trailing.empty()) {
      addLabel(*content, trailing, {kWidth - 80, y, 66, 17}, font, ink)
          .setAlignment(appkit::NSTextAlignment::right);
    }
  }
  panel->setContentView(content);
  return panel;
}

}  // namespace quorvane::test
