/*
 * Builds, places and drives the floating pre-meeting card. `create` owns the controller through a
 * `shared_ptr`, then builds the views, configures the panel and renders, in that order: the button
 * closures capture `weak_from_this()`, and `configurePanel` and `render` use the views that
 * `build` makes. Inside the panel, a blur view is masked to rounded corners by a stretched image.
 * It holds a scrim drawn behind a horizontal row: accent bar, text column and three buttons.
 * `render` copies the stored presentation into the views, and `show` sizes and places the panel.
 * Each click reads the action from the presentation at that moment and forwards it to `onAction`;
 * menu entries carry their action inside a `CardActionBox`.
 */
#include "QuorvaneApp/MenuBar/PreMeetingCardController.hpp"

#include <algorithm>
#include <any>
#include <utility>

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/CoreGraphics/CGPath.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"
#include "QuorvaneApp/MenuBar/PanelViews.hpp"

namespace quorvane {

using appkit::NSColor;
using appkit::NSUserInterfaceLayoutOrientation;

namespace {

// The scrim path, the mask image and the mask's cap insets all use this one radius, so the blur
// and the scrim's outline share their corners.
constexpr cg::CGFloat kCornerRadius = 14;

// The translucent backdrop over the blur. It never takes a click: presses and background drags
// reach what lies behind it.
class CardScrim final : public appkit::NSView {
 public:
  std::shared_ptr<appkit::NSView> hitTest(appkit::NSPoint) override { return nullptr; }
  // Fills and then strokes the same path. The half-point inset keeps the whole 1-point stroke,
  // which is centred on the path, inside the view's bounds.
  void draw(appkit::NSRect, cg::CGContext& context) override {
    cg::CGPath path;
    path.addRoundedRect(bounds().insetBy(0.5, 0.5), kCornerRadius, kCornerRadius);
    context.setFillColor(NSColor::calibratedWhite(0.13, 0.88).cgColor());
    context.addPath(path);
    context.fillPath();
    context.setStrokeColor(NSColor::calibratedWhite(1.0, 0.14).cgColor());
    context.setLineWidth(1);
    context.addPath(path);
    context.strokePath();
  }
  std::string kind() const override { return "CardScrim"; }
};

// Carries an action as a menu entry's represented object.
struct CardActionBox {
  MacPreMeetingCardAction action;
};

}  // namespace

// The constructor is private, so `make_shared` cannot reach it and `new` is used instead. The
// `shared_ptr` must own the controller before `build` runs: otherwise `weak_from_this()` would be
// empty, and every button would call nothing.
std::shared_ptr<PreMeetingCardController> PreMeetingCardController::create() {
  assertMainThread();
  std::shared_ptr<PreMeetingCardController> controller(new PreMeetingCardController());
  controller->build();
  controller->configurePanel();
  controller->render();
  return controller;
}

// Starts from the hidden presentation, which `create`'s first `render` applies to the views.
PreMeetingCardController::PreMeetingCardController()
    : presentation_(MacPreMeetingCardPresentation::hidden()) {}

// The 29-point image has fixed corners. With the 14-point radius that `build` passes, the 14-point
// cap insets on each side leave a 1-point centre, and only that centre stretches to the
// container's size.
std::shared_ptr<appkit::NSImage> PreMeetingCardController::roundedMask(appkit::CGFloat radius) {
  return appkit::NSImage::withDrawingHandler({29, 29}, false,
                                             [radius](appkit::NSRect rect, cg::CGContext& context) {
                                               cg::CGPath path;
                                               path.addRoundedRect(rect, radius, radius);
                                               context.setFillColor(cg::CGColor::black());
                                               context.addPath(path);
                                               context.fillPath();
                                               return true;
                                             });
}

void PreMeetingCardController::build() {
  using Style = CardButton::Style;
  // Created at 520 by 64 points; `show` sets the real height from the content.
  panel_ = appkit::NSPanel::create(appkit::NSRect(0, 0, width, minimumHeight),
                                   appkit::NSWindowStyleMask::nonactivatingPanel |
                                       appkit::NSWindowStyleMask::fullSizeContentView);

  accentBar_ = appkit::NSView::create();
  accentBar_->setWantsLayer(true);
  accentBar_->layer().cornerRadius = 2;
  accentBar_->layer().backgroundColor = CardButton::accentColor().cgColor();
  accentBar_->constraints().width = 4;
  accentBar_->constraints().height = 36;
  // Its width is fixed: the row's spare width goes to the text column, never to the bar.
  accentBar_->setContentHuggingPriority(appkit::NSLayoutPriorityRequired,
                                        NSUserInterfaceLayoutOrientation::horizontal);

  titleLabel_ =
      panelviews::label("", appkit::NSFontFactory::systemFont(14, appkit::NSFontWeight::semibold),
                        MacDesignTokens::ink(), 1);
  subtitleLabel_ =
      panelviews::label("", appkit::NSFontFactory::systemFont(12), MacDesignTokens::mutedInk(), 1);

  // Turns a member-function pointer into a control action. The weak capture means a click that
  // arrives after the controller is gone does nothing.
  const auto target = [weak = weak_from_this()](void (PreMeetingCardController::*action)()) {
    return [weak, action](appkit::NSControl&) {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };
  primaryButton_ = CardButton::create(Style::accent);
  primaryButton_->setAction(target(&PreMeetingCardController::performPrimary));
  menuButton_ = CardButton::create(Style::glyph);
  menuButton_->setAction(target(&PreMeetingCardController::showMenu));
  menuButton_->setSymbolName("chevron.down");
  menuButton_->setAccessibilityLabel("More options");
  dismissButton_ = CardButton::create(Style::glyph);
  dismissButton_->setAction(target(&PreMeetingCardController::performDismiss));
  dismissButton_->setSymbolName("xmark");
  dismissButton_->setAccessibilityLabel("Dismiss");

  auto textColumn = appkit::NSStackView::withViews({titleLabel_, subtitleLabel_});
  textColumn->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
  textColumn->setAlignment(appkit::NSLayoutAttribute::leading);
  textColumn->setSpacing(1);
  // The text column is the part of the row that stretches and shrinks.
  textColumn->setContentHuggingPriority(appkit::NSLayoutPriorityDefaultLow,
                                        NSUserInterfaceLayoutOrientation::horizontal);
  textColumn->setContentCompressionResistancePriority(appkit::NSLayoutPriorityDefaultLow,
                                                      NSUserInterfaceLayoutOrientation::horizontal);
  // The column shrinks before the buttons do (low compression resistance), but never below 140
  // points.
  textColumn->constraints().minWidth = 140;

  auto row = appkit::NSStackView::withViews(
      {accentBar_, textColumn, primaryButton_, menuButton_, dismissButton_});
  row->setOrientation(NSUserInterfaceLayoutOrientation::horizontal);
  row->setAlignment(appkit::NSLayoutAttribute::centerY);
  row->setDistribution(appkit::NSStackViewDistribution::fill);
  row->setSpacing(6);
  // The gap after the accent bar is 12 points and after the text column 14; every other gap in the
  // row is 6.
  row->setCustomSpacing(12, accentBar_);
  row->setCustomSpacing(14, textColumn);
  row->setEdgeInsets({.top = 12, .left = 14, .bottom = 12, .right = 12});

  container_ = std::make_shared<appkit::NSVisualEffectView>();
  container_->setMaterial(appkit::NSVisualEffectMaterial::hudWindow);
  container_->setBlendingMode(appkit::NSVisualEffectBlendingMode::behindWindow);
  container_->setState(appkit::NSVisualEffectState::active);
  // The panel's background is clear, so this mask alone gives the blur its rounded shape; the
  // scrim draws the same corners on top of it.
  std::shared_ptr<appkit::NSImage> mask = roundedMask(kCornerRadius);
  mask->setCapInsets({kCornerRadius, kCornerRadius, kCornerRadius, kCornerRadius});
  mask->setResizingMode(appkit::NSImageResizingMode::stretch);
  container_->setMaskImage(std::move(mask));
  // The scrim is added before the row, so it lies behind the labels and buttons.
  scrim_ = std::make_shared<CardScrim>();
  container_->addSubview(scrim_);
  scrim_->pinToSuperview();
  container_->addSubview(row);
  row->pinToSuperview();
  // Only the width is fixed here; `show` takes the height from the fitting size.
  container_->constraints().width = width;
  panel_->setContentView(container_);
}

void PreMeetingCardController::configurePanel() {
  panel_->setFloatingPanel(true);
  panel_->setLevel(appkit::NSFloatingWindowLevel);
  panel_->setCollectionBehavior(appkit::NSWindowCollectionBehavior::canJoinAllSpaces |
                                appkit::NSWindowCollectionBehavior::transient |
                                appkit::NSWindowCollectionBehavior::fullScreenAuxiliary);
  panel_->setTitleVisibility(appkit::NSWindowTitleVisibility::hidden);
  panel_->setTitlebarAppearsTransparent(true);
  panel_->setMovableByWindowBackground(true);
  panel_->setHidesOnDeactivate(false);
  // Left out of screen capture and screen sharing.
  panel_->setSharingType(appkit::NSWindowSharingType::none);
  panel_->setOpaque(false);
  panel_->setBackgroundColor(NSColor::clear());
  panel_->setHasShadow(true);
  panel_->setAppearance(appkit::NSAppearance::named(appkit::NSAppearanceNameDarkAqua));
  panel_->setAccessibilityLabel("Meeting starting");
}

// Each button appears only when the presentation gives it something to do: primary needs
// `primaryAction`, the chevron needs a menu item, dismiss needs `dismissAction`.
void PreMeetingCardController::render() {
  assertMainThread();
  titleLabel_->setStringValue(presentation_.title);
  subtitleLabel_->setStringValue(presentation_.subtitle);
  primaryButton_->setText(presentation_.primaryTitle);
  primaryButton_->applyTitle();
  primaryButton_->setHidden(!presentation_.primaryAction);
  menuButton_->setHidden(presentation_.menuItems.empty());
  dismissButton_->setHidden(!presentation_.dismissAction);
  panel_->setAccessibilityLabel(presentation_.accessibilityLabel);
}

void PreMeetingCardController::show() {
  assertMainThread();
  container_->layoutSubtreeIfNeeded();
  // Never shorter than 64 points: a fitting height of 58 gives 64, and one of 80 stays 80.
  const appkit::CGFloat height = std::max(container_->fittingSize().height, minimumHeight);
  if (const std::optional<appkit::NSScreen> screen = appkit::NSScreen::main()) {
    // Back at the top right on every call, even after the user dragged the card elsewhere.
    const appkit::NSRect visible = screen->visibleFrame;
    // For example, a visible frame with maxX 1440 and maxY 875 and a height of 64 gives an origin
    // of (1440 − 520 − 14, 875 − 64 − 10) = (906, 801). The card's top edge then sits 10 points
    // below the visible top.
    panel_->setFrame(
        appkit::NSRect(visible.maxX() - width - 14, visible.maxY() - height - 10, width, height),
        false);
  } else {
    panel_->setContentSize({width, height});
  }
  panel_->orderFrontRegardless();
}

// Reads the stored presentation at click time, so a `setPresentation` made after the last `render`
// decides what is sent. Nothing is sent when there is no action or `onAction` is empty.
void PreMeetingCardController::performPrimary() {
  assertMainThread();
  if (presentation_.primaryAction && onAction) onAction(*presentation_.primaryAction);
}

void PreMeetingCardController::performDismiss() {
  assertMainThread();
  if (presentation_.dismissAction && onAction) onAction(*presentation_.dismissAction);
}

// Builds a new menu from the current presentation's items on every click and replaces the one kept
// in `optionsMenu_`.
void PreMeetingCardController::showMenu() {
  assertMainThread();
  if (presentation_.menuItems.empty()) return;
  optionsMenu_ = appkit::NSMenu::create();
  for (const MacPreMeetingCardPresentation::MenuItem& entry : presentation_.menuItems) {
    std::shared_ptr<appkit::NSMenuItem> item = appkit::NSMenuItem::create(
        entry.title, [weak = weak_from_this()](appkit::NSMenuItem& sender) {
          if (auto self = weak.lock()) self->performMenuItem(sender);
        });
    item->setRepresentedObject(CardActionBox{entry.action});
    optionsMenu_->addItem(item);
  }
  // Just below the chevron, no item under the pointer.
  optionsMenu_->popUp(nullptr, appkit::NSPoint{0, menuButton_->bounds().minY() - 6}, menuButton_);
}

void PreMeetingCardController::performMenuItem(appkit::NSMenuItem& sender) {
  assertMainThread();
  // The pointer form of `any_cast` yields null instead of throwing when the represented object is
  // not a `CardActionBox`.
  const auto* box = std::any_cast<CardActionBox>(&sender.representedObject());
  if (box && onAction) onAction(box->action);
}

}  // namespace quorvane
