// Session-level keyboard event taps: a tap sees the events of its mask before any application does.
// A listen-only tap only watches; an active (default) tap may drop an event by returning none. A
// tap is a port that gets a run-loop source; its callback runs on the thread whose run loop holds
// the source (the main thread here), and only while the tap is enabled. The system may switch a
// tap off by itself (a callback that took too long, user input) and then sends its callback one
// tapDisabled pseudo-event.
//
// Creating a tap needs Accessibility trust; the system refuses otherwise (and sometimes even then).
// The system holds `userInfo` unretained: whoever creates a tap keeps that object alive until the
// tap is released.
//
// Linux: standard() refuses every tap: no keyboard can be watched here. Tests use FakeEventTaps.
// Main thread only; never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Input/CGEvent.hpp"

namespace quorvane::input {

enum class CGEventTapOptions { defaultTap, listenOnly };

// A tap's port and a run-loop source; 0 names nothing.
using CFMachPortRef = std::uint64_t;
using CFRunLoopSourceRef = std::uint64_t;

// Returns the event to pass on, or none to drop it (an active tap only; a listen-only tap's answer
// is ignored).
using CGEventTapCallBack = std::optional<CGEvent> (*)(CGEventType type, const CGEvent& event,
                                                      void* userInfo);

class CGEventTaps {
 public:
  virtual ~CGEventTaps() = default;

  // A session-level tap inserted at the head, created enabled but not yet on a run loop; 0 when
  // the system refuses it.
  [[nodiscard]] virtual CFMachPortRef tapCreate(CGEventTapOptions options, CGEventMask mask,
                                                CGEventTapCallBack callback, void* userInfo) = 0;
  virtual void tapEnable(CFMachPortRef tap, bool enable) = 0;
  [[nodiscard]] virtual CFRunLoopSourceRef createRunLoopSource(CFMachPortRef tap) = 0;
  // Adds or removes the source on the main run loop in the common modes.
  virtual void addToMainRunLoop(CFRunLoopSourceRef source) = 0;
  virtual void removeFromMainRunLoop(CFRunLoopSourceRef source) = 0;
  // Drops our reference; a released tap calls back no more.
  virtual void releaseSource(CFRunLoopSourceRef source) = 0;
  virtual void releaseTap(CFMachPortRef tap) = 0;

  // The inert Linux taps.
  static std::shared_ptr<CGEventTaps> standard();
};

}  // namespace quorvane::input
