#include "Platform/AppKit/WindowPainter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/AppKit/NSBox.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Support/HeadlessAppKit.hpp"

namespace quorvane::appkit {
namespace {

// A custom view that paints its bounds through the draw override.
struct Swatch : NSView {
  using NSView::NSView;
  void draw(NSRect, cg::CGContext& context) override {
    context.setFillColor(cg::CGColor::genericRGB(0, 0, 1, 1));
    context.fill(bounds());
  }
};

TEST(WindowPainter, PictureIsFrameTimesScaleWithViewsWhereTheirFramesAre) {
  test::HeadlessAppKit desktop;
  auto panel = NSPanel::create(NSRect(0, 0, 200, 100), NSWindowStyleMask::nonactivatingPanel);
  panel->setBackgroundColor(NSColor::calibratedWhite(1, 1));
  auto content = panel->contentView();
  auto red = NSView::create(NSRect(0, 0, 50, 50));  // bottom-left quarter
  red->setWantsLayer(true);
  red->layer().backgroundColor = cg::CGColor::genericRGB(1, 0, 0, 1);
  content->addSubview(red);
  content->addSubview(std::make_shared<Swatch>(NSRect(150, 50, 50, 50)));  // top-right
  auto hidden = NSView::create(NSRect(0, 50, 50, 50));
  hidden->setWantsLayer(true);
  hidden->layer().backgroundColor = cg::CGColor::genericRGB(0, 1, 0, 1);
  hidden->setHidden(true);
  content->addSubview(hidden);
  auto label = NSTextField::labelWithString("Meeting starting");
  label->setFrame(NSRect(60, 40, 90, 20));
  content->addSubview(label);

  const auto image = WindowPainter::render(*panel, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 400u);
  EXPECT_EQ(image->height(), 200u);
  // Pixels count from the top-left corner.
  EXPECT_EQ(image->pixel(10, 190), (cg::RGBA8{255, 0, 0, 255}));
  EXPECT_EQ(image->pixel(390, 10), (cg::RGBA8{0, 0, 255, 255}));
  EXPECT_EQ(image->pixel(10, 10), (cg::RGBA8{255, 255, 255, 255}));  // the hidden view is not drawn
  bool inked = false;
  for (std::size_t x = 120; x < 300 && !inked; ++x) {
    for (std::size_t y = 80; y < 120 && !inked; ++y) inked = image->pixel(x, y).red < 128;
  }
  EXPECT_TRUE(inked) << "the label's text left no dark pixel";
}

// A label given less height than its lines shows no line after the first that does not fit whole,
// and nothing past its frame, so a view cut by the layout never paints over the views beside it.
TEST(WindowPainter, AViewCutShortPaintsOnlyWithinItsFrame) {
  test::HeadlessAppKit desktop;
  auto panel = NSPanel::create(NSRect(0, 0, 200, 100), NSWindowStyleMask::nonactivatingPanel);
  panel->setBackgroundColor(NSColor::calibratedWhite(1, 1));
  auto label = NSTextField::labelWithString("Walk through the numbers\nDecide on the rollout");
  label->setLineBreakMode(NSLineBreakMode::byTruncatingTail);
  label->setMaximumNumberOfLines(2);
  ASSERT_EQ(label->intrinsicContentSize().height, 34);  // two lines of 17
  label->setFrame(NSRect(10, 40, 180, 25));             // one line and a half
  panel->contentView()->addSubview(label);

  const auto image = WindowPainter::render(*panel, 2);
  ASSERT_TRUE(image);
  const auto inkedRows = [&](std::size_t top, std::size_t bottom) {
    for (std::size_t y = top; y < bottom; ++y) {
      for (std::size_t x = 0; x < image->width(); ++x) {
        if (image->pixel(x, y).red < 200) return true;
      }
    }
    return false;
  };
  // Pixels count from the top: the frame spans rows 70 to 120, its first line rows 70 to 104.
  EXPECT_TRUE(inkedRows(70, 104));
  EXPECT_FALSE(inkedRows(104, 120)) << "a line that does not fit whole is drawn";
  EXPECT_FALSE(inkedRows(120, 200)) << "the label paints below its frame";
}

TEST(WindowPainter, WritesAPictureOfAPanelForPeople) {
  test::HeadlessAppKit desktop;
  auto panel = NSPanel::create(NSRect(0, 0, 392, 220), NSWindowStyleMask::titled |
                                                            NSWindowStyleMask::closable |
                                                            NSWindowStyleMask::utilityWindow);
  panel->setTitle("Quorvane");
  auto column = std::make_shared<NSStackView>();
  column->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
  column->setAlignment(NSLayoutAttribute::leading);
  column->setEdgeInsets({16, 16, 16, 16});
  auto title = NSTextField::labelWithString("Weekly sync");
  title->setFont(NSFont::systemFont(15, NSFontWeight::semibold));
  column->addArrangedSubview(title);
  column->addArrangedSubview(NSTextField::labelWithString("Duration 0:42 · Upload failed"));
  column->addArrangedSubview(NSButton::withTitle("Retry", nullptr));
  column->addArrangedSubview(NSButton::checkbox("Keep local audio", nullptr));
  column->pinToSuperview();
  panel->contentView()->addSubview(column);
  panel->contentView()->layoutSubtreeIfNeeded();

  const auto path = std::filesystem::path(QUORVANE_ARTIFACTS_DIR) / "AppKit" / "upload-panel.png";
  ASSERT_TRUE(WindowPainter::writePNG(*panel, path, 2));
  const auto png = cg::CGImage::fromPNGData([&] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width(), 784u);
  EXPECT_EQ(png->height(), static_cast<std::size_t>((220 + kTitlebarHeight) * 2));
}

// The large control size is the platform's large push button: taller than the regular 23 points,
// with a title drawn larger, and the bezel takes the whole frame the layout gives it.
TEST(WindowPainter, LargePushButtonIsTallerAndDrawsALargerTitle) {
  test::HeadlessAppKit desktop;
  struct Case {
    NSControlSize size;
    CGFloat height;
    std::size_t inkRows = 0;
  };
  Case cases[] = {{NSControlSize::regular, 23}, {NSControlSize::large, 28}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.height);
    auto panel = NSPanel::create(NSRect(0, 0, 240, 60), NSWindowStyleMask::nonactivatingPanel);
    panel->setBackgroundColor(NSColor::calibratedWhite(1, 1));
    auto button = NSButton::withTitle("Sign in with Google", nullptr);
    button->setControlSize(c.size);
    const NSSize size = button->intrinsicContentSize();
    EXPECT_EQ(size.height, c.height);
    button->setFrame(NSRect(10, 10, size.width, size.height));
    panel->contentView()->addSubview(button);
    const auto image = WindowPainter::render(*panel, 1);
    ASSERT_TRUE(image);
    // Rows with dark ink inside the bezel, away from its outline: the title's height.
    for (std::size_t y = 60 - 10 - static_cast<std::size_t>(size.height) + 3; y < 60 - 13; ++y) {
      for (std::size_t x = 16; x < 10 + static_cast<std::size_t>(size.width) - 6; ++x) {
        if (image->pixel(x, y).red < 128) {
          ++c.inkRows;
          break;
        }
      }
    }
  }
  EXPECT_GT(cases[1].inkRows, cases[0].inkRows) << "the large title is not drawn larger";
}

TEST(WindowPainter, FixedDarkAppearanceResolvesDynamicColours) {
  test::HeadlessAppKit desktop;
  auto card = NSPanel::create(NSRect(0, 0, 120, 40), NSWindowStyleMask::nonactivatingPanel);
  card->setOpaque(false);
  card->setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
  auto fill = NSBox::separator();
  fill->setBoxType(NSBoxType::custom);
  fill->setFillColor(NSColor::controlBackgroundColor());  // white in light, near black in dark
  fill->setFrame(NSRect(0, 0, 60, 40));
  card->contentView()->addSubview(fill);

  const auto image = WindowPainter::render(*card, 1);
  ASSERT_TRUE(image);
  EXPECT_LT(image->pixel(30, 20).red, 64);
  EXPECT_EQ(image->pixel(100, 20).alpha, 0);  // not opaque: nothing behind the views
  // The appearance in effect outside the painting is left as it was.
  EXPECT_EQ(NSAppearance::current().name(), NSAppearanceNameAqua);
}

}  // namespace
}  // namespace quorvane::appkit
