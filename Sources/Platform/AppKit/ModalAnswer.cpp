#include "Platform/AppKit/ModalAnswer.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Dispatch/MainLoop.hpp"
#include "Platform/Foundation/Log.hpp"

namespace quorvane::appkit {

NSModalResponse ModalAnswer::runModal(const Present& present, NSModalResponse fallback,
                                      const std::string& what) {
  assertMainThread();
  answer_.reset();
  const auto app = NSApplication::shared();
  const bool answered = app && app->runModalSession(present, [this] { return answer_.has_value(); });
  if (!answered && !answer_) {
    // No one could be asked: never an answer by position; the asker named what is safe.
    Log::write("no answer to " + what + "; taking its safe choice");
    answer_ = fallback;
  }
  return *answer_;
}

void ModalAnswer::beginSheet(std::shared_ptr<const void> owner, Completion completion,
                             const Present& present, NSModalResponse fallback,
                             const std::string& what) {
  assertMainThread();
  answer_.reset();
  completion_ = completion ? std::move(completion) : [](NSModalResponse) {};
  keepAlive_ = std::move(owner);
  const auto app = NSApplication::shared();
  if (const auto responder = app ? app->modalResponder() : nullptr) {
    present(*responder);
    return;
  }
  Log::write("no answer to " + what + "; taking its safe choice");
  if (!app) {
    respond(fallback);
    return;
  }
  // A sheet answers later, never inside the call that shows it; the owner keeps this alive.
  app->mainLoop().post([this, keep = keepAlive_, fallback] { respond(fallback); });
}

bool ModalAnswer::respond(NSModalResponse response) {
  assertMainThread();
  if (answer_) return false;
  answer_ = response;
  if (!completion_) return true;
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  // Released last: the completion may be the asker's last reference.
  const auto keep = std::move(keepAlive_);
  completion(response);
  return true;
}

}  // namespace quorvane::appkit
