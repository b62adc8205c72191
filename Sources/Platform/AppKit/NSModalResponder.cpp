/*
 * Supplies the default wait: run one main-loop handler, continuing only if one ran.
 */
#include "Platform/AppKit/NSModalResponder.hpp"

#include "Platform/Dispatch/MainLoop.hpp"

namespace quorvane::appkit {

bool NSModalResponder::waitForAnswer(MainLoop& loop) { return loop.runOne() > 0; }

}  // namespace quorvane::appkit
