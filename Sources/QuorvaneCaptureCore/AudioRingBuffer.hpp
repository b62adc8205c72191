// The lock-free single-producer, single-consumer ring of 32-bit float samples between a real-time
// callback (the producer) and one worker thread (the consumer). When it is full it refuses the
// newest samples and counts them; it never overwrites samples that have not been read.
//
// Threads: exactly one thread calls writeSamples and exactly one other thread calls readSamples;
// neither side is safe for a second caller. Both sides take no lock and allocate nothing; the
// storage is allocated once by the constructor. freeSamples and droppedSamples may be read from any
// thread, but are exact only once the producer has stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace quorvane {

class AudioRingBuffer {
 public:
  // Requires: capacity >= 0. A ring of capacity 0 refuses every sample.
  explicit AudioRingBuffer(std::int64_t capacity);
  AudioRingBuffer(const AudioRingBuffer&) = delete;
  AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

  // Producer only. Stores as many of the count samples as fit, in order, and counts the rest as
  // dropped.
  void writeSamples(const float* samples, std::int64_t count) noexcept;
  // Consumer only. Requires: room for max >= 1 samples at destination. Copies up to max of the
  // oldest unread samples, in order, and returns how many (0 when the ring is empty).
  [[nodiscard]] std::int64_t readSamples(float* destination, std::int64_t max) noexcept;
  // The oldest unread samples where they lie in the ring: first, then second where they wrap around
  // its end (else empty).
  struct Unread {
    std::span<const float> first;
    std::span<const float> second;

    [[nodiscard]] std::int64_t size() const noexcept {
      return static_cast<std::int64_t>(first.size() + second.size());
    }
  };
  // Consumer only. Up to max of the oldest unread samples, read in place without a copy, for a
  // reader that does its own pass over them: they stay unread, and the producer leaves them alone,
  // until consume. Empty when the ring is.
  [[nodiscard]] Unread unread(std::int64_t max) const noexcept;
  // Consumer only. Frees the oldest count samples for the producer. Requires: count is at most the
  // size of the latest unread().
  void consume(std::int64_t count) noexcept;
  // Consumer only. Drops every sample written so far without reading it, and returns how many.
  std::int64_t discardUnread() noexcept;

  [[nodiscard]] std::int64_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::int64_t freeSamples() const noexcept;
  [[nodiscard]] std::int64_t droppedSamples() const noexcept;

 private:
  // Each counter sits on its own cache line, apart from the samples and from the other counters, so
  // the two sides do not contend on one line. The counters never wrap: counter value c names slot c
  // mod capacity.
  struct alignas(64) Counter {
    std::atomic<std::int64_t> value{0};
  };

  const std::int64_t capacity_;
  const std::unique_ptr<float[]> storage_;
  Counter write_;    // total samples accepted; stored by the producer only
  Counter read_;     // total samples consumed; stored by the consumer only
  Counter dropped_;  // total samples refused; stored by the producer only
};

}  // namespace quorvane
