/*
 * Builds the brief panel and fills it from a presentation: the controller owns a titled utility
 * panel with a hidden, transparent title bar, and its content view controller turns the
 * presentation into a vertical stack of header, cards and action row. update stores the
 * presentation, re-renders and resizes the panel, and show places the panel under an anchor and
 * brings it front. Clicks travel from the buttons through weak references to the content
 * controller, then to onAction, while Dismiss and Later reach the controller's close through
 * onDismiss. The controller's public entry points assert the main thread.
 */
#include "QuorvaneApp/MenuBar/PreMeetingBriefController.hpp"

#include <algorithm>
#include <utility>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSViewController.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "QuorvaneApp/MenuBar/MacDesignTokens.hpp"
#include "QuorvaneApp/MenuBar/PanelViews.hpp"

namespace quorvane {

using appkit::NSColor;
using appkit::NSStackView;
using appkit::NSUserInterfaceLayoutOrientation;
using appkit::NSView;
using panelviews::spacer;
using panelviews::stack;

namespace {

// The margin between the content view and the root stack on the leading, trailing and top sides,
// and the least space left at the bottom.
constexpr appkit::CGFloat kInset = 18;
// The padding inside each card; with the panel width of 392, a card is 356 wide and its text 328.
constexpr appkit::CGFloat kCardInset = 14;

// Escape and Command-period close the panel without reporting anything.
class PreMeetingBriefPanel final : public appkit::NSPanel {
 public:
  // The 420 by 520 frame is only a starting size; update sets the content size from the
  // presentation.
  static std::shared_ptr<PreMeetingBriefPanel> create() {
    return make<PreMeetingBriefPanel>(appkit::NSRect(0, 0, 420, 520),
                                      appkit::NSWindowStyleMask::titled |
                                          appkit::NSWindowStyleMask::closable |
                                          appkit::NSWindowStyleMask::utilityWindow |
                                          appkit::NSWindowStyleMask::fullSizeContentView);
  }
  void cancelOperation() override { close(); }

 private:
  friend class appkit::NSPanel;
  using NSPanel::NSPanel;
};

// A button that carries the brief action it reports.
class BriefActionButton final : public appkit::NSButton {
 public:
  // Set when the button is built in actionRow; a click on a button without it is ignored.
  std::optional<MacPreMeetingBriefAction> briefAction;
};

// The root stack's width, which the panel's fixed width sets.
appkit::CGFloat rootWidth() { return PreMeetingBriefController::width - 2 * kInset; }

// The width of a card's text, inside the card's insets.
appkit::CGFloat cardTextWidth() { return rootWidth() - 2 * kCardInset; }

// Every brief label wraps within the width it is given, up to its lines, and gives way first when
// a row is too narrow.
std::shared_ptr<appkit::NSTextField> briefLabel(std::string text, appkit::NSFont font,
                                                NSColor color, appkit::CGFloat width,
                                                int lines = 2) {
  std::shared_ptr<appkit::NSTextField> label =
      panelviews::label(std::move(text), font, std::move(color), lines);
  // The default of 2 lines applies to titles, items and source lines; card bodies ask for 4.
  label->setPreferredMaxLayoutWidth(width);
  label->setContentCompressionResistancePriority(appkit::NSLayoutPriorityDefaultLow,
                                                 NSUserInterfaceLayoutOrientation::horizontal);
  return label;
}

std::string actionTitle(MacPreMeetingBriefAction::Kind kind) {
  switch (kind) {
    case MacPreMeetingBriefAction::Kind::capture:
      return "Capture";
    case MacPreMeetingBriefAction::Kind::openBrief:
      return "Open brief";
    case MacPreMeetingBriefAction::Kind::later:
      return "Later";
  }
  // A value outside the three kinds gets an empty title, which then also becomes the button's
  // identifier and accessibility label.
  return {};
}

// Example: text "Review budget" with detail "due Friday" gives "• Review budget · due Friday";
// without a detail it gives "• Review budget".
std::string itemLine(const MacPreMeetingBriefBlock::Item& item) {
  std::string line = "• " + item.text;
  if (item.detail) line += " · " + *item.detail;  // an empty detail still adds the separator
  return line;
}

}  // namespace

// Builds and rebuilds the panel's content from the presentation.
class PreMeetingBriefContentViewController final : public appkit::NSViewController {
 public:
  // Called once per action click with that button's action; it is read at click time, so
  // setOnAction also reaches buttons already drawn.
  std::function<void(MacPreMeetingBriefAction)> onAction;
  // Set by create to close the controller's panel; Dismiss and Later call it.
  std::function<void()> onDismiss;
  // Starts hidden, so a view loaded before any update shows the "No brief available" fallback.
  MacPreMeetingBriefPresentation presentation = MacPreMeetingBriefPresentation::hidden();

  void render() {
    // Before the view loads there is no stack on screen to fill; loadView calls render itself, so
    // a presentation set earlier still appears.
    if (!isViewLoaded()) return;
    // Each render rebuilds every row from scratch, so the buttons of the previous presentation go
    // with their rows.
    root_->removeAllArrangedSubviews();
    if (!presentation.isVisible) {
      root_->addArrangedSubview(
          briefLabel("No brief available",
                     appkit::NSFontFactory::systemFont(15, appkit::NSFontWeight::semibold),
                     MacDesignTokens::ink(), rootWidth()));
      root_->addArrangedSubview(briefLabel(
          "Quorvane will show this only after the backend returns non-empty meeting context.",
          appkit::NSFontFactory::systemFont(13), MacDesignTokens::mutedInk(), rootWidth()));
      root_->addArrangedSubview(dismissButton());
      return;
    }
    root_->addArrangedSubview(header());
    for (const MacPreMeetingBriefBlock& block : presentation.blocks) {
      // Header blocks get no card because header() already shows the presentation's title and
      // subtitle.
      if (block.kind != MacPreMeetingBriefBlock::Kind::header)
        root_->addArrangedSubview(card(block));
    }
    root_->addArrangedSubview(actionRow());
  }

 protected:
  void loadView() override {
    std::shared_ptr<NSView> view = NSView::create();
    view->setWantsLayer(true);
    // create gives the panel the same background token, so the content and the transparent title
    // bar match.
    view->layer().backgroundColor = MacDesignTokens::background().cgColor();
    view->setAccessibilityRole("group");
    view->setAccessibilityLabel("Pre-meeting brief");
    root_->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
    root_->setAlignment(appkit::NSLayoutAttribute::leading);
    root_->setSpacing(14);
    view->addSubview(root_);
    // The stack may end higher than the panel, leaving space below, but never past the inset.
    root_->constraints().leading = kInset;
    root_->constraints().trailing = kInset;
    root_->constraints().top = kInset;
    root_->constraints().minBottom = kInset;
    setView(std::move(view));
    // Draws whatever presentation was set before the view existed.
    render();
  }

 private:
  std::shared_ptr<NSView> header() const {
    auto view =
        stack(NSUserInterfaceLayoutOrientation::vertical, appkit::NSLayoutAttribute::leading, 4);
    // The header stack carries one combined accessibility label; the subtitle line is left out
    // when it is empty.
    view->setAccessibilityLabel(presentation.accessibilityLabel);
    view->addArrangedSubview(briefLabel(
        presentation.title, appkit::NSFontFactory::systemFont(15, appkit::NSFontWeight::semibold),
        MacDesignTokens::ink(), rootWidth()));
    if (!presentation.subtitle.empty()) {
      view->addArrangedSubview(briefLabel(presentation.subtitle,
                                          appkit::NSFontFactory::systemFont(13),
                                          MacDesignTokens::mutedInk(), rootWidth()));
    }
    return view;
  }

  std::shared_ptr<NSView> card(const MacPreMeetingBriefBlock& block) const {
    auto view =
        stack(NSUserInterfaceLayoutOrientation::vertical, appkit::NSLayoutAttribute::leading, 8);
    view->setEdgeInsets({kCardInset, kCardInset, kCardInset, kCardInset});
    view->setWantsLayer(true);
    view->layer().cornerRadius = 12;
    view->layer().backgroundColor = MacDesignTokens::card().cgColor();
    // Fixed to the root width so every card is equally wide whatever its text; the text inside
    // wraps at cardTextWidth.
    view->constraints().width = rootWidth();
    // Example: title "Agenda", source "Calendar" and scope "This meeting" read as "Agenda.
    // Calendar. This meeting".
    view->setAccessibilityLabel(block.title + ". " + block.sourceLabel + ". " + block.scopeLabel);
    view->addArrangedSubview(briefLabel(block.title, appkit::NSFontFactory::systemFont(11),
                                        MacDesignTokens::mutedInk(), cardTextWidth()));
    // A body that is missing or empty adds no line; a present body may wrap to four lines.
    if (block.body && !block.body->empty()) {
      view->addArrangedSubview(briefLabel(*block.body, appkit::NSFontFactory::systemFont(13),
                                          MacDesignTokens::ink(), cardTextWidth(), 4));
    }
    for (const MacPreMeetingBriefBlock::Item& item : block.items) {
      view->addArrangedSubview(briefLabel(itemLine(item), appkit::NSFontFactory::systemFont(13),
                                          MacDesignTokens::ink(), cardTextWidth()));
    }
    view->addArrangedSubview(briefLabel(block.sourceLabel + " · " + block.scopeLabel,
                                        appkit::NSFontFactory::systemFont(11),
                                        MacDesignTokens::mutedInk(), cardTextWidth()));
    return view;
  }

  std::shared_ptr<NSView> actionRow() {
    auto row =
        stack(NSUserInterfaceLayoutOrientation::horizontal, appkit::NSLayoutAttribute::centerY, 8);
    row->constraints().width = rootWidth();  // so the spacer puts Dismiss at the right edge
    for (const MacPreMeetingBriefAction& action : presentation.actions) {
      auto button = std::make_shared<BriefActionButton>();
      const std::string title = actionTitle(action.kind);
      button->setTitle(title);
      // The title doubles as the identifier, so two actions of the same kind give two buttons with
      // one identifier.
      button->setIdentifier(title);
      button->setAccessibilityLabel(title);
      button->setBezelStyle(appkit::NSBezelStyle::push);
      button->briefAction = action;
      // The closure holds only a weak reference, so the buttons do not keep the content controller
      // alive; after it is gone a click does nothing.
      button->setAction([weak = weak_from_this()](appkit::NSControl& sender) {
        if (auto self = weak.lock()) {
          static_cast<PreMeetingBriefContentViewController&>(*self).handleBriefAction(sender);
        }
      });
      row->addArrangedSubview(button);
    }
    row->addArrangedSubview(spacer());
    row->addArrangedSubview(dismissButton());
    return row;
  }

  std::shared_ptr<NSView> dismissButton() {
    std::shared_ptr<appkit::NSButton> button =
        appkit::NSButton::withTitle("Dismiss", [weak = weak_from_this()](appkit::NSControl&) {
          if (auto self = weak.lock()) {
            static_cast<PreMeetingBriefContentViewController&>(*self).dismissBrief();
          }
        });
    button->setBezelStyle(appkit::NSBezelStyle::push);
    button->setAccessibilityLabel("Dismiss pre-meeting brief");
    return button;
  }

  void handleBriefAction(const appkit::NSControl& sender) const {
    assertMainThread();
    // Only a BriefActionButton carries an action; any other sender, or one whose action is unset,
    // is ignored.
    const auto* button = dynamic_cast<const BriefActionButton*>(&sender);
    if (!button || !button->briefAction) return;
    // Copied before the callback, so the Later check below reads the copy and not the button,
    // which a re-render caused by onAction may remove.
    const MacPreMeetingBriefAction action = *button->briefAction;
    if (onAction) onAction(action);
    // Later both reports and closes; Capture and Open brief report and leave the panel open.
    if (action.kind == MacPreMeetingBriefAction::Kind::later) dismissBrief();
  }

  void dismissBrief() const {
    assertMainThread();
    if (onDismiss) onDismiss();
  }

  // Created with the content controller and kept across renders; only its arranged subviews are
  // replaced.
  const std::shared_ptr<NSStackView> root_ = std::make_shared<NSStackView>();
};

std::shared_ptr<PreMeetingBriefController> PreMeetingBriefController::create() {
  assertMainThread();
  auto content = std::make_shared<PreMeetingBriefContentViewController>();
  std::shared_ptr<PreMeetingBriefPanel> panel = PreMeetingBriefPanel::create();
  panel->setTitleVisibility(appkit::NSWindowTitleVisibility::hidden);
  panel->setTitlebarAppearsTransparent(true);
  panel->setMovableByWindowBackground(true);
  // The panel hides whenever the application is not active.
  panel->setHidesOnDeactivate(true);
  panel->setBackgroundColor(MacDesignTokens::background());
  panel->setContentViewController(content);
  std::shared_ptr<PreMeetingBriefController> controller(
      new PreMeetingBriefController(std::move(panel), content));
  // A weak reference avoids a cycle, since the controller owns the content whose onDismiss this
  // is; once the controller is gone a dismiss does nothing.
  content->onDismiss = [weak = std::weak_ptr<PreMeetingBriefController>(controller)] {
    if (auto self = weak.lock()) self->close();
  };
  return controller;
}

PreMeetingBriefController::PreMeetingBriefController(
    std::shared_ptr<appkit::NSWindow> panel,
    std::shared_ptr<PreMeetingBriefContentViewController> content)
    : NSWindowController(std::move(panel)), content_(std::move(content)) {}

PreMeetingBriefController::~PreMeetingBriefController() = default;

appkit::CGFloat PreMeetingBriefController::contentHeight(std::size_t blockCount) {
  // Zero blocks count as one. Examples: 0 or 1 block gives 266, raised to 280; 3 blocks give 438;
  // 6 give 696, capped at 640.
  const auto blocks = static_cast<appkit::CGFloat>(std::max<std::size_t>(1, blockCount));
  return std::clamp<appkit::CGFloat>(180 + 86 * blocks, 280, 640);
}

void PreMeetingBriefController::setOnAction(
    std::function<void(MacPreMeetingBriefAction)> onAction) {
  assertMainThread();
  // A copy stays here for the onAction() getter; the original moves into the content controller,
  // which the buttons call.
  onAction_ = onAction;
  content_->onAction = std::move(onAction);
}

void PreMeetingBriefController::update(MacPreMeetingBriefPresentation presentation) {
  assertMainThread();
  // Read before the move; the count includes header blocks, which render shows as the header
  // rather than as cards.
  const std::size_t blockCount = presentation.blocks.size();
  content_->presentation = std::move(presentation);
  content_->render();
  // The width is always the fixed 392; without a window only the content is redrawn.
  if (window()) window()->setContentSize({width, contentHeight(blockCount)});
}

void PreMeetingBriefController::show(appkit::NSRect rect, const appkit::NSView& view) {
  assertMainThread();
  const std::shared_ptr<appkit::NSWindow>& panel = window();
  if (!panel) return;
  const std::shared_ptr<appkit::NSWindow> anchorWindow = view.window();
  const std::optional<appkit::NSScreen> screen =
      anchorWindow ? anchorWindow->screen() : std::nullopt;
  if (screen) {
    const appkit::NSRect visible = screen->visibleFrame;
    // The rect is converted into window coordinates, then its origin into screen coordinates; in
    // AppKit that origin is the rect's bottom-left corner.
    const appkit::NSPoint origin =
        anchorWindow->convertPointToScreen(view.convertTo(rect, nullptr).origin);
    const appkit::CGFloat panelWidth = panel->frame().width();
    const appkit::CGFloat panelHeight = panel->frame().height();
    // Right edges aligned, then kept inside the visible frame (the right edge wins on a narrow
    // one).
    appkit::CGFloat x = origin.x - panelWidth + rect.width();
    // Example: origin.x 1000, rect width 24 and panel width 392 give x = 632, kept as it is inside
    // a visible frame from 0 to 1440.
    x = std::max(x, visible.minX());
    x = std::min(x, visible.maxX() - panelWidth);
    // The panel's top sits 8 points below the rect's bottom; origin.y 870 and height 520 give 342.
    // Only the bottom of the visible frame bounds y.
    const appkit::CGFloat y = std::max(origin.y - panelHeight - 8, visible.minY());
    panel->setFrameOrigin({x, y});
  }
  showWindow();
  // Made key so that Escape reaches the panel's cancelOperation.
  panel->makeKeyAndOrderFront();
}

}  // namespace quorvane
