/*
 * Builds and drives the recording HUD panel. A blur view holds a vertical stack: a title and marks
 * row, an elapsed time and status row, the level meter, the source chips, the attention line and
 * the action buttons. `update` turns a snapshot into a presentation, stores it, resizes the panel
 * and calls `render`. `render` writes every label and rebuilds the chips and buttons each time.
 * Buttons reach the callbacks through one lazily made, weakly held `ActionTarget`. The panel
 * delegate forwards moves and live resizes to `saveFrame` through a weak pointer to the
 * controller. `show` prefers a frame from `loadFrame` that still lies on a screen, and otherwise
 * places the panel over an anchor.
 */
#include "QuorvaneApp/MenuBar/RecordingHUDController.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSVisualEffectView.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"

namespace quorvane {

using appkit::NSColor;
using appkit::NSFontFactory;
using appkit::NSFontWeight;
using appkit::NSLayoutAttribute;
using appkit::NSRect;
using appkit::NSUserInterfaceLayoutOrientation;

namespace {

// The gap between the anchor's bottom edge and the panel's bottom in `defaultFrame`.
constexpr double kBottomOffset = 28;

// The setting is read on every call rather than cached, so a change to it takes effect at the next
// `update`.
bool systemReducesMotion() {
  return appkit::NSWorkspace::shared()->accessibilityDisplayShouldReduceMotion();
}

// A recording with marking and notes enabled; every other snapshot field keeps its default value.
RecordingHUDPresentation defaultPresentation() {
  RecordingHUDSnapshot snapshot;
  snapshot.status = RecordingHUDCaptureStatus::recording();
  snapshot.canMark = true;
  snapshot.canAddNote = true;
  snapshot.reduceMotion = systemReducesMotion();
  return RecordingHUDPresentation::resolve(snapshot);
}

std::shared_ptr<appkit::NSTextField> label(std::string text, appkit::NSFont font) {
  auto field = appkit::NSTextField::labelWithString(std::move(text));
  field->setFont(font);
  return field;
}

// The meter shows whole hundredths, truncated; a level that is not a number counts as full, as the
// presentation treats it, so a value drawn from elsewhere can never reach the integer conversion.
std::string percentText(double level) {
  const double clamped = std::isnan(level) ? 1.0 : std::clamp(level, 0.0, 1.0);
  return std::to_string(static_cast<int>(std::trunc(clamped * 100))) + " percent";
}

// Warning is orange and error is red. Normal severity, and any other value, falls through to the
// standard label colour.
NSColor chipTextColor(RecordingHUDSeverity severity) {
  switch (severity) {
    case RecordingHUDSeverity::warning: return NSColor::systemOrange();
    case RecordingHUDSeverity::error: return NSColor::systemRed();
    case RecordingHUDSeverity::normal: break;
  }
  return NSColor::labelColor();
}

// Normal chips get the neutral separator border; warning and error chips reuse their text colour
// for the border.
NSColor chipBorderColor(RecordingHUDSeverity severity) {
  if (severity == RecordingHUDSeverity::normal) return NSColor::separatorColor();
  return chipTextColor(severity);
}

// Rows align on the first baseline, so the 28-point elapsed time and the 13-point status text
// share one baseline.
std::shared_ptr<appkit::NSStackView> row(std::vector<std::shared_ptr<appkit::NSView>> views,
                                         double spacing) {
  auto stack = appkit::NSStackView::withViews(std::move(views));
  stack->setOrientation(NSUserInterfaceLayoutOrientation::horizontal);
  stack->setSpacing(spacing);
  stack->setAlignment(NSLayoutAttribute::firstBaseline);
  stack->setDistribution(appkit::NSStackViewDistribution::fill);
  return stack;
}

}  // namespace

// The buttons' target: a copy of the callbacks; expand and collapse both toggle.
class RecordingHUDController::ActionTarget {
 public:
  explicit ActionTarget(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}

  // Each action maps to exactly one callback, and expand and collapse share `onToggleCollapsed`.
  // `call` skips any empty closure.
  void perform(RecordingHUDAction action) const {
    switch (action) {
      case RecordingHUDAction::pause: return call(callbacks_.onPause);
      case RecordingHUDAction::resume: return call(callbacks_.onResume);
      case RecordingHUDAction::stop: return call(callbacks_.onStop);
      case RecordingHUDAction::mark: return call(callbacks_.onMark);
      case RecordingHUDAction::addNote: return call(callbacks_.onAddNote);
      case RecordingHUDAction::retry: return call(callbacks_.onRetry);
      case RecordingHUDAction::expand:
      case RecordingHUDAction::collapse: return call(callbacks_.onToggleCollapsed);
    }
  }

 private:
  static void call(const std::function<void()>& callback) {
    if (callback) callback();
  }

  // A separate copy, made when the first button is built; `callbacks_` is const, so this copy
  // never differs from the controller's.
  const Callbacks callbacks_;
};

// The panel's window delegate: reports the frame after each move and each live resize.
class RecordingHUDController::PanelDelegate final : public appkit::NSWindowDelegate {
 public:
  explicit PanelDelegate(std::function<void(NSRect)> onFrameChanged)
      : onFrameChanged_(std::move(onFrameChanged)) {}

  void windowDidMove(appkit::NSWindow& window) override { onFrameChanged_(window.frame()); }
  void windowDidEndLiveResize(appkit::NSWindow& window) override {
    onFrameChanged_(window.frame());
  }

 private:
  const std::function<void(NSRect)> onFrameChanged_;
};

// The constructor is private, hence `new`. `configurePanel` runs only once the `shared_ptr` owns
// the controller, because `panelDelegate()` captures `weak_from_this()`, which would otherwise be
// empty.
std::shared_ptr<RecordingHUDController> RecordingHUDController::create(Callbacks callbacks) {
  std::shared_ptr<RecordingHUDController> controller(
      new RecordingHUDController(std::move(callbacks)));
  controller->configurePanel();
  controller->render();
  return controller;
}

// The labels' starting text is replaced by the first `render`. The panel is created at the
// expanded size, with a buffered backing store and no deferred creation.
RecordingHUDController::RecordingHUDController(Callbacks callbacks)
    : callbacks_(std::move(callbacks)),
      titleLabel_(label("Current recording", NSFontFactory::systemFont(14, NSFontWeight::semibold))),
      elapsedLabel_(label("0:00", NSFontFactory::monospacedDigitSystemFont(28, NSFontWeight::semibold))),
      markLabel_(label("0 marks", NSFontFactory::systemFont(12))),
      statusLabel_(label("Recording", NSFontFactory::systemFont(13, NSFontWeight::medium))),
      levelMeter_(std::make_shared<appkit::NSLevelIndicator>()),
      attentionLabel_(label("", NSFontFactory::systemFont(12))),
      sourceStack_(std::make_shared<appkit::NSStackView>()),
      actionStack_(std::make_shared<appkit::NSStackView>()),
      contentStack_(std::make_shared<appkit::NSStackView>()),
      currentPresentation_(defaultPresentation()) {
  panel_ = appkit::NSPanel::create(
      NSRect(0, 0, RecordingHUDPresentation::expandedWidth, RecordingHUDPresentation::expandedHeight),
      appkit::NSWindowStyleMask::nonactivatingPanel | appkit::NSWindowStyleMask::hudWindow |
          appkit::NSWindowStyleMask::fullSizeContentView,
      appkit::NSBackingStoreType::buffered, false);
}

RecordingHUDController::~RecordingHUDController() = default;

void RecordingHUDController::configurePanel() {
  using appkit::NSWindowCollectionBehavior::canJoinAllSpaces;
  using appkit::NSWindowCollectionBehavior::fullScreenAuxiliary;
  using appkit::NSWindowCollectionBehavior::transient;
  panel_->setFloatingPanel(true);
  panel_->setLevel(appkit::NSFloatingWindowLevel);
  panel_->setCollectionBehavior(canJoinAllSpaces | transient | fullScreenAuxiliary);
  // The controller keeps the delegate alive in `panelDelegate_`.
  panel_->setDelegate(panelDelegate());
  panel_->setTitleVisibility(appkit::NSWindowTitleVisibility::hidden);
  panel_->setTitlebarAppearsTransparent(true);
  panel_->setMovableByWindowBackground(true);
  panel_->setHidesOnDeactivate(false);
  panel_->setAccessibilityLabel("Recording controls");
  panel_->setSharingType(appkit::NSWindowSharingType::none);

  titleLabel_->setLineBreakMode(appkit::NSLineBreakMode::byTruncatingTail);
  titleLabel_->setMaximumNumberOfLines(1);
  elapsedLabel_->setAlignment(appkit::NSTextAlignment::left);
  // The elapsed time never gives up horizontal space, so the clock is not truncated when the row
  // is tight.
  elapsedLabel_->setContentCompressionResistancePriority(appkit::NSLayoutPriorityRequired,
                                                         NSUserInterfaceLayoutOrientation::horizontal);
  markLabel_->setTextColor(NSColor::secondaryLabelColor());
  statusLabel_->setTextColor(NSColor::secondaryLabelColor());

  levelMeter_->setMinValue(0);
  levelMeter_->setMaxValue(1);
  // On the meter's 0 to 1 scale, levels above 0.72 show as warning and levels above 0.92 as
  // critical.
  levelMeter_->setWarningValue(0.72);
  levelMeter_->setCriticalValue(0.92);
  levelMeter_->setControlSize(appkit::NSControlSize::small);
  levelMeter_->constraints().height = 8;
  levelMeter_->setAccessibilityLabel("Input level");

  attentionLabel_->setTextColor(NSColor::systemOrange());
  attentionLabel_->setLineBreakMode(appkit::NSLineBreakMode::byTruncatingTail);
  attentionLabel_->setMaximumNumberOfLines(2);

  sourceStack_->setOrientation(NSUserInterfaceLayoutOrientation::horizontal);
  sourceStack_->setSpacing(6);
  sourceStack_->setAlignment(NSLayoutAttribute::leading);
  sourceStack_->setDistribution(appkit::NSStackViewDistribution::gravityAreas);

  actionStack_->setOrientation(NSUserInterfaceLayoutOrientation::horizontal);
  actionStack_->setSpacing(8);
  actionStack_->setAlignment(NSLayoutAttribute::centerY);

  contentStack_->setOrientation(NSUserInterfaceLayoutOrientation::vertical);
  contentStack_->setSpacing(12);
  // 16 points above and below, 18 to the left and right.
  contentStack_->setEdgeInsets({16, 18, 16, 18});
  contentStack_->addArrangedSubview(row({titleLabel_, markLabel_}, 10));
  contentStack_->addArrangedSubview(row({elapsedLabel_, statusLabel_}, 12));
  for (const auto& view : std::initializer_list<std::shared_ptr<appkit::NSView>>{
           levelMeter_, sourceStack_, attentionLabel_, actionStack_}) {
    contentStack_->addArrangedSubview(view);
  }

  auto effect = std::make_shared<appkit::NSVisualEffectView>();
  effect->setMaterial(appkit::NSVisualEffectMaterial::hudWindow);
  effect->setBlendingMode(appkit::NSVisualEffectBlendingMode::behindWindow);
  effect->setState(appkit::NSVisualEffectState::active);
  contentStack_->pinToSuperview();
  effect->addSubview(contentStack_);
  panel_->setContentView(effect);
}

void RecordingHUDController::update(const RecordingHUDSnapshot& snapshot) {
  // Reduce motion applies when either the snapshot or the system setting asks for it.
  RecordingHUDSnapshot resolved = snapshot;
  resolved.reduceMotion = snapshot.reduceMotion || systemReducesMotion();
  update(RecordingHUDPresentation::resolve(resolved));
}

void RecordingHUDController::update(RecordingHUDPresentation presentation) {
  // The presentation must be stored first, because the resize reads the preferred size from
  // `currentPresentation_`.
  currentPresentation_ = std::move(presentation);
  resizePreservingTopLeftIfVisible();
  render();
}

void RecordingHUDController::render() {
  const RecordingHUDPresentation& p = currentPresentation_;
  titleLabel_->setStringValue(p.meetingTitleText);
  titleLabel_->setAccessibilityLabel("Meeting " + p.meetingTitleText);
  elapsedLabel_->setStringValue(p.elapsedText);
  elapsedLabel_->setAccessibilityLabel("Elapsed recording time " + p.elapsedText);
  markLabel_->setStringValue(p.markCountText);
  markLabel_->setAccessibilityLabel(p.markCountText);
  statusLabel_->setStringValue(p.statusText);
  statusLabel_->setAccessibilityLabel(p.statusAccessibilityLabel);
  // The meter shows the raw level; its accessibility value is the truncated percentage from
  // `percentText`.
  levelMeter_->setDoubleValue(p.audioLevel);
  levelMeter_->setAccessibilityValue(percentText(p.audioLevel));
  attentionLabel_->setStringValue(p.attentionCopy.value_or(""));
  attentionLabel_->setAccessibilityLabel(p.attentionCopy.value_or(""));

  // When collapsed, only the elapsed and status row, the meter and the action buttons stay
  // visible. The attention line also needs text to show.
  titleLabel_->setHidden(p.isCollapsed);
  markLabel_->setHidden(p.isCollapsed);
  sourceStack_->setHidden(p.isCollapsed);
  attentionLabel_->setHidden(!p.attentionCopy || p.isCollapsed);

  // Chips and buttons are thrown away and rebuilt from the presentation on every render, so
  // nothing from an earlier presentation survives.
  sourceStack_->removeAllArrangedSubviews();
  for (const RecordingHUDSourceChip& chip : p.sourceChips) {
    sourceStack_->addArrangedSubview(chipView(chip));
  }
  actionStack_->removeAllArrangedSubviews();
  for (const RecordingHUDActionItem& item : p.actions) {
    actionStack_->addArrangedSubview(actionButton(item));
  }

  // For example, a title "Standup", status label "Recording", elapsed "0:05" and "2 marks" read
  // "Standup. Recording. Elapsed 0:05. 2 marks.".
  panel_->setAccessibilityLabel(p.meetingTitleText + ". " + p.statusAccessibilityLabel +
                                ". Elapsed " + p.elapsedText + ". " + p.markCountText + ".");
  // Lays the content out now, so the panel reflects the new views straight away.
  panel_->contentView()->layoutSubtreeIfNeeded();
}

std::shared_ptr<appkit::NSView> RecordingHUDController::chipView(
    const RecordingHUDSourceChip& chip) const {
  auto text = label(chip.title + ": " + chip.detail,
                    NSFontFactory::systemFont(11, NSFontWeight::medium));
  text->setLineBreakMode(appkit::NSLineBreakMode::byTruncatingTail);
  text->setTextColor(chipTextColor(chip.severity));
  text->setAccessibilityLabel(chip.accessibilityLabel);

  auto box = std::make_shared<appkit::NSBox>();
  box->setBoxType(appkit::NSBoxType::custom);
  box->setCornerRadius(8);
  box->setBorderWidth(1);
  box->setBorderColor(chipBorderColor(chip.severity));
  box->setFillColor(NSColor::controlBackgroundColor().withAlphaComponent(0.72));
  box->setContentViewMargins({8, 4});  // margins first: the content is pinned inside them
  box->setContentView(text);
  box->setAccessibilityLabel(chip.accessibilityLabel);
  return box;
}

std::shared_ptr<appkit::NSButton> RecordingHUDController::actionButton(
    const RecordingHUDActionItem& item) {
  // Each button holds the shared target weakly, through a copy of the action value rather than of
  // the item.
  std::weak_ptr<ActionTarget> target = actionTarget();
  const RecordingHUDAction action = item.action;
  auto button = appkit::NSButton::withTitle(item.title, [target, action](appkit::NSControl&) {
    if (auto strong = target.lock()) strong->perform(action);
  });
  button->setBezelStyle(appkit::NSBezelStyle::push);
  // Stop is the only action tinted red.
  if (action == RecordingHUDAction::stop) button->setContentTintColor(NSColor::systemRed());
  button->setEnabled(item.isEnabled);
  button->setAccessibilityLabel(item.accessibilityLabel);
  return button;
}

// Resizes only when the size changes. While visible, the top edge stays fixed: a frame with minY
// 100 and height 120 has its top at 220, and a new height of 60 gives y = 220 − 60 = 160, so the
// top stays at 220. While hidden, the origin stays and the top moves.
void RecordingHUDController::resizePreservingTopLeftIfVisible() {
  const NSRect frame = panel_->frame();
  const double width = currentPresentation_.preferredWidth;
  const double height = currentPresentation_.preferredHeight;
  if (frame.width() == width && frame.height() == height) return;
  const bool visible = panel_->isVisible();
  const double y = visible ? frame.maxY() - height : frame.minY();
  panel_->setFrame(NSRect(frame.minX(), y, width, height), visible, false);
}

void RecordingHUDController::show(std::optional<NSRect> anchor) {
  const std::optional<NSRect> saved = callbacks_.loadFrame ? callbacks_.loadFrame() : std::nullopt;
  // A saved frame counts only when some screen still contains it.
  const bool savedOnScreen = saved && appkit::NSScreen::containing(*saved).has_value();
  // A saved frame on no screen falls back to the default placement, over the main screen when
  // there is no anchor; it is not saved back, so the person's own move replaces it.
  if (!anchor && saved && !savedOnScreen) {
    if (auto main = appkit::NSScreen::main()) anchor = main->visibleFrame;
  }
  // Placement order: a saved frame on a screen, then the default frame over the anchor, then the
  // content size alone.
  if (savedOnScreen) {
    panel_->setFrame(*saved, true, false);
  } else if (anchor) {
    panel_->setFrame(defaultFrame(currentPresentation_, *anchor), true, false);
  } else {
    panel_->setContentSize(
        {currentPresentation_.preferredWidth, currentPresentation_.preferredHeight});
  }
  // The sharing exclusion is applied again on every show, not only at configuration.
  panel_->setSharingType(appkit::NSWindowSharingType::none);
  panel_->orderFrontRegardless();
}

void RecordingHUDController::hide() { panel_->orderOut(); }

bool RecordingHUDController::isVisible() const { return panel_->isVisible(); }

NSRect RecordingHUDController::frameOnScreen() const { return panel_->frame(); }

NSRect RecordingHUDController::defaultFrame(const RecordingHUDPresentation& presentation,
                                            const NSRect& anchor) {
  // For example, an anchor with midX 720 and minY 0 and a preferred width of 360 gives an origin
  // of (540, 28).
  return NSRect(anchor.midX() - presentation.preferredWidth / 2, anchor.minY() + kBottomOffset,
                presentation.preferredWidth, presentation.preferredHeight);
}

const std::shared_ptr<RecordingHUDController::ActionTarget>& RecordingHUDController::actionTarget() {
  // Created on first use and then shared by every button for the controller's lifetime.
  if (!actionTarget_) actionTarget_ = std::make_shared<ActionTarget>(callbacks_);
  return actionTarget_;
}

const std::shared_ptr<RecordingHUDController::PanelDelegate>&
RecordingHUDController::panelDelegate() {
  if (!panelDelegate_) {
    // Captures the controller weakly. Once it is gone, or when `saveFrame` is empty, moves and
    // resizes save nothing.
    panelDelegate_ = std::make_shared<PanelDelegate>([weak = weak_from_this()](NSRect frame) {
      auto self = weak.lock();
      if (self && self->callbacks_.saveFrame) self->callbacks_.saveFrame(frame);
    });
  }
  return panelDelegate_;
}

}  // namespace quorvane
