// Synthesised keyboard events posted straight to one process, bypassing the system-wide event
// stream: what a paste into another application sends. Events come from an event source made for
// a source state; the system may refuse to make one.
//
// Linux: standard() makes no event source, so nothing can be posted. Tests use FakeEventPoster.
// Main thread only; never throws.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Input/CGEvent.hpp"

namespace quorvane::input {

enum class CGEventSourceStateID { privateState, combinedSessionState, hidSystemState };

class CGEventPoster {
 public:
  virtual ~CGEventPoster() = default;

  // False when the system cannot make an event source for that state.
  [[nodiscard]] virtual bool createSource(CGEventSourceStateID state) = 0;
  // Posts a keyboard event of the source to process `pid` only.
  virtual void postToPid(std::int32_t pid, const CGEvent& event) = 0;

  // The inert Linux poster.
  static std::shared_ptr<CGEventPoster> standard();
};

}  // namespace quorvane::input
