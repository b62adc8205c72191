// The lock-guarded slot holding an optional live-audio callback: the capture session's live PCM
// feed and the dictation source's chunk callback. The owner installs or clears the callback from
// any thread; the consuming thread takes its own reference under the lock and calls it after
// releasing the lock, so a callback is never called with the lock held and a chunk already being
// delivered completes with the callback it took.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvane {

class CaptureAudioSink {
 public:
  // Receives one chunk of 16 kHz mono signed 16-bit little-endian samples, no header. Called on a
  // worker thread; a receiver that needs another thread hops there itself.
  using Callback = std::function<void(std::vector<std::uint8_t> chunk)>;

  CaptureAudioSink() = default;
  CaptureAudioSink(const CaptureAudioSink&) = delete;
  CaptureAudioSink& operator=(const CaptureAudioSink&) = delete;

  // Replaces the stored callback; an empty one switches live audio off. The previous callback is
  // released outside the lock.
  void set(Callback callback);
  // The current callback, or null when none is installed; the caller calls it outside any lock.
  [[nodiscard]] std::shared_ptr<const Callback> current() const;

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const Callback> stored_;  // guarded by lock_
};

}  // namespace quorvane
