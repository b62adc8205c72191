/*
 * Exercises DragRegionView, a strip whose presses drag the window except over a list of exclusion
 * rectangles. Each new list is clipped to the strip's bounds and replaces the old one. Hit testing
 * maps container points into the strip's flipped coordinates and lets points inside an exclusion
 * go through. A double click instead acts on the AppleActionOnDoubleClick preference, read through
 * the defaults the strip was given.
 */
#include "QuorvaneApp/WebShell/DragRegionView.hpp"

#include <gtest/gtest.h>

#include "Platform/AppKit/NSWindow.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane {
namespace {

using appkit::NSEvent;
using appkit::NSPoint;
using appkit::NSRect;

TEST(DragRegionView, ExclusionsAreClippedToTheStripAndReplacedWhole) {
  struct Case {
    const char* name;
    NSRect strip;
    std::vector<NSRect> given;
    std::vector<NSRect> kept;
  };
  // Each given rectangle is intersected with the strip. With y 20 and height 40 against a 36-high
  // strip, height 16 is kept; with x 790 and width 40 against an 800-wide strip, width 10 is kept.
  // Empty results are dropped and the rest keep their order. An unsized strip yields a single 1 x
  // 1 rectangle at the origin.
  const Case cases[] = {
      {"inside", NSRect(0, 0, 800, 36), {NSRect(10, 4, 30, 28)}, {NSRect(10, 4, 30, 28)}},
      {"extends below", NSRect(0, 0, 800, 36), {NSRect(10, 20, 30, 40)}, {NSRect(10, 20, 30, 16)}},
      {"entirely below", NSRect(0, 0, 800, 36), {NSRect(10, 40, 30, 10)}, {}},
      {"zero width", NSRect(0, 0, 800, 36), {NSRect(10, 4, 0, 10)}, {}},
      {"past the right edge", NSRect(0, 0, 800, 36), {NSRect(790, 0, 40, 36)}, {NSRect(790, 0, 10, 36)}},
      {"order kept", NSRect(0, 0, 800, 36),
       {NSRect(500, 0, 10, 10), NSRect(900, 0, 5, 5), NSRect(20, 0, 10, 10)},
       {NSRect(500, 0, 10, 10), NSRect(20, 0, 10, 10)}},
      {"not laid out: 1 x 1 at the origin", NSRect(0, 0, 0, 0),
       {NSRect(0, 0, 30, 30), NSRect(2, 0, 30, 30)}, {NSRect(0, 0, 1, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto strip = std::make_shared<DragRegionView>(c.strip, UserDefaults::inMemory());
    // An earlier list is set first, so each case shows that the new list replaces it rather than
    // adding to it.
    strip->setExclusions({NSRect(0, 0, 1, 1), NSRect(100, 0, 5, 5)});
    strip->setExclusions(c.given);
    EXPECT_EQ(strip->exclusions(), c.kept);
  }
  auto strip = std::make_shared<DragRegionView>(NSRect(0, 0, 800, 36), UserDefaults::inMemory());
  strip->setExclusions({NSRect(0, 0, 10, 10)});
  // An empty list clears every exclusion.
  strip->setExclusions({});
  EXPECT_TRUE(strip->exclusions().empty());
}

TEST(DragRegionView, PressesOverPageControlsGoThroughToThePage) {
  test::HeadlessAppKit desktop;
  // The strip lies over the top 36 points of a 400-point-high container; its coordinates are
  // flipped, the container's are not.
  auto container = appkit::NSView::create(NSRect(0, 0, 800, 400));
  // Strip y is 400 minus container y. Container y 396 is strip y 4, the exclusion's top edge,
  // which counts as inside, while 396.1 is 3.9, just above it. Right and bottom edges lie outside:
  // x 140 misses the exclusion, and container y 364, which is strip y 36, misses the strip.
  auto strip = std::make_shared<DragRegionView>(NSRect(0, 364, 800, 36), UserDefaults::inMemory());
  container->addSubview(strip);
  strip->setExclusions({NSRect(100, 4, 40, 28)});
  struct Case {
    const char* name;
    NSPoint inContainer;
    bool stripHit;
  };
  const Case cases[] = {
      {"open strip", {50, 390}, true},
      {"inside an exclusion", {110, 380}, false},
      {"exclusion's top edge (strip y 4)", {100, 396}, false},
      {"just above the exclusion (strip y 3.9)", {110, 396.1}, true},
      {"exclusion's right edge is outside it", {140, 380}, true},
      {"below the strip", {50, 300}, false},
      {"strip's bottom edge is outside it", {50, 364}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a hit that returns the strip itself means it takes the press; anything else lets the
    // press through.
    EXPECT_EQ(strip->hitTest(c.inContainer) == strip, c.stripHit);
  }
}

TEST(DragRegionView, DoubleClickFollowsTheSystemPreferenceOtherClicksDrag) {
  test::HeadlessAppKit desktop;
  struct Case {
    const char* name;
    std::optional<PropertyListValue> preference;
    int clicks;
    bool drags;
    bool miniaturizes;
    bool zooms;
  };
  const Case cases[] = {
      {"single click", std::nullopt, 1, true, false, false},
      {"triple click", PropertyListValue("Minimize"), 3, true, false, false},
      {"double click, no preference", std::nullopt, 2, false, false, true},
      {"double click, Maximize", PropertyListValue("Maximize"), 2, false, false, true},
      {"double click, Minimize", PropertyListValue("Minimize"), 2, false, true, false},
      {"double click, None", PropertyListValue("None"), 2, false, false, false},
      {"double click, not a text", PropertyListValue(true), 2, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preference lives in the global domain, read through the application's own.
    auto global = UserDefaults::inMemory();
    auto standard = UserDefaults::inMemory();
    standard->setFallback(global);
    // An unset key and a non-text value both fall back to zooming, as Maximize does; None leaves
    // the window as it was.
    if (c.preference) global->set("AppleActionOnDoubleClick", *c.preference);
    auto window = appkit::NSWindow::create(NSRect(0, 0, 1180, 780),
                                           appkit::NSWindowStyleMask::titled |
                                               appkit::NSWindowStyleMask::fullSizeContentView);
    // The strip covers the top 36 points of the 780-high content, so the press at y 770 lands 26
    // points into it.
    auto strip = std::make_shared<DragRegionView>(NSRect(0, 744, 1180, 36), standard);
    window->contentView()->addSubview(strip);
    window->orderFront();
    const NSRect before = window->frame();
    EXPECT_EQ(window->sendMouseDown(NSEvent::mouseDown({600, 770}, c.clicks)), strip);
    EXPECT_EQ(window->dragCount(), c.drags ? 1 : 0);
    EXPECT_EQ(window->isMiniaturized(), c.miniaturizes);
    EXPECT_EQ(window->isZoomed(), c.zooms);
    // Only zooming may move or resize the window, so every other case keeps the frame it had
    // before the press.
    if (!c.zooms) {
      EXPECT_EQ(window->frame(), before);
    }
  }
}

}  // namespace
}  // namespace quorvane
