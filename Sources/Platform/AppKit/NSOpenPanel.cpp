#include "Platform/AppKit/NSOpenPanel.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane::appkit {

std::shared_ptr<NSOpenPanel> NSOpenPanel::create() {
  return std::shared_ptr<NSOpenPanel>(new NSOpenPanel());
}

void NSOpenPanel::respond(NSModalResponse response) {
  assertMainThread();
  if (answer_) return;
  answer_ = response;
  if (response != NSModalResponseOK) urls_.clear();
  if (completion_) finish();
}

NSModalResponse NSOpenPanel::runModal() {
  assertMainThread();
  answer_.reset();
  const auto app = NSApplication::shared();
  const bool answered =
      app && app->runModalSession([this](NSModalResponder& responder) { responder.present(*this); },
                                  [this] { return answer_.has_value(); });
  if (!answered && !answer_) {
    Log::write("no answer to the open panel; cancelling it");
    respond(NSModalResponseCancel);
  }
  return *answer_;
}

void NSOpenPanel::beginSheetModal(const std::shared_ptr<NSWindow>& window, Completion completion) {
  assertMainThread();
  answer_.reset();
  completion_ = completion ? std::move(completion) : [](NSModalResponse) {};
  sheetParent_ = window;
  keepAlive_ = shared_from_this();
  const auto app = NSApplication::shared();
  const auto responder = app ? app->modalResponder() : nullptr;
  if (responder) {
    responder->present(*this);
    return;
  }
  Log::write("no answer to the open panel; cancelling it");
  if (!app) {
    respond(NSModalResponseCancel);
    return;
  }
  app->mainLoop().post([self = shared_from_this()] { self->respond(NSModalResponseCancel); });
}

void NSOpenPanel::finish() {
  const auto self = shared_from_this();
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  keepAlive_.reset();
  completion(*answer_);
}

}  // namespace quorvane::appkit
