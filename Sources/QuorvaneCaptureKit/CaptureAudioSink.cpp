#include "QuorvaneCaptureKit/CaptureAudioSink.hpp"

#include <utility>

namespace quorvane {

void CaptureAudioSink::set(Callback callback) {
  std::shared_ptr<const Callback> next;
  if (callback) next = std::make_shared<const Callback>(std::move(callback));
  {
    const std::lock_guard guard(lock_);
    stored_.swap(next);
  }
  // next now holds the previous callback; it is released here, outside the lock.
}

std::shared_ptr<const CaptureAudioSink::Callback> CaptureAudioSink::current() const {
  const std::lock_guard guard(lock_);
  return stored_;
}

}  // namespace quorvane
