/*
 * Draws the dictation pill and places it on screen. A PillView paints whatever presentation it
 * holds into a floating panel that never activates; create builds that panel once. show stores
 * each presentation on the view, sizes the panel with height, places it with frame and asks for a
 * redraw. It then arms a one-shot dwell timer whose expiry calls hide. Text that is too wide is
 * cut by a binary search over grapheme clusters using measured widths. The timer holds the
 * controller only weakly, so a controller released first is never touched by it.
 */
#include "QuorvaneApp/Dictation/DictationPillController.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/CoreGraphics/CGContext.hpp"
#include "Platform/CoreGraphics/CGPath.hpp"
#include "Platform/CoreGraphics/CTLine.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Dispatch/OneShotTimer.hpp"
#include "Platform/Foundation/Text.hpp"
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"
#include "QuorvaneCaptureKit/GlyphRenderer.hpp"

namespace quorvane {

using appkit::CGFloat;
using appkit::NSColor;
using appkit::NSRect;
using cg::CGColor;
using cg::CTFont;
using cg::CTFontWeight;
using cg::CTLine;
using Presentation = DictationPillPresentation;

namespace {

constexpr CGFloat kWidth = Presentation::width;
constexpr CGFloat kLineHeight = 20;
constexpr CGFloat kMargin = 14;
constexpr CGFloat kHUDGap = 8;
// The single-character ellipsis is measured and drawn as part of any cut line, so fitting leaves
// room for it.
constexpr std::string_view kEllipsis = "\u2026";
// The level each meter bar lights at, and its height then as a share of the meter's.
constexpr std::array<double, 5> kMeterThresholds = {0.16, 0.32, 0.48, 0.64, 0.80};
constexpr std::array<double, 5> kMeterHeights = {0.52, 0.64, 0.76, 0.88, 1.0};
// With five bars each 2 points wide, this 34-point width leaves (34 − 10) / 4 = 6 points between
// bars, so the bars start at x 0, 8, 16, 24 and 32, and the last one ends exactly at 34.
constexpr NSRect kMeterSize{0, 0, 34, 10};

CGColor accentGreen() { return CGColor::genericRGB(198 / 255.0, 242 / 255.0, 78 / 255.0, 1); }

// One line of text whose point is the bottom-left corner of its line box, as drawing a string at a
// point does.
void drawText(cg::CGContext& context, std::string text, CTFont font, CGColor color, CGFloat x,
              CGFloat y) {
  // The baseline is raised by the font's descent, so descenders stay inside a box whose bottom
  // edge is y rather than hanging below it.
  context.setTextPosition(x, y + font.descent());
  context.draw(CTLine(std::move(text), font, color));
}

CGFloat widthOf(std::string_view text, CTFont font) {
  // Colour has no effect on the width, so black is used just to build a measurable line.
  return CTLine(std::string(text), font, CGColor::black()).typographicWidth();
}

// Concatenates pieces [from, to); gives an empty string when from >= to.
std::string join(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += pieces[i];
  return text;
}

// The characters [begin, end) of a text that fit a width on one line, with an ellipsis standing for
// what was cut at the head (the newest words stay visible) or at the tail.
struct FittedLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool cutHead = false;
  bool cutTail = false;
};

FittedLine fit(const std::vector<std::string_view>& characters, CTFont font, CGFloat width,
               bool truncatesHead) {
  const std::size_t count = characters.size();
  // When the whole text fits, nothing is cut and no ellipsis is shown.
  if (widthOf(join(characters, 0, count), font) <= width) return {0, count};
  // The widths grow with every character kept: search for the most that still fit.
  std::size_t low = 0;
  std::size_t high = count;
  while (low < high) {
    // Rounds up so the loop still moves when high is low + 1. For example, with 10 characters it
    // tries 5; if 5 fit it tries 8; if 8 is too wide, high becomes 7 and it tries 6. A result of 0
    // is accepted without measuring, so a box narrower than the ellipsis still shows the ellipsis
    // alone.
    const std::size_t kept = (low + high + 1) / 2;
    const std::string candidate =
        truncatesHead ? std::string(kEllipsis) + join(characters, count - kept, count)
                      : join(characters, 0, kept) + std::string(kEllipsis);
    if (widthOf(candidate, font) <= width) {
      low = kept;
    } else {
      high = kept - 1;
    }
  }
  // Cutting at the head keeps the last low characters, so the newest words stay visible.
  if (truncatesHead) return {count - low, count, true, false};
  return {0, low, false, true};
}

}  // namespace

class DictationPillController::PillView final : public appkit::NSView {
 public:
  std::optional<Presentation> presentation;
  NSColor recordingRed = NSColor::systemRed();

  // Draws nothing until a presentation has been set. Coordinates run bottom-up, so later lines sit
  // at smaller y.
  void draw(NSRect, cg::CGContext& context) override {
    if (!presentation) return;
    const std::shared_ptr<appkit::NSWindow> window = this->window();
    appearance_ = window ? window->effectiveAppearance()
                         : *appkit::NSAppearance::named(appkit::NSAppearanceNameDarkAqua);
    const Presentation& p = *presentation;
    const CGFloat w = bounds().width();
    // The status line's bottom sits 34 points below the top. With only a status line, height()
    // gives 48, so y0 is 14.
    const CGFloat y0 = bounds().height() - 34;
    drawCapsule(context);
    CGFloat x0 = kMargin;
    if (p.showsRecordingEdge) {
      fillRounded(context, NSRect(0, 0, 3, bounds().height()), 1.5, colour(recordingRed));
      // The 3-point red edge pushes the glyph and text from x 14 to x 21.
      x0 = 21;
    }
    drawGlyph(context, p.glyph, NSRect(x0, y0 + 6, 10, 10), severityColour(p.severity, false));
    const CTFont statusFont = CTFont::systemFont(13);
    drawText(context, p.statusText, statusFont, severityColour(p.severity, true), x0 + 16, y0);
    if (p.warningText) {
      drawText(context, *p.warningText, CTFont::systemFont(11), orange(),
               x0 + 16 + widthOf(p.statusText, statusFont) + 10, y0 + 1);
    }
    if (p.countdownText) {
      drawText(context, *p.countdownText,
               CTFont::monospacedDigitSystemFont(12, CTFontWeight::medium), orange(),
               w - kMargin - 44, y0 + 1);
    }
    if (p.showsLevelMeter) {
      // The meter moves from 40 to 92 points left of the margin so that it clears the countdown
      // drawn 44 points in.
      const CGFloat meterX = w - kMargin - (p.countdownText ? 92 : 40);
      drawMeter(context, NSRect(meterX, y0 + 6, kMeterSize.width(), kMeterSize.height()), p.level);
    }
    CGFloat nextLineY = y0 - kLineHeight;
    if (p.partialText) {
      drawPartial(context, *p.partialText, p.marks, p.truncatesHead,
                  NSRect(x0, nextLineY, w - x0 - kMargin, kLineHeight));
      nextLineY -= kLineHeight;
    }
    if (p.recordingNotice) {
      drawText(context, *p.recordingNotice, CTFont::systemFont(11), colour(recordingRed), x0,
               nextLineY);
    }
  }

 private:
  CGColor colour(const NSColor& color) const { return color.resolved(appearance_).cgColor(); }
  CGColor orange() const { return colour(NSColor::systemOrange()); }

  // `text` picks the accent's ink for text; the glyph for the same severity is drawn in the green.
  CGColor severityColour(Presentation::Severity severity, bool text) const {
    switch (severity) {
      case Presentation::Severity::neutral:
        return colour(MacDesignTokens::mutedInk());
      case Presentation::Severity::warning:
        return orange();
      case Presentation::Severity::accent:
        return text ? colour(MacDesignTokens::ink()) : accentGreen();
    }
    // Reached only for a value outside the enum's cases.
    return colour(MacDesignTokens::mutedInk());
  }

  static void fillRounded(cg::CGContext& context, NSRect rect, CGFloat radius, CGColor color) {
    cg::CGPath path;
    path.addRoundedRect(rect, radius, radius);
    context.setFillColor(color);
    context.addPath(path);
    context.fillPath();
  }

  void drawCapsule(cg::CGContext& context) const {
    const CGFloat radius = Presentation::cornerRadius;
    fillRounded(context, bounds(), radius,
                colour(MacDesignTokens::card().withAlphaComponent(0.94)));
    cg::CGPath outline;
    outline.addRoundedRect(bounds(), radius, radius);
    context.setStrokeColor(CGColor::genericGray(1, 0.1));
    context.setLineWidth(0.5);
    context.addPath(outline);
    context.strokePath();
  }

  static void drawGlyph(cg::CGContext& context, Presentation::Glyph glyph, NSRect box,
                        CGColor color) {
    context.setFillColor(color);
    context.setStrokeColor(color);
    switch (glyph) {
      case Presentation::Glyph::waveform: {
        // Four 2-point bars, 3 points apart, rising from the box's bottom.
        constexpr std::array<CGFloat, 4> heights = {4, 9, 6, 10};
        for (std::size_t i = 0; i < heights.size(); ++i)
          context.fill(
              NSRect(box.minX() + 3.0 * static_cast<CGFloat>(i), box.minY(), 2, heights[i]));
        return;
      }
      case Presentation::Glyph::ring:
        context.setLineWidth(1.5);
        context.strokeEllipse(box.insetBy(1, 1));
        return;
      case Presentation::Glyph::check:
      // The check, bang and slash glyphs are all drawn as the same filled dot.
      case Presentation::Glyph::bang:
      case Presentation::Glyph::slash:
        context.fillEllipse(box.insetBy(2, 2));
        return;
    }
  }

  void drawMeter(cg::CGContext& context, NSRect meter, double level) const {
    const CGFloat gap = (meter.width() - 10) / 4;
    for (std::size_t i = 0; i < kMeterThresholds.size(); ++i) {
      // A level of 0.5 lights three bars (0.16, 0.32 and 0.48), at 52%, 64% and 76% of the
      // 10-point height. Unlit bars are drawn 2 points tall in faded ink.
      const bool lit = level >= kMeterThresholds[i];
      const CGFloat height = lit ? meter.height() * kMeterHeights[i] : 2;
      context.setFillColor(lit ? accentGreen()
                               : colour(MacDesignTokens::mutedInk().withAlphaComponent(0.35)));
      context.fill(
          NSRect(meter.minX() + static_cast<CGFloat>(i) * (2 + gap), meter.minY(), 2, height));
    }
  }

  // Marks count characters of the partial text, so they are mapped through its characters (an
  // emoji before a keyterm must not shift the underline); a mark that ends past the text is
  // skipped, and only the visible part of a mark is underlined.
  void drawPartial(cg::CGContext& context, const std::string& text,
                   const std::vector<Presentation::Mark>& marks, bool truncatesHead,
                   NSRect rect) const {
    const CTFont font = CTFont::systemFont(13);
    const std::vector<std::string_view> characters = Text::graphemes(text);
    const FittedLine fitted = fit(characters, font, rect.width(), truncatesHead);
    const std::string head = fitted.cutHead ? std::string(kEllipsis) : std::string();
    const std::string shown = head + join(characters, fitted.begin, fitted.end) +
                              (fitted.cutTail ? std::string(kEllipsis) : std::string());
    drawText(context, shown, font, colour(MacDesignTokens::ink()), rect.minX(), rect.minY());
    context.setFillColor(accentGreen());
    for (const Presentation::Mark& mark : marks) {
      // Marks with a negative offset or a non-positive length are ignored.
      if (mark.offset < 0 || mark.length <= 0) continue;
      const auto from = static_cast<std::size_t>(mark.offset);
      const std::size_t to = from + static_cast<std::size_t>(mark.length);
      if (to > characters.size()) continue;
      // Clamps the mark to the characters that fit; a mark that lies wholly in the cut part gives
      // begin >= end and is skipped.
      const std::size_t begin = std::max(from, fitted.begin);
      const std::size_t end = std::min(to, fitted.end);
      if (begin >= end) continue;
      // The offset includes the leading ellipsis when the head was cut, so the underline lines up
      // with the shown glyphs.
      const CGFloat start = widthOf(head + join(characters, fitted.begin, begin), font);
      const CGFloat width = widthOf(join(characters, begin, end), font);
      // A 1-point rule drawn 1.5 points below the baseline.
      context.fill(NSRect(rect.minX() + start, rect.minY() + font.descent() - 1.5, width, 1));
    }
  }

  // Dark Aqua is used until the first draw reads the window's appearance.
  appkit::NSAppearance appearance_ = *appkit::NSAppearance::named(appkit::NSAppearanceNameDarkAqua);
};

DictationPillController::DictationPillController(MainLoop& loop, std::shared_ptr<Clock> clock)
    : loop_(loop), clock_(std::move(clock)) {}

DictationPillController::~DictationPillController() = default;

// The object is always owned by a shared_ptr, which the weak_from_this call in show relies on.
std::shared_ptr<DictationPillController> DictationPillController::create(
    MainLoop& loop, std::shared_ptr<Clock> clock) {
  std::shared_ptr<DictationPillController> controller(
      new DictationPillController(loop, std::move(clock)));
  controller->build();
  return controller;
}

void DictationPillController::build() {
  namespace mask = appkit::NSWindowStyleMask;
  namespace behavior = appkit::NSWindowCollectionBehavior;
  // This 44-point frame is only a placeholder: every show sets the real frame.
  panel_ = appkit::NSPanel::create(NSRect(0, 0, kWidth, 44), mask::nonactivatingPanel,
                                   appkit::NSBackingStoreType::buffered, false);
  panel_->setFloatingPanel(true);
  panel_->setLevel(appkit::NSStatusWindowLevel);
  panel_->setCollectionBehavior(behavior::canJoinAllSpaces | behavior::transient |
                                behavior::fullScreenAuxiliary);
  panel_->setOpaque(false);
  panel_->setBackgroundColor(NSColor::clear());
  panel_->setHasShadow(true);
  panel_->setHidesOnDeactivate(false);
  // The panel lets clicks pass through; a sharing type of none keeps it out of screen captures.
  panel_->setIgnoresMouseEvents(true);
  panel_->setTitleVisibility(appkit::NSWindowTitleVisibility::hidden);
  panel_->setTitlebarAppearsTransparent(true);
  panel_->setAppearance(appkit::NSAppearance::named(appkit::NSAppearanceNameDarkAqua));
  panel_->setSharingType(appkit::NSWindowSharingType::none);
  container_ = std::make_shared<PillView>();
  panel_->setContentView(container_);
  panel_->setAccessibilityRole("staticText");
}

NSColor DictationPillController::recordingRed() {
  return NSColor::fromCGColor(GlyphRenderer::recording());
}

// For example, a partial text plus a recording notice makes 3 lines: 28 + 20 × 3 = 88 points.
CGFloat DictationPillController::height(const Presentation& presentation) {
  const int lines = 1 + (presentation.partialText ? 1 : 0) + (presentation.recordingNotice ? 1 : 0);
  return 28 + kLineHeight * lines;
}

NSRect DictationPillController::frame(CGFloat height) const {
  const appkit::NSPoint mouse = appkit::NSEvent::mouseLocation();
  std::optional<appkit::NSScreen> screen;
  // Uses the first screen whose frame contains the pointer.
  for (const appkit::NSScreen& candidate : appkit::NSScreen::screens()) {
    if (candidate.frame.contains(mouse)) {
      screen = candidate;
      break;
    }
  }
  if (!screen) screen = appkit::NSScreen::main();
  // With no screen at all, the panel goes to the origin at its full width and height.
  if (!screen) return NSRect(0, 0, kWidth, height);
  const NSRect visible = screen->visibleFrame;
  CGFloat y = visible.minY() + Presentation::bottomInset;
  const std::optional<NSRect> hud = hudFrame_();
  // Moves above the heads-up display only when that display overlaps this screen's visible frame
  // and its bottom lies in the lower half.
  if (hud && hud->intersects(visible) && hud->minY() < visible.midY()) y = hud->maxY() + kHUDGap;
  return NSRect(visible.midX() - kWidth / 2, y, kWidth, height);
}

void DictationPillController::show(const Presentation& presentation) {
  // A presentation marked not visible hides the pill and cancels its dwell.
  if (!presentation.isVisible) {
    hide();
    return;
  }
  // The same outcome shown again (a re-render) keeps its dwell running rather than restarting it,
  // so it still hides on time.
  const bool sameAsShown = panel_->isVisible() && container_->presentation == presentation;
  container_->presentation = presentation;
  // The red is re-read on every show rather than stored once at build time.
  container_->recordingRed = recordingRed();
  panel_->setFrame(frame(height(presentation)), false);
  container_->setNeedsDisplay(true);
  panel_->setAccessibilityLabel(presentation.accessibilityLabel);
  // orderFrontRegardless is called only when the panel is hidden, since the pill never takes
  // focus.
  if (!panel_->isVisible()) panel_->orderFrontRegardless();
  if (sameAsShown && dwellTimer_ && dwellTimer_->isValid()) return;
  // Any other outcome cancels the running dwell; a presentation without a dwell then stays up
  // until hide or a later show.
  dwellTimer_.reset();
  if (!presentation.dwell) return;
  dwellTimer_ =
      std::make_unique<OneShotTimer>(loop_, clock_, *presentation.dwell, [weak = weak_from_this()] {
        assertMainThread();
        if (auto self = weak.lock()) self->hide();
      });
}

void DictationPillController::hide() {
  // The timer is cancelled first, so a pending dwell cannot hide a pill shown again later.
  dwellTimer_.reset();
  panel_->orderOut();
}

}  // namespace quorvane
