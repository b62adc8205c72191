/*
 * Builds the coming-up popover's content as stacked views from a `MacComingUpPopoverPresentation`
 * and routes button presses back out. `render` discards and rebuilds the whole root stack: the
 * header, then either the expanded card or the empty state, up to four compact rows and the
 * footer. Each button is a `PopoverActionButton` holding its `MacPopoverAction`. Its closure
 * reaches the content controller through a weak pointer and passes the action to that controller's
 * `onAction`. The popover controller installs that closure so the action is forwarded again to its
 * own `onAction`. `ComingUpPopoverController::create` wires the popover, its delegate and the
 * content controller together.
 */
#include "QuorvaneApp/MenuBar/ComingUpPopoverController.hpp"

#include <algorithm>
#include <utility>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"
#include "QuorvaneApp/MenuBar/PanelViews.hpp"
#include "QuorvaneApp/MenuBar/RowSpanningStackView.hpp"

namespace quorvane {

using appkit::NSColor;
using appkit::NSFontFactory;
using appkit::NSFontWeight;
using appkit::NSStackView;
using appkit::NSUserInterfaceLayoutOrientation;
using appkit::NSView;
using panelviews::spacer;
using panelviews::stack;

namespace {

// Margin between the view's edge and the root stack on all four sides; the expanded card's width
// subtracts it twice.
constexpr appkit::CGFloat kInset = 18;
// Cap on compact rows, shared by `render` and `preferredHeight` so the measured height matches
// what is drawn.
constexpr std::size_t kMaxCompactRows = 4;

// A button that carries the action it reports, fixed when it is made.
class PopoverActionButton final : public appkit::NSButton {
 public:
  explicit PopoverActionButton(MacPopoverAction action) : actionValue(std::move(action)) {}
  // Fixed at construction and read back through the sender in the click closure. Each button
  // therefore reports the action it was built with, even after the presentation changes.
  const MacPopoverAction actionValue;
};

std::shared_ptr<appkit::NSTextField> label(std::string text, appkit::NSFont font, NSColor color) {
  return panelviews::label(std::move(text), font, std::move(color), 2);
}

// A padded, rounded card with the design tokens' card background, used for both the expanded
// meeting and the empty state.
std::shared_ptr<NSStackView> cardStack() {
  auto view = std::make_shared<RowSpanningStackView>();
  view->setAlignment(appkit::NSLayoutAttribute::leading);
  view->setSpacing(8);
  view->setEdgeInsets({14, 14, 14, 14});
  view->setWantsLayer(true);
  view->layer().cornerRadius = 12;
  view->layer().backgroundColor = MacDesignTokens::card().cgColor();
  return view;
}

std::shared_ptr<NSView> sourceChips(const std::vector<MacSourceChipPresentation>& chips) {
  auto row =
      stack(NSUserInterfaceLayoutOrientation::horizontal, appkit::NSLayoutAttribute::centerY, 6);
  for (const MacSourceChipPresentation& chip : chips) {
    // An unavailable source keeps its title but gains the permission suffix and turns orange, so
    // "Camera" becomes "Camera · Permission needed".
    std::shared_ptr<appkit::NSTextField> chipLabel =
        chip.available ? label(chip.title, NSFontFactory::systemFont(11), MacDesignTokens::ink())
                       : label(chip.title + " · Permission needed", NSFontFactory::systemFont(11),
                               NSColor::systemOrange());
    chipLabel->setWantsLayer(true);
    chipLabel->layer().cornerRadius = 9;
    chipLabel->layer().backgroundColor = MacDesignTokens::card().cgColor();
    row->addArrangedSubview(chipLabel);
  }
  return row;
}

std::string footerTitle(const MacPopoverAction& action) {
  using Kind = MacPopoverAction::Kind;
  // Both capture kinds share one title, and a disabled action shows its own reason as its title.
  switch (action.kind) {
    case Kind::startNativeCapture:
    case Kind::startWebTabCapture:
      return "Capture";
    case Kind::openBrief:
      return "Open brief";
    case Kind::disabled:
      return action.reason;
    case Kind::openMicrophonePermission:
      return "Microphone";
    case Kind::openSystemAudioPermission:
      return "System audio";
    case Kind::recordWithoutMeeting:
      return "Record without a meeting";
    case Kind::seeAllUpcoming:
      return "See all upcoming";
    case Kind::settings:
      return "Settings…";
  }
  // Reached only for a value outside the enum's cases, giving an empty title.
  return {};
}

}  // namespace

// --- content ---

std::shared_ptr<ComingUpContentViewController> ComingUpContentViewController::create() {
  return std::make_shared<ComingUpContentViewController>();
}

// Starts from default capture state and preferences at the current time, so the view has something
// to draw before the coordinator assigns a presentation.
ComingUpContentViewController::ComingUpContentViewController()
    : presentation(MacComingUpPopoverPresentation::resolve(MacCaptureState{},
                                                           MacUpcomingPreferences{}, Date::now())),
      root_(std::make_shared<RowSpanningStackView>()) {}

void ComingUpContentViewController::loadView() {
  assertMainThread();
  std::shared_ptr<NSView> view = NSView::create();
  view->setWantsLayer(true);
  view->layer().backgroundColor = MacDesignTokens::background().cgColor();
  root_->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
  root_->setAlignment(appkit::NSLayoutAttribute::leading);
  root_->setSpacing(14);
  view->addSubview(root_);
  // Equal insets make the root stack's width the view's width less twice the inset.
  root_->pinToSuperview({kInset, kInset, kInset, kInset});
  setView(std::move(view));
  // Renders here because a `render` call made before loading returns without building anything.
  render();
}

void ComingUpContentViewController::render() {
  assertMainThread();
  if (!isViewLoaded()) return;
  // Every arranged view is dropped, so nothing from an earlier presentation is reused.
  root_->removeAllArrangedSubviews();
  root_->addArrangedSubview(header());
  // An expanded meeting takes precedence: the empty state shows only when there is none and an
  // empty title is set.
  if (presentation.expanded) {
    root_->addArrangedSubview(expandedCard(*presentation.expanded));
  } else if (presentation.emptyTitle) {
    root_->addArrangedSubview(emptyState(*presentation.emptyTitle));
  }
  // Rows past the fourth are not shown.
  const std::size_t compactCount = std::min(presentation.compactRows.size(), kMaxCompactRows);
  for (std::size_t index = 0; index < compactCount; ++index) {
    root_->addArrangedSubview(compactRow(presentation.compactRows[index]));
  }
  root_->addArrangedSubview(footer());
}

appkit::CGFloat ComingUpContentViewController::preferredHeight(appkit::CGFloat) const {
  // The width argument is ignored.
  return preferredHeight(presentation.expanded.has_value(), presentation.compactRows.size());
}

appkit::CGFloat ComingUpContentViewController::preferredHeight(bool expanded,
                                                               std::size_t compactRows) {
  // Expanded with 2 rows gives 292 + 104 = 396. Not expanded with no rows gives 118, raised to the
  // 220 minimum. Expanded with 7 rows counts only 4, giving 500.
  const appkit::CGFloat base = expanded ? 292 : 118;
  const auto rows = static_cast<appkit::CGFloat>(std::min(compactRows, kMaxCompactRows));
  return std::clamp<appkit::CGFloat>(base + 52 * rows, 220, 520);
}

std::shared_ptr<NSView> ComingUpContentViewController::header() const {
  // Title and count share a baseline, and the spacer pushes the count to the right edge.
  auto row = stack(NSUserInterfaceLayoutOrientation::horizontal,
                   appkit::NSLayoutAttribute::firstBaseline, 8);
  row->addArrangedSubview(label(presentation.header,
                                NSFontFactory::systemFont(15, NSFontWeight::semibold),
                                MacDesignTokens::ink()));
  row->addArrangedSubview(spacer());
  row->addArrangedSubview(
      label(presentation.countText, NSFontFactory::systemFont(11), MacDesignTokens::mutedInk()));
  return row;
}

std::shared_ptr<NSView> ComingUpContentViewController::expandedCard(
    const MacComingUpPopoverPresentation::Row& row) const {
  auto card = cardStack();
  // As wide as the root stack, which the popover's width sets.
  card->constraints().width = presentation.width - 2 * kInset;
  card->addArrangedSubview(label(row.timeText + " · " + row.countdown,
                                 NSFontFactory::monospacedDigitSystemFont(12, NSFontWeight::medium),
                                 MacDesignTokens::mutedInk()));
  card->addArrangedSubview(label(row.title, NSFontFactory::systemFont(15, NSFontWeight::semibold),
                                 MacDesignTokens::ink()));
  // Empty metadata adds no line, so the card shrinks instead of showing a blank label.
  if (!row.metadata.empty()) {
    card->addArrangedSubview(
        label(row.metadata, NSFontFactory::systemFont(13), MacDesignTokens::mutedInk()));
  }
  // The chips and their explanation appear only when the row has a source gate.
  if (row.sourceGate) {
    card->addArrangedSubview(sourceChips(row.sourceGate->chips));
    card->addArrangedSubview(label(row.sourceGate->explanation, NSFontFactory::systemFont(11),
                                   MacDesignTokens::mutedInk()));
  }
  if (row.openBriefVisible) {
    card->addArrangedSubview(actionButton("Open brief", MacPopoverAction::openBrief(row.id),
                                          appkit::NSBezelStyle::inlineBadge));
  }
  card->addArrangedSubview(actionRow(row.primaryTitle, row.primaryAction));
  return card;
}

std::shared_ptr<NSView> ComingUpContentViewController::actionRow(
    const std::string& primaryTitle, const MacPopoverAction& primaryAction) const {
  auto row =
      stack(NSUserInterfaceLayoutOrientation::horizontal, appkit::NSLayoutAttribute::centerY, 8);
  std::shared_ptr<appkit::NSTextField> consent =
      label(presentation.consentCopy, NSFontFactory::systemFont(11), MacDesignTokens::mutedInk());
  // Lower compression resistance than the button's, so when space runs short the consent text
  // gives way and the button keeps its full title.
  consent->setContentCompressionResistancePriority(appkit::NSLayoutPriorityDefaultLow,
                                                   NSUserInterfaceLayoutOrientation::horizontal);
  row->addArrangedSubview(consent);
  row->addArrangedSubview(spacer());
  auto button = std::static_pointer_cast<appkit::NSButton>(
      actionButton(primaryTitle, primaryAction, appkit::NSBezelStyle::push));
  // The same lime as `CardButton::accentColor`.
  button->setBezelColor(NSColor::calibratedRGB(198.0 / 255, 242.0 / 255, 78.0 / 255, 1));
  button->setContentCompressionResistancePriority(appkit::NSLayoutPriorityRequired,
                                                  NSUserInterfaceLayoutOrientation::horizontal);
  row->addArrangedSubview(button);
  return row;
}

std::shared_ptr<NSView> ComingUpContentViewController::emptyState(const std::string& title) const {
  auto card = cardStack();
  card->addArrangedSubview(
      label(title, NSFontFactory::systemFont(15, NSFontWeight::semibold), MacDesignTokens::ink()));
  card->addArrangedSubview(label("You can still start a manual capture.",
                                 NSFontFactory::systemFont(13), MacDesignTokens::mutedInk()));
  // The action comes from the presentation; only the title is fixed here.
  card->addArrangedSubview(actionButton("Record without a meeting", presentation.emptyAction,
                                        appkit::NSBezelStyle::push));
  return card;
}

std::shared_ptr<NSView> ComingUpContentViewController::compactRow(
    const MacComingUpPopoverPresentation::Row& row) const {
  auto line =
      stack(NSUserInterfaceLayoutOrientation::horizontal, appkit::NSLayoutAttribute::centerY, 10);
  std::shared_ptr<appkit::NSTextField> time =
      label(row.timeText, NSFontFactory::monospacedDigitSystemFont(12, NSFontWeight::medium),
            MacDesignTokens::mutedInk());
  // A fixed width keeps the titles aligned in one column across compact rows.
  time->constraints().width = 44;
  line->addArrangedSubview(time);
  auto texts =
      stack(NSUserInterfaceLayoutOrientation::vertical, appkit::NSLayoutAttribute::leading, 2);
  texts->addArrangedSubview(
      label(row.title, NSFontFactory::systemFont(13), MacDesignTokens::ink()));
  // Shows the countdown in place of empty metadata.
  texts->addArrangedSubview(label(row.metadata.empty() ? row.countdown : row.metadata,
                                  NSFontFactory::systemFont(11), MacDesignTokens::mutedInk()));
  line->addArrangedSubview(texts);
  line->addArrangedSubview(spacer());
  line->addArrangedSubview(
      actionButton(row.primaryTitle, row.primaryAction, appkit::NSBezelStyle::push));
  return line;
}

std::shared_ptr<NSView> ComingUpContentViewController::footer() const {
  auto row =
      stack(NSUserInterfaceLayoutOrientation::horizontal, appkit::NSLayoutAttribute::centerY, 8);
  // One small inline button per footer action, in presentation order, titled by `footerTitle`.
  for (const MacPopoverAction& action : presentation.footerActions) {
    row->addArrangedSubview(
        actionButton(footerTitle(action), action, appkit::NSBezelStyle::inlineBadge));
  }
  return row;
}

std::shared_ptr<NSView> ComingUpContentViewController::actionButton(
    std::string title, MacPopoverAction action, appkit::NSBezelStyle bezel) const {
  auto button = std::make_shared<PopoverActionButton>(std::move(action));
  button->setTitle(std::move(title));
  button->setBezelStyle(bezel);
  if (bezel == appkit::NSBezelStyle::inlineBadge) {
    // Inline capsules are drawn at the small size: at the regular size the footer's three
    // buttons need more than the popover's width and would be squeezed or cut off.
    button->setControlSize(appkit::NSControlSize::small);
    button->setFont(NSFontFactory::systemFont(NSFontFactory::smallSystemFontSize()));
  }
  // Captures the controller weakly so its own buttons do not keep it alive, and a press after it
  // is gone does nothing. The sender cast holds because this closure is only installed on
  // `PopoverActionButton`s.
  button->setAction(
      [weak = std::weak_ptr<const NSViewController>(weak_from_this())](appkit::NSControl& sender) {
        auto self = std::static_pointer_cast<const ComingUpContentViewController>(weak.lock());
        if (self) self->performAction(static_cast<const PopoverActionButton&>(sender).actionValue);
      });
  return button;
}

void ComingUpContentViewController::performAction(const MacPopoverAction& action) const {
  assertMainThread();
  // Does nothing until an `onAction` handler is installed.
  if (onAction) onAction(action);
}

// --- popover ---

std::shared_ptr<ComingUpPopoverController> ComingUpPopoverController::create() {
  assertMainThread();
  // Built with `new` because the constructor is private, which rules out `std::make_shared`.
  std::shared_ptr<ComingUpPopoverController> controller(new ComingUpPopoverController());
  // Transient, so the popover closes when the user interacts outside it.
  controller->popover_->setBehavior(appkit::NSPopoverBehavior::transient);
  controller->popover_->setAnimates(true);
  // The controller is its own delegate so that `popoverWillShow` can call `onWillShow`.
  controller->popover_->setDelegate(controller);
  controller->popover_->setContentViewController(controller->content_);
  // Captured weakly so the content controller does not keep the popover controller alive.
  // `onAction` is looked up at press time, so the coordinator can install it after `create`.
  controller->content_->onAction = [weak = controller->weak_from_this()](MacPopoverAction action) {
    if (auto self = weak.lock(); self && self->onAction) self->onAction(std::move(action));
  };
  return controller;
}

void ComingUpPopoverController::popoverWillShow(appkit::NSPopover&) {
  // Does nothing until the coordinator installs `onWillShow`.
  if (onWillShow) onWillShow();
}

ComingUpPopoverController::ComingUpPopoverController()
    : popover_(appkit::NSPopover::create()), content_(ComingUpContentViewController::create()) {}

}  // namespace quorvane
