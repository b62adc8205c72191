#include "Platform/AppKit/NSView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "Platform/AppKit/NSBox.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSImageView.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane::appkit {
namespace {

std::shared_ptr<NSButton> fixedButton(std::string title, CGFloat width, CGFloat height) {
  auto button = NSButton::withTitle(std::move(title), nullptr);
  button->constraints().width = width;
  button->constraints().height = height;
  return button;
}

TEST(NSViewDump, SmallTreeIsOneStableLinePerView) {
  test::HeadlessAppKit desktop;
  auto window = NSWindow::create(NSRect(100, 200, 300, 80), NSWindowStyleMask::borderless);
  window->setTitle("Card");
  window->setAccessibilityLabel("Meeting starting");
  auto row = std::make_shared<NSStackView>();
  row->setIdentifier("row");
  row->setSpacing(6);
  row->setEdgeInsets({10, 12, 10, 12});
  auto title = NSTextField::labelWithString("Design \"review\"");
  title->constraints().width = 120;
  auto join = fixedButton("Join", 60, 30);
  join->setEnabled(false);
  auto dismiss = NSButton::withImage(NSImage::systemSymbol("xmark", "Dismiss"), nullptr);
  dismiss->setIdentifier("dismiss");
  dismiss->setAccessibilityLabel("Dismiss");
  dismiss->setHidden(true);
  auto check = NSButton::checkbox("Show", nullptr);
  check->setState(NSControlStateValue::on);
  check->constraints().width = 50;
  for (const auto& view : std::vector<std::shared_ptr<NSView>>{title, join, dismiss, check}) {
    row->addArrangedSubview(view);
  }
  row->pinToSuperview();
  window->contentView()->addSubview(row);
  window->contentView()->layoutSubtreeIfNeeded();

  // The label is 17 points high (Inter 13), centred in the row between the insets.
  EXPECT_EQ(window->dump(),
            "NSWindow \"Card\" (100, 200, 300, 80) hidden label=\"Meeting starting\"\n"
            "  NSView (0, 0, 300, 80)\n"
            "    NSStackView #row horizontal (0, 0, 300, 80)\n"
            "      NSTextField \"Design \\\"review\\\"\" (12, 31.5, 120, 17)\n"
            "      NSButton \"Join\" disabled (138, 25, 60, 30)\n"
            "      NSButton #dismiss \"\" image=\"symbol:xmark\" (0, 0, 0, 0) hidden label=\"Dismiss\"\n"
            "      Checkbox \"Show\" state=on (204, 31.5, 50, 17)\n");
  const std::string dump = window->dump();
  EXPECT_EQ(dump, window->dump());  // stable
}

TEST(NSStackViewLayout, TitlebarRowWidthIsItsButtonsSpacingAndInsets) {
  // Buttons of 30 x 22, spacing 2, insets 10 and 6: the width is the sum + 2 per gap + 16.
  struct Case {
    const char* name;
    std::vector<CGFloat> widths;
    CGFloat expected;
  };
  const Case cases[] = {{"back and forward", {30, 30}, 78},
                        {"surface row", {30, 30, 30}, 110},
                        {"main row with separator", {30, 1, 30, 30}, 113}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = std::make_shared<NSStackView>();
    row->setSpacing(2);
    row->setEdgeInsets({0, 10, 0, 6});
    for (CGFloat width : c.widths) row->addArrangedSubview(fixedButton("", width, 22));
    EXPECT_EQ(row->fittingSize().width, c.expected);
  }
}

TEST(NSStackViewLayout, SpacersTakeTheSpareLengthAndHiddenViewsTakeNone) {
  auto column = std::make_shared<NSStackView>();
  column->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
  column->setSpacing(10);
  column->setAlignment(NSLayoutAttribute::width);
  auto top = fixedButton("top", 50, 20);
  auto hidden = fixedButton("hidden", 50, 40);
  hidden->setHidden(true);
  auto spacer = NSView::create();
  auto bottom = fixedButton("bottom", 50, 30);
  for (const auto& view : std::vector<std::shared_ptr<NSView>>{top, hidden, spacer, bottom}) {
    column->addArrangedSubview(view);
  }
  column->setCustomSpacing(4, top);
  EXPECT_EQ(column->fittingSize().height, 20 + 4 + 0 + 10 + 30);
  column->setFrame(NSRect(0, 0, 80, 200));
  column->layout();
  // The first arranged view is at the top (y grows upwards).
  EXPECT_EQ(top->frame(), NSRect(0, 180, 80, 20));
  EXPECT_EQ(spacer->frame(), NSRect(0, 40, 80, 136));
  EXPECT_EQ(bottom->frame(), NSRect(0, 0, 80, 30));

  // Removing a view from its superview also stops arranging it.
  bottom->removeFromSuperview();
  EXPECT_EQ(column->arrangedSubviews().size(), 3u);
  column->removeArrangedSubview(top);
  EXPECT_EQ(top->superview(), column);  // only no longer arranged, as on the platform
}

TEST(NSStackViewLayout, TooLongTextGivesWayBeforeTheButtons) {
  // The card's row: a text column that resists compression weakly beside fixed buttons.
  auto row = std::make_shared<NSStackView>();
  row->setSpacing(6);
  auto text = NSTextField::labelWithString(std::string(200, 'x'));
  text->setContentCompressionResistancePriority(NSLayoutPriorityDefaultLow,
                                                NSUserInterfaceLayoutOrientation::horizontal);
  text->constraints().minWidth = 140;
  auto join = fixedButton("Join and record", 120, 30);
  row->addArrangedSubview(text);
  row->addArrangedSubview(join);
  row->setFrame(NSRect(0, 0, 300, 40));
  row->layout();
  EXPECT_EQ(text->frame().width(), 300 - 6 - 120);
  EXPECT_EQ(join->frame(), NSRect(180, 5, 120, 30));
  row->setFrame(NSRect(0, 0, 200, 40));
  row->layout();
  EXPECT_EQ(text->frame().width(), 140);  // never below its minimum
}

// A column given less height than its views need cuts the views nearest its end first (the content
// runs off there), never one that resists compression more than another that can still give, and a
// row only after single views: cutting a row cuts every view as tall as it at once. A view cut to
// nothing gives up the 10-point gap before it too, so no empty band is left where it was.
TEST(NSStackViewLayout, TooShortColumnCutsTheViewsNearestItsEndFirst) {
  struct Case {
    const char* name;
    CGFloat missing;
    std::vector<CGFloat> heights;  // title, first, stiff, last, row
  };
  // Labels are 17 points high, the row's buttons 23.
  const Case cases[] = {{"a little", 10, {17, 17, 17, 7, 23}},
                        {"the last label and part of its gap", 20, {17, 17, 17, 0, 23}},
                        {"the last label with its gap, then the first", 40, {17, 4, 17, 0, 23}},
                        {"both weak labels with their gaps, then the title", 60,
                         {11, 0, 17, 0, 23}},
                        {"every label but the stiff one, then the row", 90, {0, 0, 17, 0, 14}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto column = std::make_shared<NSStackView>();
    column->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
    column->setAlignment(NSLayoutAttribute::leading);
    column->setSpacing(10);
    auto title = NSTextField::labelWithString("Design review");
    auto first = NSTextField::labelWithString("Last time");
    auto stiff = NSTextField::labelWithString("Starts in 5 minutes");
    stiff->setContentCompressionResistancePriority(NSLayoutPriorityRequired,
                                                   NSUserInterfaceLayoutOrientation::vertical);
    auto last = NSTextField::labelWithString("Only you");
    auto row = NSStackView::withViews(
        {NSButton::withTitle("Capture", nullptr), NSButton::withTitle("Later", nullptr)});
    const std::vector<std::shared_ptr<NSView>> views{title, first, stiff, last, row};
    for (const auto& view : views) column->addArrangedSubview(view);
    ASSERT_EQ(row->fittingSize().height, 23);
    const CGFloat height = column->fittingSize().height - c.missing;
    column->setFrame(NSRect(0, 0, 200, height));
    column->layout();
    std::vector<CGFloat> heights;
    for (const auto& view : views) heights.push_back(view->frame().height());
    EXPECT_EQ(heights, c.heights);
    EXPECT_EQ(row->frame().minY(), 0);  // the row stays at the column's end
  }
}

// A row aligned by first baseline sets each view's text on one line, whatever its font or bezel:
// the view whose text sits lowest in it stays at the top, the others move down, and the row grows
// to hold them all. A view without text stays at the top.
TEST(NSStackViewLayout, FirstBaselineRowSetsEveryTextOnOneLine) {
  const auto labelIn = [](NSFont font) {
    auto label = NSTextField::labelWithString("Upload failed");
    label->setFont(font);
    return std::static_pointer_cast<NSView>(label);
  };
  const auto column = [&labelIn] {
    auto stack = NSStackView::withViews(
        {labelIn(NSFont::systemFont(11)), labelIn(NSFont::systemFont(11))});
    stack->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
    stack->setEdgeInsets({6, 0, 6, 0});
    return std::static_pointer_cast<NSView>(stack);
  };
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<NSView>> views;
  };
  const Case cases[] = {
      {"title and small print",
       {labelIn(NSFont::systemFont(15, NSFontWeight::semibold)), NSView::create(),
        labelIn(NSFont::systemFont(11))}},
      {"large digits and a status", {labelIn(NSFont::monospacedDigitSystemFont(28, NSFontWeight::semibold)),
                                     labelIn(NSFont::systemFont(13, NSFontWeight::medium))}},
      {"a label beside a button", {labelIn(NSFont::systemFont(11)), NSButton::withTitle("Retry", nullptr)}},
      {"a label beside a column of labels", {labelIn(NSFont::systemFont(15)), column()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = std::make_shared<NSStackView>();
    row->setAlignment(NSLayoutAttribute::firstBaseline);
    row->setEdgeInsets({5, 5, 5, 5});
    for (const auto& view : c.views) row->addArrangedSubview(view);
    row->setFrame(NSRect(0, 0, 400, row->fittingSize().height));
    row->layoutSubtreeIfNeeded();
    std::optional<CGFloat> line;
    CGFloat highestTop = 0;
    for (const auto& view : c.views) {
      const NSRect frame = view->frame();
      highestTop = std::max(highestTop, frame.maxY());
      EXPECT_GE(frame.minY(), 5) << "a view runs into the bottom inset";
      const auto baseline = view->firstBaselineOffsetFromTop();
      if (!baseline) {
        EXPECT_EQ(frame.maxY(), row->frame().height() - 5) << "a view without text";
        continue;
      }
      EXPECT_EQ(frame.height(), view->fittingSize().height) << "a view was cut";
      const CGFloat y = frame.maxY() - *baseline;
      if (!line) line = y;
      EXPECT_NEAR(y, *line, 1e-9);
    }
    EXPECT_EQ(highestTop, row->frame().height() - 5);
  }
  // A label's first baseline is where its first line is drawn: one ascent below its top.
  const auto label = labelIn(NSFont::systemFont(15));
  EXPECT_EQ(label->firstBaselineOffsetFromTop(), NSFont::systemFont(15).ascent());
}

// A view pinned at the top whose bottom must stay at least some distance above its superview's
// bottom: it keeps its own height while that fits and is cut to the space left when it does not;
// the superview's fitting height makes room for the distance.
TEST(NSViewLayout, BottomAtLeastADistanceCapsAViewPinnedAtTheTop) {
  struct Case {
    const char* name;
    CGFloat ownHeight;
    CGFloat expectedHeight;
  };
  const Case cases[] = {{"short content keeps its height", 30, 30},
                        {"exactly fitting", 64, 64},
                        {"tall content is cut to the space left", 500, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto container = NSView::create(NSRect(0, 0, 200, 100));
    auto content = NSView::create();
    content->constraints().height = c.ownHeight;
    auto child = NSStackView::withViews({content});
    child->constraints().top = 18;
    child->constraints().leading = 18;
    child->constraints().trailing = 18;
    child->constraints().minBottom = 18;
    container->addSubview(child);
    container->layoutSubtreeIfNeeded();
    EXPECT_EQ(child->frame(), NSRect(18, 100 - 18 - c.expectedHeight, 164, c.expectedHeight));
    EXPECT_EQ(container->fittingSize().height, 18 + c.ownHeight + 18);
  }
}

TEST(NSButtonClick, DisabledOrHiddenButtonSendsNothing) {
  struct Case {
    const char* name;
    bool enabled;
    bool hidden;
    bool ancestorHidden;
    bool sends;
  };
  const Case cases[] = {{"enabled and visible", true, false, false, true},
                        {"disabled", false, false, false, false},
                        {"hidden", true, true, false, false},
                        {"in a hidden container", true, false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto container = NSView::create(NSRect(0, 0, 100, 100));
    int sent = 0;
    auto box = NSButton::checkbox("Notify me", [&sent](NSControl&) { ++sent; });
    box->setFrame(NSRect(10, 10, 80, 20));
    box->setEnabled(c.enabled);
    box->setHidden(c.hidden);
    container->setHidden(c.ancestorHidden);
    container->addSubview(box);
    EXPECT_EQ(box->performClick(), c.sends);
    box->mouseDown(NSEvent::mouseDown({20, 20}));
    EXPECT_EQ(sent, c.sends ? 2 : 0);
    // A checkbox flips before its action, and only when the click counts.
    EXPECT_EQ(box->state(), NSControlStateValue::off);
  }
}

TEST(NSViewHitTest, FindsTheDeepestVisibleViewThroughFlippedViews) {
  test::HeadlessAppKit desktop;
  auto window = NSWindow::create(NSRect(0, 0, 200, 100), NSWindowStyleMask::borderless);
  struct Flipped : NSView {
    using NSView::NSView;
    bool isFlipped() const override { return true; }
  };
  auto flipped = std::make_shared<Flipped>(NSRect(0, 50, 200, 50));
  int clicks = 0;
  auto button = NSButton::withTitle("Go", [&clicks](NSControl&) { ++clicks; });
  button->setFrame(NSRect(10, 5, 40, 20));  // 5 points below the flipped view's top
  flipped->addSubview(button);
  window->contentView()->addSubview(flipped);
  // Window y = 100 - 5 - 10 = 85 is inside the button.
  EXPECT_EQ(window->sendMouseDown(NSEvent::mouseDown({20, 85})), button);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(window->sendMouseDown(NSEvent::mouseDown({20, 60})), flipped);
  // The button spans window y 75...95; its own origin is its bottom-left corner.
  EXPECT_EQ(button->convertTo(NSPoint{0, 0}, nullptr), (NSPoint{10, 75}));
  EXPECT_EQ(flipped->convertTo(NSPoint{0, 0}, nullptr), (NSPoint{0, 100}));
}

}  // namespace
}  // namespace quorvane::appkit
