/*
 * Exercises the application object on a headless desktop. It covers termination through a
 * delegate, both refused and accepted, and via the main menu action. It also covers a status item
 * whose click opens its menu, a transient popover that closes when the app resigns active, and
 * workspace display options and URL opening.
 */
#include "Platform/AppKit/NSApplication.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/NSPopover.hpp"
#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane::appkit {
namespace {

// Logs each delegate call and answers applicationShouldTerminate with answer, which refuses by
// default. Once launched, it posts a terminate so run() can end.
struct QuitDelegate : NSApplicationDelegate {
  NSApplicationTerminateReply answer = NSApplicationTerminateReply::terminateCancel;
  std::vector<std::string> calls;
  NSApplicationTerminateReply applicationShouldTerminate(NSApplication&) override {
    calls.push_back("shouldTerminate");
    return answer;
  }
  void applicationWillTerminate(NSApplication&) override { calls.push_back("willTerminate"); }
  void applicationDidFinishLaunching(NSApplication& app) override {
    calls.push_back("didFinishLaunching");
    // The terminate runs on the next loop turn, after launching has finished rather than inside
    // the callback.
    app.mainLoop().post([&app] { app.terminate(); });
  }
};

TEST(NSApplicationTermination, RefusedQuitReturnsToTheCallerAndChangesNothing) {
  test::HeadlessAppKit desktop;
  auto delegate = std::make_shared<QuitDelegate>();
  desktop.app->setDelegate(delegate);
  bool relaunchAfterQuit = true;  // what Restart does around the request
  // Asks the delegate directly. A refusal returns here instead of ending the app.
  const auto reply = desktop.app->terminate();
  if (reply != NSApplicationTerminateReply::terminateNow) relaunchAfterQuit = false;
  EXPECT_EQ(reply, NSApplicationTerminateReply::terminateCancel);
  EXPECT_FALSE(relaunchAfterQuit);
  EXPECT_FALSE(desktop.app->isTerminating());
  // A refused quit never reaches willTerminate.
  EXPECT_EQ(delegate->calls, std::vector<std::string>{"shouldTerminate"});
}

TEST(NSApplicationTermination, AcceptedQuitRunsTheShutdownStepsAndEndsTheRun) {
  test::HeadlessAppKit desktop;
  auto delegate = std::make_shared<QuitDelegate>();
  delegate->answer = NSApplicationTerminateReply::terminateNow;
  desktop.app->setDelegate(delegate);
  // Returns only because the posted terminate was accepted and stopped the loop.
  desktop.app->run();  // returns because the posted quit stopped the loop
  EXPECT_TRUE(desktop.app->isTerminating());
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didFinishLaunching", "shouldTerminate",
                                                       "willTerminate"}));
  // Quit from the main menu goes through the same request.
  delegate->calls.clear();
  // Returns true as a handled action. It asks shouldTerminate again even though termination has
  // already started.
  EXPECT_TRUE(desktop.app->sendAction("terminate:"));
  EXPECT_EQ(delegate->calls.front(), "shouldTerminate");
}

TEST(NSStatusItemClick, OpensItsMenuAndDumpsButtonAndMenu) {
  test::HeadlessAppKit desktop;
  auto item = NSStatusBar::system().statusItem(NSVariableStatusItemLength);
  item->button()->setImage(NSImage::systemSymbol("waveform", std::nullopt));
  item->button()->setTitle(" Standup in 5 min");
  item->button()->setToolTip("Quorvane: Idle");
  item->button()->setAccessibilityLabel("Quorvane: Idle");
  auto menu = NSMenu::create();
  menu->addItem("Quit Quorvane", nullptr, "q");
  item->setMenu(menu);
  // The click opens the item's menu and returns it.
  EXPECT_EQ(item->simulateClick(), menu);
  EXPECT_TRUE(menu->isOpen());
  // The button's title, image, tooltip and label come first, then each menu item, indented two
  // spaces, with its key glyph and upper-case key.
  EXPECT_EQ(item->dump(),
            "NSStatusItem \" Standup in 5 min\" image=\"symbol:waveform template\" "
            "tooltip=\"Quorvane: Idle\" label=\"Quorvane: Idle\"\n"
            "  NSMenuItem \"Quit Quorvane\" \xE2\x8C\x98Q\n");
  // The newest item is last in the list.
  EXPECT_EQ(NSStatusBar::system().statusItems().back(), item);
}

TEST(NSPopoverShowing, TransientPopoverClosesWhenTheApplicationResignsActive) {
  test::HeadlessAppKit desktop;
  struct Delegate : NSPopoverDelegate {
    int closed = 0;
    // Counts closes so a second report would show.
    void popoverDidClose(NSPopover&) override { ++closed; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto popover = NSPopover::create();
  popover->setBehavior(NSPopoverBehavior::transient);
  popover->setContentViewController(std::make_shared<NSViewController>());
  popover->setContentSize({360, 220});
  popover->setDelegate(delegate);
  auto anchorWindow = NSWindow::create(NSRect(100, 800, 40, 24), NSWindowStyleMask::borderless);
  popover->show(NSRect(0, 0, 40, 24), anchorWindow->contentView(), NSRectEdge::minY);
  EXPECT_TRUE(popover->isShown());
  // Centred under the anchor, 6 points below it.
  EXPECT_EQ(popover->window()->frame(), NSRect(-60, 574, 360, 220));
  desktop.app->activate();
  // A transient popover closes when the app stops being active.
  desktop.app->resignActive();
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(delegate->closed, 1);
  popover->performClose();  // already closed: no second report
  EXPECT_EQ(delegate->closed, 1);
}

TEST(NSWorkspaceDisplayOptions, ChangeIsPostedToObserversThatStillLive) {
  test::HeadlessAppKit desktop;
  auto workspace = NSWorkspace::shared();
  // The observation lives only as long as owner. Once owner is reset, the observer block is
  // skipped.
  auto owner = std::make_shared<int>(0);
  int renders = 0;
  const auto observation = workspace->notificationCenter().addObserver(
      NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification, owner, [&renders] { ++renders; });
  workspace->setAccessibilityDisplayOptions({.differentiateWithoutColor = true});
  // Setting an unchanged value posts nothing, so renders stays 1.
  workspace->setAccessibilityDisplayOptions({.differentiateWithoutColor = true});  // no change
  EXPECT_EQ(renders, 1);
  EXPECT_TRUE(workspace->accessibilityDisplayShouldDifferentiateWithoutColor());
  owner.reset();
  workspace->setAccessibilityDisplayOptions({.increaseContrast = true});
  EXPECT_EQ(renders, 1);

  EXPECT_TRUE(workspace->open(URL::fromString("https://app.example/meetings").value()));
  // A URL without a scheme is refused and not recorded, so only the first URL is in openedURLs.
  EXPECT_FALSE(workspace->open(URL::fromString("meetings/new").value()));  // no scheme: refused
  EXPECT_EQ(desktop.workspace->openedURLs, std::vector<std::string>{"https://app.example/meetings"});
}

}  // namespace
}  // namespace quorvane::appkit
