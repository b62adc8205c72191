// Readable failure messages for the dictation values in tests.
#pragma once

#include <ostream>

#include "QuorvaneCaptureCore/DictationState.hpp"

namespace quorvane {

// Google Test finds this overload by argument-dependent lookup in namespace quorvane and uses it
// to print a Phase in failure messages, instead of dumping raw bytes.
inline void PrintTo(const DictationState::Phase& phase, std::ostream* out) {
  *out << phase.description();
}

// Effects with text print their kind and text, and storeInHistory also prints its incomplete flag.
inline void PrintTo(const DictationState::Effect& effect, std::ostream* out) {
  using Kind = DictationState::Effect::Kind;
  switch (effect.kind) {
    case Kind::insert:
      *out << "insert(\"" << effect.text << "\")";
      return;
    case Kind::storeInHistory:
      *out << "storeInHistory(\"" << effect.text << "\", incomplete: " << effect.incomplete << ")";
      return;
    case Kind::announce:
      *out << "announce(\"" << effect.text << "\")";
      return;
    // Any other kind prints only its enumerator number, which is enough to tell text-free effects
    // apart.
    default:
      *out << "effect #" << static_cast<int>(effect.kind);
  }
}

}  // namespace quorvane
