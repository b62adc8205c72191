/*
 * Each accessor holds lock_ for its one read or write of v_.
 */
#include "QuorvaneCaptureKit/LiveLevel.hpp"

namespace quorvane {

float LiveLevel::value() const {
  const std::lock_guard guard(lock_);
  return v_;
}

void LiveLevel::set(float value) {
  const std::lock_guard guard(lock_);
  v_ = value;
}

}  // namespace quorvane
