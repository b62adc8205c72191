/*
 * Linux event taps: standard() returns a new InertEventTaps. tapCreate and createRunLoopSource
 * answer 0, which names nothing, and every enable, run-loop and release call does nothing.
 */
#include "Platform/Input/CGEventTaps.hpp"

namespace quorvane::input {
namespace {

class InertEventTaps final : public CGEventTaps {
 public:
  // The callback and userInfo are not kept, so the callback is never called.
  CFMachPortRef tapCreate(CGEventTapOptions, CGEventMask, CGEventTapCallBack, void*) override {
    return 0;
  }
  void tapEnable(CFMachPortRef, bool) override {}
  CFRunLoopSourceRef createRunLoopSource(CFMachPortRef) override { return 0; }
  void addToMainRunLoop(CFRunLoopSourceRef) override {}
  void removeFromMainRunLoop(CFRunLoopSourceRef) override {}
  void releaseSource(CFRunLoopSourceRef) override {}
  void releaseTap(CFMachPortRef) override {}
};

}  // namespace

std::shared_ptr<CGEventTaps> CGEventTaps::standard() { return std::make_shared<InertEventTaps>(); }

}  // namespace quorvane::input
