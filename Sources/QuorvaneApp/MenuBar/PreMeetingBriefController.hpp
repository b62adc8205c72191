// The pre-meeting brief panel: a header with the meeting's title and subtitle, one card per content
// block (last time, open actions, agenda) with its items and source line, and a row of actions
// ("Capture", "Open brief", "Later") plus "Dismiss". It opens under the status-bar item, hides
// while the application is inactive, and closes on Dismiss, Later and Escape. It reports each
// action button as one `MacPreMeetingBriefAction`; Dismiss and Escape report nothing.
//
// Created once by the coordinator (`create`, held by `std::shared_ptr`); main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Platform/AppKit/NSWindowController.hpp"
#include "QuorvaneCaptureCore/PreMeetingBriefModel.hpp"

namespace quorvane {

class PreMeetingBriefContentViewController;

class PreMeetingBriefController : public appkit::NSWindowController {
 public:
  static constexpr appkit::CGFloat width = 392;

  static std::shared_ptr<PreMeetingBriefController> create();
  ~PreMeetingBriefController() override;

  // The height of the panel's content for a presentation of `blockCount` blocks.
  static appkit::CGFloat contentHeight(std::size_t blockCount);

  const std::function<void(MacPreMeetingBriefAction)>& onAction() const { return onAction_; }
  // The buttons call this closure, once per click, on the main thread.
  void setOnAction(std::function<void(MacPreMeetingBriefAction)> onAction);

  // Redraws the content for the presentation and sizes the panel to it.
  void update(MacPreMeetingBriefPresentation presentation);
  // Places the panel with its top 8 points below `rect` of `view` and its right edge on the
  // rectangle's, inside the screen's visible frame, then makes it key and front. An anchor that is
  // on no screen leaves the position as it was.
  void show(appkit::NSRect rect, const appkit::NSView& view);

 private:
  PreMeetingBriefController(std::shared_ptr<appkit::NSWindow> panel,
                            std::shared_ptr<PreMeetingBriefContentViewController> content);

  const std::shared_ptr<PreMeetingBriefContentViewController> content_;
  std::function<void(MacPreMeetingBriefAction)> onAction_;
};

}  // namespace quorvane
