// The level of the latest chunk a consuming thread took from a ring, guarded by its own mutex.
// Written by the consuming thread only, read from any thread; never touched by real-time code.
#pragma once

#include <mutex>

namespace quorvane {

class LiveLevel {
 public:
  LiveLevel() = default;
  LiveLevel(const LiveLevel&) = delete;
  LiveLevel& operator=(const LiveLevel&) = delete;

  [[nodiscard]] float value() const;
  void set(float value);

 private:
  mutable std::mutex lock_;
  float v_ = 0.0f;  // guarded by lock_
};

}  // namespace quorvane
