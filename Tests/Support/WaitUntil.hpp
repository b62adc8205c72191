// Waiting for an event that other threads bring about: an answer from the loopback service, a
// callback from a session's own thread, output of a child process. A test waits for the event it
// needs, never for time to pass; the deadline only ends a wait for an event that never comes. It is
// generous, because a sanitized build on a machine loaded many times over its cores can take tens
// of seconds for what takes milliseconds when the machine is idle.
#pragma once

#include <chrono>
#include <functional>

namespace quorvane::test {

inline constexpr std::chrono::seconds kEventPatience{60};

// Runs `step` (settling a main loop, say), then checks `done`, napping a millisecond between rounds
// so that the threads doing the work get the core. True once `done` holds; false when `limit`
// passed first.
bool waitUntil(const std::function<void()>& step, const std::function<bool()>& done,
               std::chrono::milliseconds limit = kEventPatience);

}  // namespace quorvane::test
