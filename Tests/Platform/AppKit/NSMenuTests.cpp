/*
 * Tests menus built by buildMenu. Key equivalents must match key and modifiers exactly, reach into
 * submenus, and skip disabled or hidden items. A dump writes one line per item, and opening,
 * choosing and cancelling tell the delegate. Only one pop-up menu is open at a time, and
 * first-responder selectors reach the application through the main menu. Every case builds a fresh
 * menu, so chosen titles never carry over between cases.
 */
#include "Platform/AppKit/NSMenu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/HeadlessAppKit.hpp"

namespace quorvane::appkit {
namespace {

using Mods = NSEventModifierFlags;

// Heap-held, so the record closure's reference to chosen still points at this object after
// buildMenu returns.
struct Built {
  std::shared_ptr<NSMenu> menu;
  std::vector<std::string> chosen;
};

// A menu like the status menu: a command item, a shifted one, a disabled and a hidden one, and a
// submenu with its own key equivalent.
std::shared_ptr<Built> buildMenu() {
  auto built = std::make_shared<Built>();
  auto& chosen = built->chosen;
  // Each action appends its item's title, which tells the tests which item ran.
  const auto record = [&chosen](NSMenuItem& item) { chosen.push_back(item.title()); };
  built->menu = NSMenu::create();
  auto& menu = built->menu;
  menu->addItem("Open Quorvane", record, "o");
  // Same key as the item above; only the shift in its mask tells them apart.
  auto shares = menu->addItem("Open Shares", record, "o");
  shares->setKeyEquivalentModifierMask(Mods::command | Mods::shift);
  menu->addItem(NSMenuItem::separator());
  menu->addItem(NSMenuItem::sectionHeader("Recent syncs"));
  // The disabled item and the hidden item below both still show in the dump but never answer a key
  // equivalent.
  menu->addItem("Stop recording", record, "r")->setEnabled(false);
  menu->addItem("New note", record, "n")->setHidden(true);
  auto server = NSMenuItem::create("Server");
  auto submenu = NSMenu::create();
  submenu->addItem("Local", record, "l")->setState(NSControlStateValue::on);
  // An upper-case key equivalent counts as shift plus the letter, as the last two cases show.
  auto custom = submenu->addItem("Custom…", record, "U");
  custom->setToolTip("Any address");
  server->setSubmenu(submenu);
  menu->addItem(server);
  return built;
}

TEST(NSMenuKeyEquivalents, MatchModifiersExactlyAndSearchSubmenus) {
  test::HeadlessAppKit desktop;
  struct Case {
    const char* name;
    NSEvent event;
    bool handled;
    const char* chosen;
  };
  // An extra option, or a missing command, is enough to miss. So is shift missing from an
  // upper-case key equivalent.
  const Case cases[] = {
      {"command-O", NSEvent::keyDown("o", Mods::command), true, "Open Quorvane"},
      {"shift-command-O", NSEvent::keyDown("O", Mods::command | Mods::shift), true, "Open Shares"},
      {"option-command-O", NSEvent::keyDown("o", Mods::command | Mods::option), false, ""},
      {"plain O", NSEvent::keyDown("o", Mods::none), false, ""},
      {"disabled item", NSEvent::keyDown("r", Mods::command), false, ""},
      {"hidden item", NSEvent::keyDown("n", Mods::command), false, ""},
      {"in a submenu", NSEvent::keyDown("l", Mods::command), true, "Local"},
      {"upper-case key adds shift", NSEvent::keyDown("u", Mods::command | Mods::shift), true, "Custom…"},
      {"upper-case key without shift", NSEvent::keyDown("u", Mods::command), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh menu per case, so chosen holds at most this case's item.
    auto built = buildMenu();
    EXPECT_EQ(built->menu->performKeyEquivalent(c.event), c.handled);
    if (c.handled) {
      EXPECT_EQ(built->chosen, std::vector<std::string>{c.chosen});
    } else {
      EXPECT_TRUE(built->chosen.empty());
    }
  }
}

TEST(NSMenuKeyEquivalents, DumpShowsTheMenuAsAUserSeesIt) {
  auto built = buildMenu();
  // The dump puts the separator as ---, flags disabled and hidden items, and indents submenu items
  // two spaces under their parent.
  EXPECT_EQ(built->menu->dump(),
            "NSMenuItem \"Open Quorvane\" \xE2\x8C\x98O\n"
            "NSMenuItem \"Open Shares\" \xE2\x87\xA7\xE2\x8C\x98O\n"
            "---\n"
            "Header \"Recent syncs\"\n"
            "NSMenuItem \"Stop recording\" \xE2\x8C\x98R disabled\n"
            "NSMenuItem \"New note\" \xE2\x8C\x98N hidden\n"
            "NSMenuItem \"Server\"\n"
            "  NSMenuItem \"Local\" \xE2\x8C\x98L state=on\n"
            "  NSMenuItem \"Custom…\" \xE2\x87\xA7\xE2\x8C\x98U tooltip=\"Any address\"\n");
}

TEST(NSMenuChoice, OpeningTellsTheDelegateAndChoosingRunsTheItem) {
  test::HeadlessAppKit desktop;
  struct Delegate : NSMenuDelegate {
    int opened = 0, closed = 0;
    void menuWillOpen(NSMenu&) override { ++opened; }
    void menuDidClose(NSMenu&) override { ++closed; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto built = buildMenu();
  built->menu->setDelegate(delegate);
  auto anchor = NSView::create(NSRect(0, 0, 30, 30));
  // Nothing is chosen inside the call, so it returns false. The menu stays open with the location
  // and the weakly held anchor kept in lastPopUp.
  EXPECT_FALSE(built->menu->popUp(nullptr, {0, -6}, anchor));
  EXPECT_EQ(delegate->opened, 1);
  EXPECT_EQ(built->menu->lastPopUp()->location, (NSPoint{0, -6}));
  EXPECT_EQ(built->menu->lastPopUp()->view.lock(), anchor);

  // Index 2 is the separator. It runs nothing, but the menu still closes and the delegate hears
  // it.
  EXPECT_FALSE(built->menu->performActionForItem(2));  // a separator does nothing
  EXPECT_EQ(delegate->closed, 1);
  // Reopens the menu, since choosing below ends with the menu closed.
  built->menu->simulateOpen();
  // Index 1 is "Open Shares".
  EXPECT_TRUE(built->menu->performActionForItem(1));
  EXPECT_EQ(built->chosen, std::vector<std::string>{"Open Shares"});
  EXPECT_FALSE(built->menu->isOpen());
}

// One menu tracks at a time: the popped-up menu is the open pop-up until an item is chosen or its
// tracking is cancelled, and popping up another closes it first. A status menu opened by a click
// is no pop-up.
TEST(NSMenuChoice, ThePoppedUpMenuIsKnownUntilItCloses) {
  test::HeadlessAppKit desktop;
  auto anchor = NSView::create(NSRect(0, 0, 30, 30));
  auto first = buildMenu();
  auto second = buildMenu();
  EXPECT_EQ(NSMenu::openPopUp(), nullptr);
  second->menu->simulateOpen();
  // A menu opened by simulateOpen is not counted as a pop-up.
  EXPECT_EQ(NSMenu::openPopUp(), nullptr);
  second->menu->cancelTracking();

  first->menu->popUp(nullptr, {0, -6}, anchor);
  EXPECT_EQ(NSMenu::openPopUp(), first->menu);
  // Popping up the second menu closes the first one before it opens.
  second->menu->popUp(nullptr, {0, -6}, anchor);
  EXPECT_FALSE(first->menu->isOpen());
  EXPECT_EQ(NSMenu::openPopUp(), second->menu);
  // Choosing an item clears the open pop-up.
  EXPECT_TRUE(second->menu->performActionForItem(0));
  EXPECT_EQ(NSMenu::openPopUp(), nullptr);

  first->menu->popUp(nullptr, {0, -6}, anchor);
  // Cancelling clears it the same way.
  first->menu->cancelTracking();
  EXPECT_EQ(NSMenu::openPopUp(), nullptr);
  // Only the second menu's index 0, "Open Quorvane", ever ran.
  EXPECT_EQ(second->chosen, std::vector<std::string>{"Open Quorvane"});
}

TEST(NSMenuChoice, FirstResponderItemsReachTheApplication) {
  test::HeadlessAppKit desktop;
  int reloads = 0;
  // Items sending reloadWeb run this handler. copy: has no handler, so the app only records it.
  desktop.app->setSelectorHandler("reloadWeb", [&reloads] { ++reloads; });
  auto menu = NSMenu::create();
  // An untitled item that exists to hold the View submenu in the main menu.
  auto view = NSMenuItem::create("");
  auto viewMenu = NSMenu::create("View");
  viewMenu->addItem(NSMenuItem::withSelector("Reload", "reloadWeb", "r"));
  viewMenu->addItem(NSMenuItem::withSelector("Copy", "copy:", "c"));
  view->setSubmenu(viewMenu);
  menu->addItem(view);
  desktop.app->setMainMenu(menu);
  // Both keys are found through the main menu's submenu and count as handled, whether a handler
  // ran or the selector was only recorded.
  EXPECT_TRUE(desktop.app->sendKeyDown(NSEvent::keyDown("r", Mods::command)));
  EXPECT_TRUE(desktop.app->sendKeyDown(NSEvent::keyDown("c", Mods::command)));
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(desktop.app->recordedSelectors(), std::vector<std::string>{"copy:"});
}

}  // namespace
}  // namespace quorvane::appkit
