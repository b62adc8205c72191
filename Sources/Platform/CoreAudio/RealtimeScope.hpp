// Marks the current thread as running real-time audio code (an IO cycle, an engine tap) for the
// scope's lifetime, so tests can prove that nothing in there allocates or locks: a test binary's
// allocator hook asks RealtimeScope::active(). Costs one thread-local store each way; nests.
#pragma once

namespace quorvane::coreaudio {

class RealtimeScope {
 public:
  RealtimeScope() noexcept;
  ~RealtimeScope();
  RealtimeScope(const RealtimeScope&) = delete;
  RealtimeScope& operator=(const RealtimeScope&) = delete;

  [[nodiscard]] static bool active() noexcept;
};

}  // namespace quorvane::coreaudio
