// The running peak of a recording: written only by the IO proc, and only to raise it; read by any
// thread without a lock. A reader may see a value one IO block old, which is all a level meter and
// a report need, so the cell is a relaxed atomic with no barrier.
#pragma once

#include <atomic>

namespace quorvane {

class AtomicLevel {
 public:
  AtomicLevel() noexcept = default;
  AtomicLevel(const AtomicLevel&) = delete;
  AtomicLevel& operator=(const AtomicLevel&) = delete;

  // IO thread only. Stores peak when it is larger than the stored value; a NaN never compares
  // larger.
  void raise(float peak) noexcept {
    if (p_.load(std::memory_order_relaxed) < peak) p_.store(peak, std::memory_order_relaxed);
  }
  [[nodiscard]] float value() const noexcept { return p_.load(std::memory_order_relaxed); }

 private:
  std::atomic<float> p_{0.0f};
  static_assert(std::atomic<float>::is_always_lock_free);
};

}  // namespace quorvane
