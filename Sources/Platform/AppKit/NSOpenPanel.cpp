/*
 * Runs the open panel modally or as a sheet through its ModalAnswer, which presents the panel to
 * the responder and falls back to cancel when no answer comes. `respond` keeps the first answer
 * only.
 */
#include "Platform/AppKit/NSOpenPanel.hpp"

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {

std::shared_ptr<NSOpenPanel> NSOpenPanel::create() {
  return std::shared_ptr<NSOpenPanel>(new NSOpenPanel());
}

void NSOpenPanel::respond(NSModalResponse response) {
  assertMainThread();
  // Once an answer is recorded, later ones are ignored, so the URLs stay as the first answer left
  // them.
  if (answer_.value()) return;
  // Only a confirmed choice carries files.
  if (response != NSModalResponseOK) urls_.clear();
  answer_.respond(response);
}

NSModalResponse NSOpenPanel::runModal() {
  // Clears URLs left from an earlier run so that a run answered with cancel reports none.
  urls_.clear();
  return answer_.runModal([this](NSModalResponder& responder) { responder.present(*this); },
                          NSModalResponseCancel, "the open panel");
}

void NSOpenPanel::beginSheetModal(const std::shared_ptr<NSWindow>& window, Completion completion) {
  urls_.clear();
  sheetParent_ = window;
  answer_.beginSheet(shared_from_this(), std::move(completion),
                     [this](NSModalResponder& responder) { responder.present(*this); },
                     NSModalResponseCancel, "the open panel");
}

}  // namespace quorvane::appkit
