// How the answer of an alert or open panel arrives, shared by both: modally (the main loop runs
// nested in the application's modal session until the responder answers) or as a sheet (the
// completion is called when the answer comes, and the asker is kept alive until then). When no one
// can answer, the fallback the asker names is taken and logged. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AppKit/NSModalResponder.hpp"

namespace quorvane::appkit {

class ModalAnswer {
 public:
  using Completion = std::function<void(NSModalResponse)>;
  using Present = std::function<void(NSModalResponder&)>;

  // Clears an earlier answer, presents through the application's responder and runs the loop
  // until the answer; answers it, or `fallback` when no one could answer (`what` names the asker
  // in the log).
  NSModalResponse runModal(const Present& present, NSModalResponse fallback,
                           const std::string& what);
  // Clears an earlier answer and presents as a sheet, keeping `owner` alive until the answer; with
  // no responder the fallback is posted, so the completion never runs inside this call when there
  // is a main loop.
  void beginSheet(std::shared_ptr<const void> owner, Completion completion, const Present& present,
                  NSModalResponse fallback, const std::string& what);
  // Records the answer (the first one wins) and runs a sheet's completion. Answers whether this
  // answer was taken.
  bool respond(NSModalResponse response);
  const std::optional<NSModalResponse>& value() const { return answer_; }

 private:
  std::optional<NSModalResponse> answer_;
  Completion completion_;
  std::shared_ptr<const void> keepAlive_;
};

}  // namespace quorvane::appkit
