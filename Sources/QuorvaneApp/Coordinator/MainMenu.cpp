/*
 * Builds the application's menu bar from tables of Entry rows. `menu` turns each row into a menu
 * item or a separator, and `addSubmenu` hangs each finished menu on an untitled holder item in the
 * bar. `install` adds the menus in the order they appear on screen: application, Edit, View,
 * Window. It registers Window as the windows menu before adding it, then sets the whole bar as the
 * main menu.
 */
#include "QuorvaneApp/Coordinator/MainMenu.hpp"

#include <memory>
#include <string>

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"

namespace quorvane {
namespace {

using appkit::NSEventModifierFlags;
using appkit::NSMenu;
using appkit::NSMenuItem;

// One row of a menu table. Modifiers default to Command alone, so a row that gives only a key gets
// Command plus that key, and a row with an empty key has no shortcut.
struct Entry {
  // A brace-initialised `{}` row leaves the title empty and so becomes a separator.
  std::string title;  // empty: a separator
  const char* selector = "";
  const char* key = "";
  NSEventModifierFlags modifiers = NSEventModifierFlags::command;
};

// Builds items in table order; separator rows ignore their selector, key and modifiers.
std::shared_ptr<NSMenu> menu(std::string title, const std::vector<Entry>& entries) {
  auto built = NSMenu::create(std::move(title));
  for (const Entry& entry : entries) {
    if (entry.title.empty()) {
      built->addItem(NSMenuItem::separator());
      continue;
    }
    auto item = NSMenuItem::withSelector(entry.title, entry.selector, entry.key);
    item->setKeyEquivalentModifierMask(entry.modifiers);
    built->addItem(item);
  }
  return built;
}

// The holder only carries the submenu, so its own title stays empty; bar order follows call order.
void addSubmenu(NSMenu& bar, std::shared_ptr<NSMenu> submenu) {
  auto holder = NSMenuItem::create("");
  holder->setSubmenu(std::move(submenu));
  bar.addItem(holder);
}

}  // namespace

void MainMenu::install(appkit::NSApplication& application, std::string_view appName) {
  const std::string name(appName);
  const NSEventModifierFlags command = NSEventModifierFlags::command;
  auto bar = NSMenu::create();
  addSubmenu(*bar, menu("", {{"About " + name, "orderFrontStandardAboutPanel:"},
                             {},
                             {"Hide " + name, "hide:", "h"},
                             {"Hide Others", "hideOtherApplications:", "h",
                              NSEventModifierFlags::option | command},
                             {"Show All", "unhideAllApplications:"},
                             {},
                             {"Quit " + name, "terminate:", "q"}}));
  addSubmenu(*bar, menu("Edit", {{"Undo", "undo:", "z"},
                                 {"Redo", "redo:", "z", NSEventModifierFlags::shift | command},
                                 {},
                                 {"Cut", "cut:", "x"},
                                 {"Copy", "copy:", "c"},
                                 {"Paste", "paste:", "v"},
                                 {"Select All", "selectAll:", "a"}}));
  // "reloadWeb" has no trailing colon, unlike the other selectors, so it is a selector that takes
  // no sender argument.
  addSubmenu(*bar, menu("View", {{"Reload", "reloadWeb", "r"},
                                 {"Enter Full Screen", "toggleFullScreen:", "f",
                                  NSEventModifierFlags::control | command}}));
  auto window = menu("Window", {{"Minimize", "performMiniaturize:", "m"},
                                {"Zoom", "performZoom:"},
                                {},
                                {"Close", "performClose:", "w"}});
  // The same shared menu object is both registered as the windows menu and placed in the bar.
  application.setWindowsMenu(window);
  addSubmenu(*bar, window);
  application.setMainMenu(bar);
}

}  // namespace quorvane
