/*
 * Keeps taps with the newest at the front, since tapCreate inserts at the head. A tap sees events
 * only while it is enabled and its run-loop source has been added to the main run loop, so tests
 * must create a source and add it, as with the real API. Ports and sources draw from one counter
 * starting at 1, so 0 means none.
 */
#include "Support/FakeEventTaps.hpp"

#include <algorithm>
#include <optional>

namespace quorvane::test {

using namespace input;

bool FakeEventTaps::type(const CGEvent& event) {
  // A callback may install or release taps; it sees the taps as they were when the event arrived.
  const std::vector<Tap> seen = taps_;
  for (const Tap& tap : seen) {
    if (!tap.enabled || !tap.onRunLoop || (tap.mask & CGEventMaskBit(event.type)) == 0) continue;
    const std::optional<CGEvent> passed = tap.callback(event.type, event, tap.userInfo);
    // Only a defaultTap can drop an event; a listenOnly tap's result is ignored and delivery goes
    // on.
    if (tap.options == CGEventTapOptions::defaultTap && !passed) return false;
  }
  delivered_.push_back(event);
  return true;
}

void FakeEventTaps::disableBySystem(CFMachPortRef port, CGEventType reason) {
  Tap* tap = find(port);
  if (tap == nullptr) return;
  tap->enabled = false;
  // Copied because the callback may release this tap, which would erase the element `tap` points
  // to.
  const Tap copy = *tap;
  (void)copy.callback(reason, CGEvent{reason, 0, 0}, copy.userInfo);
}

const FakeEventTaps::Tap* FakeEventTaps::tap(CGEventTapOptions options) const {
  const auto found = std::find_if(taps_.begin(), taps_.end(),
                                  [&](const Tap& tap) { return tap.options == options; });
  // The first match is the newest tap with these options.
  return found == taps_.end() ? nullptr : &*found;
}

CFMachPortRef FakeEventTaps::tapCreate(CGEventTapOptions options, CGEventMask mask,
                                       CGEventTapCallBack callback, void* userInfo) {
  // A refused creation returns 0 and does not count in created_.
  if (std::find(refused_.begin(), refused_.end(), options) != refused_.end()) return 0;
  ++created_;
  const CFMachPortRef port = nextRef_++;
  taps_.insert(taps_.begin(), Tap{port, options, mask, callback, userInfo});
  return port;
}

void FakeEventTaps::tapEnable(CFMachPortRef port, bool enable) {
  if (Tap* tap = find(port)) tap->enabled = enable;
}

CFRunLoopSourceRef FakeEventTaps::createRunLoopSource(CFMachPortRef port) {
  Tap* tap = find(port);
  if (tap == nullptr) return 0;
  // A second call replaces the source, and the old ref then no longer finds this tap.
  tap->source = nextRef_++;
  return tap->source;
}

void FakeEventTaps::addToMainRunLoop(CFRunLoopSourceRef source) {
  if (Tap* tap = findBySource(source)) tap->onRunLoop = true;
}

void FakeEventTaps::removeFromMainRunLoop(CFRunLoopSourceRef source) {
  if (Tap* tap = findBySource(source)) tap->onRunLoop = false;
}

void FakeEventTaps::releaseSource(CFRunLoopSourceRef source) {
  if (Tap* tap = findBySource(source)) {
    // The tap itself stays until releaseTap; it only loses its source and stops seeing events.
    tap->source = 0;
    tap->onRunLoop = false;
  }
}

void FakeEventTaps::releaseTap(CFMachPortRef port) {
  std::erase_if(taps_, [&](const Tap& tap) { return tap.port == port; });
}

FakeEventTaps::Tap* FakeEventTaps::find(CFMachPortRef port) {
  const auto found =
      std::find_if(taps_.begin(), taps_.end(), [&](const Tap& tap) { return tap.port == port; });
  return found == taps_.end() ? nullptr : &*found;
}

FakeEventTaps::Tap* FakeEventTaps::findBySource(CFRunLoopSourceRef source) {
  const auto found = std::find_if(taps_.begin(), taps_.end(), [&](const Tap& tap) {
    // Source 0 matches nothing, so a released ref cannot find taps that have no source.
    return source != 0 && tap.source == source;
  });
  return found == taps_.end() ? nullptr : &*found;
}

}  // namespace quorvane::test
