/*
 * Shows at most one upload card as a rounded, inset RowSpanningStackView. `update` resolves a
 * snapshot into a presentation and `clear` drops it; both then re-render. `render` rebuilds every
 * arranged subview from the stored presentation and hides the view when there is none. Before
 * `loadView`, `render` does nothing, and `loadView` renders once so a card stored earlier appears.
 * Each action button carries its card id and action item, and a click reaches `performAction`,
 * which routes it to the matching callback.
 */
#include "QuorvaneApp/MenuBar/UploadRecapCardController.hpp"

#include <cmath>
#include <utility>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSProgressIndicator.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"
#include "QuorvaneApp/MenuBar/PanelViews.hpp"
#include "QuorvaneApp/MenuBar/RowSpanningStackView.hpp"

namespace quorvane {

using appkit::NSStackView;
using appkit::NSUserInterfaceLayoutOrientation;
using appkit::NSView;
using panelviews::spacer;

namespace {

// A card button: the card it was built for and the item it performs.
class UploadRecapActionButton final : public appkit::NSButton {
 public:
  // The card id and item are fixed at creation, so a click reports the card the button was drawn
  // for even if a later update changed the card.
  UploadRecapActionButton(std::string cardID, UploadRecapActionItem actionItem)
      : cardID(std::move(cardID)), actionItem(std::move(actionItem)) {}
  const std::string cardID;
  const UploadRecapActionItem actionItem;
};

std::shared_ptr<appkit::NSTextField> cardLabel(std::string text, appkit::NSFont font,
                                               appkit::NSColor color) {
  return panelviews::label(std::move(text), font, std::move(color), 3);
}

std::shared_ptr<NSStackView> row(appkit::NSLayoutAttribute alignment) {
  // Being horizontal, the root stretches it to its inner width, so a spacer inside it pushes the
  // views after it to the right edge.
  return panelviews::stack(NSUserInterfaceLayoutOrientation::horizontal, alignment, 8);
}

std::shared_ptr<appkit::NSProgressIndicator> progressBar(double progress) {
  auto bar = std::make_shared<appkit::NSProgressIndicator>();
  bar->setStyle(appkit::NSProgressIndicatorStyle::bar);
  bar->setIndeterminate(false);
  bar->setMinValue(0);
  bar->setMaxValue(1);
  // Min 0 and max 1, so a progress of 0.5 fills half the bar.
  bar->setDoubleValue(progress);
  bar->setControlSize(appkit::NSControlSize::small);
  bar->setAccessibilityLabel("Upload progress");
  // Rounded half away from zero: 0.125 reads as 13 percent.
  bar->setAccessibilityValue(std::to_string(std::lround(progress * 100)) + " percent");
  return bar;
}

}  // namespace

std::shared_ptr<UploadRecapCardController> UploadRecapCardController::create(Callbacks callbacks) {
  return std::make_shared<UploadRecapCardController>(std::move(callbacks));
}

UploadRecapCardController::UploadRecapCardController(Callbacks callbacks)
    : callbacks_(std::move(callbacks)), root_(std::make_shared<RowSpanningStackView>()) {}

void UploadRecapCardController::update(const MacUploadCardSnapshot& upload) {
  assertMainThread();
  card_ = MacUploadCardPresentation::resolve(upload);
  render();
}

void UploadRecapCardController::clear() {
  assertMainThread();
  card_.reset();
  render();
}

void UploadRecapCardController::loadView() {
  assertMainThread();
  std::shared_ptr<NSView> view = NSView::create();
  view->setWantsLayer(true);
  view->layer().backgroundColor = appkit::NSColor::clear().cgColor();
  // The layout values are set here, before the root joins the view hierarchy.
  root_->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
  root_->setAlignment(appkit::NSLayoutAttribute::leading);
  root_->setSpacing(8);
  root_->setEdgeInsets({14, 14, 14, 14});
  root_->setWantsLayer(true);
  root_->layer().cornerRadius = 12;
  // A fixed colour taken now: a later appearance change keeps this background.
  root_->layer().backgroundColor = MacDesignTokens::card().cgColor();
  view->addSubview(root_);
  // The root fills the host view, whose own layer background stays transparent.
  root_->pinToSuperview();
  setView(std::move(view));
  // Shows a card stored by an `update` that ran before the view was loaded.
  render();
}

void UploadRecapCardController::render() {
  // Before the view loads, only `card_` changes; the next `loadView` draws it.
  if (!isViewLoaded()) return;
  // Every render starts from an empty stack, so buttons from the previous card are removed.
  root_->removeAllArrangedSubviews();
  if (!card_) {
    view()->setHidden(true);
    return;
  }
  const MacUploadCardPresentation& card = *card_;
  view()->setHidden(false);
  root_->setAccessibilityLabel(card.accessibilityLabel);

  auto header = row(appkit::NSLayoutAttribute::firstBaseline);
  header->addArrangedSubview(
      cardLabel(card.title, appkit::NSFontFactory::systemFont(15, appkit::NSFontWeight::semibold),
                MacDesignTokens::ink()));
  // The spacer pushes the phase text to the right edge.
  header->addArrangedSubview(spacer());
  header->addArrangedSubview(cardLabel(card.phaseText, appkit::NSFontFactory::systemFont(11),
                                       MacDesignTokens::mutedInk()));
  root_->addArrangedSubview(header);
  root_->addArrangedSubview(
      cardLabel(card.subtitle, appkit::NSFontFactory::systemFont(11), MacDesignTokens::mutedInk()));
  if (card.progress) root_->addArrangedSubview(progressBar(*card.progress));
  root_->addArrangedSubview(cardLabel(card.durabilityText, appkit::NSFontFactory::systemFont(11),
                                      MacDesignTokens::mutedInk()));

  auto actions = row(appkit::NSLayoutAttribute::centerY);
  // The leading spacer right-aligns the buttons.
  actions->addArrangedSubview(spacer());
  for (const UploadRecapActionItem& item : card.actions) {
    auto button = std::make_shared<UploadRecapActionButton>(card.id, item);
    button->setTitle(item.title);
    button->setBezelStyle(appkit::NSBezelStyle::push);
    button->setEnabled(item.isEnabled);
    button->setAccessibilityLabel(item.accessibilityLabel);
    // The button holds the controller weakly; the cast turns the base-typed weak_from_this back
    // into this class.
    button->setAction([weak = weak_from_this()](appkit::NSControl& sender) {
      if (auto self = std::static_pointer_cast<UploadRecapCardController>(weak.lock())) {
        self->performAction(sender);
      }
    });
    actions->addArrangedSubview(button);
  }
  root_->addArrangedSubview(actions);
}

void UploadRecapCardController::performAction(const appkit::NSControl& sender) const {
  assertMainThread();
  const auto* button = dynamic_cast<const UploadRecapActionButton*>(&sender);
  // A sender that is not a card button is ignored; unset callbacks are skipped.
  if (!button) return;
  switch (button->actionItem.action) {
    case UploadRecapCardAction::retryUpload:
      if (callbacks_.onRetryUpload) callbacks_.onRetryUpload(button->cardID);
      return;
    case UploadRecapCardAction::showInFinder:
      if (callbacks_.onShowInFinder) callbacks_.onShowInFinder(button->cardID);
      return;
    case UploadRecapCardAction::openRecap:
    case UploadRecapCardAction::copyRecap:
    case UploadRecapCardAction::sendRecap:
      return;  // no recap card is drawn in this build
  }
}

}  // namespace quorvane
