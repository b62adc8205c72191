// The coming-up popover: the next meeting as an expanded card with its recording-source gate and
// buttons, the following meetings as compact rows (at most four), an empty state when nothing is
// coming up, and a footer of further actions. It draws the presentation the coordinator assigns and
// hands the chosen `MacPopoverAction` back through one closure; it decides nothing itself.
//
// The content is rebuilt from scratch at every render; a button keeps the action it was built with.
// Created once by the coordinator (`create`, held by `std::shared_ptr`); main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "Platform/AppKit/NSButton.hpp"
#include "Platform/AppKit/NSPopover.hpp"
#include "Platform/AppKit/NSStackView.hpp"
#include "Platform/AppKit/NSViewController.hpp"
#include "QuorvaneCaptureCore/MacUpcomingPresentation.hpp"

namespace quorvane {

class ComingUpContentViewController : public appkit::NSViewController {
 public:
  // At first the presentation of an empty capture state (no events, every permission unknown) at
  // the moment of creation.
  static std::shared_ptr<ComingUpContentViewController> create();
  ComingUpContentViewController();

  std::function<void(MacPopoverAction)> onAction;
  MacComingUpPopoverPresentation presentation;

  // Rebuilds the content from `presentation`; nothing while the view is not loaded.
  void render();
  // The content height for the presentation; the width does not change it.
  appkit::CGFloat preferredHeight(appkit::CGFloat width) const;
  // The same height from what it depends on: whether a meeting is expanded and how many follow it.
  static appkit::CGFloat preferredHeight(bool expanded, std::size_t compactRows);

 protected:
  void loadView() override;

 private:
  std::shared_ptr<appkit::NSView> header() const;
  std::shared_ptr<appkit::NSView> expandedCard(
      const MacComingUpPopoverPresentation::Row& row) const;
  std::shared_ptr<appkit::NSView> emptyState(const std::string& title) const;
  std::shared_ptr<appkit::NSView> compactRow(const MacComingUpPopoverPresentation::Row& row) const;
  std::shared_ptr<appkit::NSView> footer() const;
  std::shared_ptr<appkit::NSView> actionRow(const std::string& primaryTitle,
                                            const MacPopoverAction& primaryAction) const;
  std::shared_ptr<appkit::NSView> actionButton(std::string title, MacPopoverAction action,
                                               appkit::NSBezelStyle bezel) const;
  void performAction(const MacPopoverAction& action) const;

  const std::shared_ptr<appkit::NSStackView> root_;
};

class ComingUpPopoverController : public appkit::NSPopoverDelegate,
                                  public std::enable_shared_from_this<ComingUpPopoverController> {
 public:
  static std::shared_ptr<ComingUpPopoverController> create();

  // Installed by the coordinator; called with the action of any button pressed.
  std::function<void(MacPopoverAction)> onAction;
  // Installed by the coordinator; called as the popover is about to show, before its content is
  // laid out, so that the content can be brought up to date.
  std::function<void()> onWillShow;

  const std::shared_ptr<appkit::NSPopover>& popover() const { return popover_; }
  const std::shared_ptr<ComingUpContentViewController>& content() const { return content_; }

  void popoverWillShow(appkit::NSPopover&) override;

 private:
  ComingUpPopoverController();

  const std::shared_ptr<appkit::NSPopover> popover_;
  const std::shared_ptr<ComingUpContentViewController> content_;
};

}  // namespace quorvane
