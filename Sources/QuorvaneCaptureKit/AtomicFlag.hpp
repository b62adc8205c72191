// The Boolean that real-time code shares with other threads: the capture session's paused and
// running flags, the dictation microphone source's running flag, the diagnostic recording's running
// flag and dictation's hold-key state. Shared by std::shared_ptr between the threads that use it.
//
// Both operations are sequentially consistent: a store is a release plus a full barrier, a load an
// acquire, so everything a writer did before set() is visible to a reader that sees the new value.
// (A relaxed store followed by a fence would not order the writes made before it.) No lock, no
// allocation: safe on a real-time thread.
#pragma once

#include <atomic>

namespace quorvane {

class AtomicFlag {
 public:
  explicit AtomicFlag(bool initial = false) noexcept : p_(initial) {}
  AtomicFlag(const AtomicFlag&) = delete;
  AtomicFlag& operator=(const AtomicFlag&) = delete;

  void set(bool value) noexcept { p_.store(value, std::memory_order_seq_cst); }
  [[nodiscard]] bool value() const noexcept { return p_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<bool> p_;
};

}  // namespace quorvane
