/*
 * Counts nested scopes per thread in a thread-local integer, so active() is true on a thread while
 * any scope on that thread is alive, and other threads are not affected.
 */
#include "Platform/CoreAudio/RealtimeScope.hpp"

namespace quorvane::coreaudio {

namespace {
thread_local int realtimeDepth = 0;
}

RealtimeScope::RealtimeScope() noexcept { ++realtimeDepth; }

RealtimeScope::~RealtimeScope() { --realtimeDepth; }

bool RealtimeScope::active() noexcept { return realtimeDepth > 0; }

}  // namespace quorvane::coreaudio
