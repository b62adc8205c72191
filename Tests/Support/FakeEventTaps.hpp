// Event taps for tests: taps are kept newest first, as head insertion orders them, and typed events
// run through them synchronously on the test's (main) thread. A test can have the system refuse
// taps of one kind and switch a tap off as the system does. Events that no active tap drops reach
// "the focused application", which records them.
#pragma once

#include <vector>

#include "Platform/Input/CGEventTaps.hpp"

namespace quorvane::test {

class FakeEventTaps final : public input::CGEventTaps {
 public:
  struct Tap {
    input::CFMachPortRef port = 0;
    input::CGEventTapOptions options = input::CGEventTapOptions::listenOnly;
    input::CGEventMask mask = 0;
    input::CGEventTapCallBack callback = nullptr;
    void* userInfo = nullptr;
    bool enabled = true;
    input::CFRunLoopSourceRef source = 0;
    bool onRunLoop = false;
  };

  // Every later creation of a tap with those options is refused.
  void refuse(input::CGEventTapOptions options) { refused_.push_back(options); }
  // Types an event: each enabled tap on the run loop whose mask holds the event's type sees it,
  // newest first, until an active tap drops it. Returns whether the focused application got it.
  bool type(const input::CGEvent& event);
  // Switches the tap off and sends its callback the pseudo-event `reason`.
  void disableBySystem(input::CFMachPortRef tap, input::CGEventType reason);

  // The taps not yet released, newest first.
  const std::vector<Tap>& taps() const { return taps_; }
  const Tap* tap(input::CGEventTapOptions options) const;
  // Every tap ever created.
  int created() const { return created_; }
  // What reached the focused application, in order.
  const std::vector<input::CGEvent>& delivered() const { return delivered_; }

  input::CFMachPortRef tapCreate(input::CGEventTapOptions options, input::CGEventMask mask,
                                 input::CGEventTapCallBack callback, void* userInfo) override;
  void tapEnable(input::CFMachPortRef tap, bool enable) override;
  input::CFRunLoopSourceRef createRunLoopSource(input::CFMachPortRef tap) override;
  void addToMainRunLoop(input::CFRunLoopSourceRef source) override;
  void removeFromMainRunLoop(input::CFRunLoopSourceRef source) override;
  void releaseSource(input::CFRunLoopSourceRef source) override;
  void releaseTap(input::CFMachPortRef tap) override;

 private:
  Tap* find(input::CFMachPortRef port);
  Tap* findBySource(input::CFRunLoopSourceRef source);

  std::vector<Tap> taps_;
  std::vector<input::CGEventTapOptions> refused_;
  std::vector<input::CGEvent> delivered_;
  int created_ = 0;
  std::uint64_t nextRef_ = 1;
};

}  // namespace quorvane::test
