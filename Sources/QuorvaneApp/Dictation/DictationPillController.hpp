// The dictation pill: a small dark capsule near the bottom of the screen under the pointer that
// draws a DictationPillPresentation (status, partial transcript with its keyterms underlined,
// warning, countdown, microphone level, recording notice). Every decision about what to say and how
// long an outcome stays is the presentation's; the controller sizes and places the panel, keeps it
// clear of the recording heads-up display, draws, and hides it when the presentation says so or its
// dwell runs out.
//
// The panel never takes the focus, never receives clicks and is kept out of screen sharing. Main
// thread only; shared, so the dwell timer can hold it weakly. Never throws.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSGeometry.hpp"
#include "Platform/AppKit/NSPanel.hpp"
#include "Platform/Dispatch/Clock.hpp"
#include "QuorvaneCaptureCore/DictationPillPresentation.hpp"

namespace quorvane {

class MainLoop;
class OneShotTimer;

class DictationPillController : public std::enable_shared_from_this<DictationPillController> {
 public:
  // The heads-up display's frame on screen, if it is shown.
  using HUDFrameProvider = std::function<std::optional<appkit::NSRect>()>;

  // Builds the panel and its view; nothing is shown. The loop and clock run the dwell timer; the
  // loop outlives the controller.
  static std::shared_ptr<DictationPillController> create(MainLoop& loop,
                                                         std::shared_ptr<Clock> clock);
  ~DictationPillController();
  DictationPillController(const DictationPillController&) = delete;
  DictationPillController& operator=(const DictationPillController&) = delete;

  // Shows, updates or hides the pill.
  void show(const DictationPillPresentation& presentation);
  // Cancels the dwell and orders the panel out.
  void hide();
  // The default answers none.
  void setHUDFrame(HUDFrameProvider provider) { hudFrame_ = std::move(provider); }

  // 28 points plus 20 per line: the status line, the partial text, the recording notice.
  static appkit::CGFloat height(const DictationPillPresentation& presentation);
  // Centred on the visible frame of the pointer's screen (else the main screen), 28 points above
  // its bottom, or 8 points above a heads-up display in the lower half of that screen.
  appkit::NSRect frame(appkit::CGFloat height) const;
  // The glyph renderer's recording red.
  static appkit::NSColor recordingRed();

  const std::shared_ptr<appkit::NSPanel>& panel() const { return panel_; }

 private:
  class PillView;

  DictationPillController(MainLoop& loop, std::shared_ptr<Clock> clock);
  void build();

  MainLoop& loop_;
  const std::shared_ptr<Clock> clock_;
  std::shared_ptr<appkit::NSPanel> panel_;
  std::shared_ptr<PillView> container_;
  std::unique_ptr<OneShotTimer> dwellTimer_;
  HUDFrameProvider hudFrame_ = [] { return std::optional<appkit::NSRect>(); };
};

}  // namespace quorvane
