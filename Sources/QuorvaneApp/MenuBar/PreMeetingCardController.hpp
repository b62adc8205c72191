// The "Meeting starting" card: a small floating strip at the top right of the main screen shortly
// before a meeting (a lime accent bar, the title and a one-line subtitle, a primary button, a "More
// options" menu and a dismiss button). It floats above ordinary windows on every Space and beside
// full-screen apps, never takes keyboard focus, never activates the application and is left out of
// screen capture. It draws the presentation the coordinator assigns and reports each click as one
// `MacPreMeetingCardAction`; it never hides or re-renders itself after an action.
//
// Created once by the coordinator (`create`, held by `std::shared_ptr`); main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/AppKit/NSTextField.hpp"
#include "Platform/AppKit/NSVisualEffectView.hpp"
#include "QuorvaneApp/MenuBar/CardButton.hpp"
#include "QuorvaneCaptureCore/MacPreMeetingCardPresentation.hpp"

namespace quorvane {

class PreMeetingCardController : public std::enable_shared_from_this<PreMeetingCardController> {
 public:
  static constexpr appkit::CGFloat width = 520;
  static constexpr appkit::CGFloat minimumHeight = 64;

  // Builds the panel and its views with the hidden presentation; the panel stays off screen.
  static std::shared_ptr<PreMeetingCardController> create();
  PreMeetingCardController(const PreMeetingCardController&) = delete;
  PreMeetingCardController& operator=(const PreMeetingCardController&) = delete;

  // Where every action goes, synchronously, once per click; absent: clicks do nothing.
  std::function<void(MacPreMeetingCardAction)> onAction;

  const MacPreMeetingCardPresentation& presentation() const { return presentation_; }
  // The buttons always act on the value stored here.
  void setPresentation(MacPreMeetingCardPresentation presentation) {
    presentation_ = std::move(presentation);
  }
  // Applies the presentation to the labels, buttons and the panel's accessibility label; never
  // shows or hides the panel.
  void render();
  // Sizes the panel, puts it 14 points from the right and 10 below the top of the main screen's
  // visible frame (only resizes it without a screen) and orders it front without activating.
  void show();
  // The coordinator orders it out when the presentation is hidden.
  const std::shared_ptr<appkit::NSPanel>& panel() const { return panel_; }
  // The options menu of the last click on the chevron, if any.
  const std::shared_ptr<appkit::NSMenu>& optionsMenu() const { return optionsMenu_; }
  // A rounded black image, stretched as the container's mask.
  static std::shared_ptr<appkit::NSImage> roundedMask(appkit::CGFloat radius);

 private:
  PreMeetingCardController();
  void build();
  void configurePanel();
  void performPrimary();
  void performDismiss();
  void showMenu();
  void performMenuItem(appkit::NSMenuItem& sender);

  MacPreMeetingCardPresentation presentation_;
  std::shared_ptr<appkit::NSPanel> panel_;
  std::shared_ptr<appkit::NSVisualEffectView> container_;
  std::shared_ptr<appkit::NSView> scrim_;
  std::shared_ptr<appkit::NSView> accentBar_;
  std::shared_ptr<appkit::NSTextField> titleLabel_;
  std::shared_ptr<appkit::NSTextField> subtitleLabel_;
  std::shared_ptr<CardButton> primaryButton_;
  std::shared_ptr<CardButton> menuButton_;
  std::shared_ptr<CardButton> dismissButton_;
  std::shared_ptr<appkit::NSMenu> optionsMenu_;
};

}  // namespace quorvane
