#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace quorvane {

AudioRingBuffer::AudioRingBuffer(std::int64_t capacity)
    : capacity_(std::max<std::int64_t>(capacity, 0)),
      storage_(std::make_unique<float[]>(
          static_cast<std::size_t>(capacity_))) {  // value-initialised: zeros
  assert(capacity >= 0);
}

// Ordering: each side copies its samples first (the consumer may instead read them in place between
// unread and consume) and publishes its own counter last with a release store; each side loads the
// other side's counter with acquire before it touches the slots that counter guards. So the
// producer never overwrites a slot the consumer may still be copying, and the consumer never copies
// a slot before the producer's copy into it is complete.
void AudioRingBuffer::writeSamples(const float* samples, std::int64_t count) noexcept {
  if (count <= 0) return;
  const std::int64_t w = write_.value.load(std::memory_order_relaxed);  // our own counter
  const std::int64_t r = read_.value.load(std::memory_order_acquire);
  const std::int64_t free = capacity_ - (w - r);
  const std::int64_t n = std::min(count, free);
  if (n < count) {
    // Only this thread stores dropped, so a load and a store need no read-modify-write.
    dropped_.value.store(dropped_.value.load(std::memory_order_relaxed) + (count - n),
                         std::memory_order_relaxed);
  }
  if (n < 1) return;
  const std::int64_t start = w % capacity_;
  const std::int64_t first = std::min(capacity_ - start, n);
  std::memcpy(storage_.get() + start, samples, static_cast<std::size_t>(first) * sizeof(float));
  if (n > first)
    std::memcpy(storage_.get(), samples + first,
                static_cast<std::size_t>(n - first) * sizeof(float));
  write_.value.store(w + n, std::memory_order_release);
}

std::int64_t AudioRingBuffer::readSamples(float* destination, std::int64_t max) noexcept {
  assert(max >= 1);
  const Unread samples = unread(max);
  if (samples.size() == 0) return 0;
  std::memcpy(destination, samples.first.data(), samples.first.size_bytes());
  if (!samples.second.empty())
    std::memcpy(destination + samples.first.size(), samples.second.data(),
                samples.second.size_bytes());
  consume(samples.size());
  return samples.size();
}

AudioRingBuffer::Unread AudioRingBuffer::unread(std::int64_t max) const noexcept {
  const std::int64_t r = read_.value.load(std::memory_order_relaxed);  // our own counter
  const std::int64_t w = write_.value.load(std::memory_order_acquire);
  const std::int64_t available = w - r;
  if (available < 1 || max < 1) return {};
  const std::int64_t n = std::min(max, available);
  const std::int64_t start = r % capacity_;
  const std::int64_t first = std::min(capacity_ - start, n);
  const float* const storage = storage_.get();
  return {{storage + start, static_cast<std::size_t>(first)},
          {storage, static_cast<std::size_t>(n - first)}};
}

void AudioRingBuffer::consume(std::int64_t count) noexcept {
  if (count < 1) return;
  const std::int64_t r = read_.value.load(std::memory_order_relaxed);  // our own counter
  assert(count <= write_.value.load(std::memory_order_relaxed) - r);
  read_.value.store(r + count, std::memory_order_release);
}

std::int64_t AudioRingBuffer::discardUnread() noexcept {
  const std::int64_t r = read_.value.load(std::memory_order_relaxed);  // our own counter
  const std::int64_t w = write_.value.load(std::memory_order_acquire);
  read_.value.store(w, std::memory_order_release);  // frees the slots for the producer
  return w - r;
}

std::int64_t AudioRingBuffer::freeSamples() const noexcept {
  const std::int64_t r = read_.value.load(std::memory_order_acquire);
  const std::int64_t w = write_.value.load(std::memory_order_acquire);
  return capacity_ - (w - r);
}

std::int64_t AudioRingBuffer::droppedSamples() const noexcept {
  return dropped_.value.load(std::memory_order_relaxed);
}

}  // namespace quorvane
