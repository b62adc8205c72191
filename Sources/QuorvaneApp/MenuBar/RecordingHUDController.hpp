// The recording heads-up display: a small floating panel of recording controls (meeting title,
// elapsed time, marks, status, live input level, one chip per source, an attention line and a row
// of buttons) that stays above other windows on every Space, never takes focus from the app in
// front and is left out of screen sharing and screen capture. It draws the presentation it is
// given, hands every button press to its callbacks, and reports each move or live resize of the
// panel so that its owner can keep the frame and hand it back at the next `show`.
//
// A saved frame that lies on no screen any more (a display was disconnected) is not applied: the
// panel takes its default frame instead, and the saved frame is left alone until the person moves
// the panel, so the display is never stranded off screen.
//
// Created with `create` and held by `std::shared_ptr`; main thread only. The panel's delegate and
// the buttons reach the controller weakly: once it is gone, moves and clicks call nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/AppKit/NSBox.hpp"
#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSLevelIndicator.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "QuorvaneCaptureCore/RecordingHUDModel.hpp"

namespace quorvane {

class RecordingHUDController : public std::enable_shared_from_this<RecordingHUDController> {
 public:
  // Every closure is called synchronously on the main thread; an empty one is skipped.
  struct Callbacks {
    std::function<void()> onPause;
    std::function<void()> onResume;
    std::function<void()> onStop;
    std::function<void()> onMark;
    std::function<void()> onAddNote;
    std::function<void()> onRetry;
    // Both the expand and the collapse button.
    std::function<void()> onToggleCollapsed;
    // The frame saved earlier, if any.
    std::function<std::optional<appkit::NSRect>()> loadFrame;
    // Called after each move of the panel and at the end of each live resize.
    std::function<void(appkit::NSRect)> saveFrame;
  };

  // Builds the hidden panel and draws the default presentation (a recording with no title, no
  // sources and nothing marked; reduce motion as the system says).
  static std::shared_ptr<RecordingHUDController> create(Callbacks callbacks);
  RecordingHUDController(const RecordingHUDController&) = delete;
  RecordingHUDController& operator=(const RecordingHUDController&) = delete;
  ~RecordingHUDController();

  // Resolves the snapshot (reduce motion also when the system asks for it) and draws it.
  void update(const RecordingHUDSnapshot& snapshot);
  // Stores the presentation, resizes the panel to its preferred size (keeping the top-left corner
  // while visible, the origin while hidden) and draws it.
  void update(RecordingHUDPresentation presentation);
  // Places the panel (the saved frame when it is on a screen, else the default frame over the
  // anchor, else over the main screen's visible frame when a saved frame had to be dropped, else
  // only its content size) and orders it front without activating the application.
  void show(std::optional<appkit::NSRect> anchor);
  void hide();

  bool isVisible() const;
  appkit::NSRect frameOnScreen() const;
  const RecordingHUDPresentation& currentPresentation() const { return currentPresentation_; }
  const std::shared_ptr<appkit::NSPanel>& panel() const { return panel_; }

  // Bottom-centred over the anchor, 28 points above its bottom edge, at the preferred size.
  static appkit::NSRect defaultFrame(const RecordingHUDPresentation& presentation,
                                     const appkit::NSRect& anchor);

 private:
  class ActionTarget;
  class PanelDelegate;

  explicit RecordingHUDController(Callbacks callbacks);
  void configurePanel();
  void render();
  void resizePreservingTopLeftIfVisible();
  std::shared_ptr<appkit::NSView> chipView(const RecordingHUDSourceChip& chip) const;
  std::shared_ptr<appkit::NSButton> actionButton(const RecordingHUDActionItem& item);
  const std::shared_ptr<ActionTarget>& actionTarget();
  const std::shared_ptr<PanelDelegate>& panelDelegate();

  const Callbacks callbacks_;
  std::shared_ptr<appkit::NSPanel> panel_;
  const std::shared_ptr<appkit::NSTextField> titleLabel_;
  const std::shared_ptr<appkit::NSTextField> elapsedLabel_;
  const std::shared_ptr<appkit::NSTextField> markLabel_;
  const std::shared_ptr<appkit::NSTextField> statusLabel_;
  const std::shared_ptr<appkit::NSLevelIndicator> levelMeter_;
  const std::shared_ptr<appkit::NSTextField> attentionLabel_;
  const std::shared_ptr<appkit::NSStackView> sourceStack_;
  const std::shared_ptr<appkit::NSStackView> actionStack_;
  const std::shared_ptr<appkit::NSStackView> contentStack_;
  RecordingHUDPresentation currentPresentation_;
  std::shared_ptr<PanelDelegate> panelDelegate_;
  std::shared_ptr<ActionTarget> actionTarget_;
};

}  // namespace quorvane
