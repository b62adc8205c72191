#include "QuorvaneCaptureCore/AudioRingBuffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace quorvane {
namespace {

std::vector<float> numbered(float first, int count) {
  std::vector<float> samples(static_cast<std::size_t>(count));
  std::iota(samples.begin(), samples.end(), first);
  return samples;
}

std::vector<float> readAll(AudioRingBuffer& ring, std::int64_t max = 1024) {
  std::vector<float> out;
  std::vector<float> chunk(static_cast<std::size_t>(max));
  while (const std::int64_t n = ring.readSamples(chunk.data(), max))
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  return out;
}

TEST(AudioRingBuffer, FullRingRefusesWholeWriteAndKeepsUnreadSamples) {
  AudioRingBuffer ring(4);
  const std::vector<float> first = numbered(1, 4);
  ring.writeSamples(first.data(), 4);
  ASSERT_EQ(ring.freeSamples(), 0);

  const std::vector<float> refused = numbered(100, 3);
  ring.writeSamples(refused.data(), 3);
  EXPECT_EQ(ring.droppedSamples(), 3);
  EXPECT_EQ(ring.freeSamples(), 0);
  EXPECT_EQ(readAll(ring), first);
}

TEST(AudioRingBuffer, PartialWriteStoresOldestAndCountsNewestAsDropped) {
  AudioRingBuffer ring(8);
  const std::vector<float> head = numbered(1, 5);
  ring.writeSamples(head.data(), 5);
  const std::vector<float> tail = numbered(6, 6);  // 3 free: 6, 7, 8 stored, 9, 10, 11 refused
  ring.writeSamples(tail.data(), 6);

  EXPECT_EQ(ring.droppedSamples(), 3);
  EXPECT_EQ(readAll(ring), numbered(1, 8));
  EXPECT_EQ(ring.freeSamples(), 8);
}

TEST(AudioRingBuffer, DiscardingUnreadSamplesFreesTheRingAndKeepsLaterWrites) {
  AudioRingBuffer ring(6);
  const std::vector<float> stale = numbered(1, 5);
  ring.writeSamples(stale.data(), 5);
  float first = 0;
  ASSERT_EQ(ring.readSamples(&first, 1), 1);

  EXPECT_EQ(ring.discardUnread(), 4);
  EXPECT_EQ(ring.freeSamples(), 6);
  const std::vector<float> fresh = numbered(50, 6);  // wraps past the end of the storage
  ring.writeSamples(fresh.data(), 6);
  EXPECT_EQ(ring.droppedSamples(), 0);
  EXPECT_EQ(readAll(ring), fresh);
  EXPECT_EQ(ring.discardUnread(), 0);
}

TEST(AudioRingBuffer, WritesAndReadsAcrossTheEndKeepOrder) {
  struct Case {
    const char* name;
    int capacity;
    int offset;
    int count;
    int readSize;
  };
  const Case cases[] = {
      {"write and read wrap", 8, 6, 5, 8},
      {"read in small pieces across the end", 8, 5, 8, 3},
      {"exact fit at the end", 8, 4, 4, 4},
      {"capacity one", 1, 3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioRingBuffer ring(c.capacity);
    std::vector<float> scratch(static_cast<std::size_t>(c.capacity));
    for (int i = 0; i < c.offset; ++i) {  // move both counters to the offset, one sample at a time
      const float one = -1;
      ring.writeSamples(&one, 1);
      ASSERT_EQ(ring.readSamples(scratch.data(), 1), 1);
    }
    const std::vector<float> samples = numbered(1, c.count);
    ring.writeSamples(samples.data(), c.count);
    EXPECT_EQ(ring.droppedSamples(), 0);
    EXPECT_EQ(readAll(ring, c.readSize), samples);
  }
}

// A reader working in place sees the unread samples as two runs where they wrap, and they stay
// unread, holding their slots, until it consumes them.
TEST(AudioRingBuffer, UnreadSamplesInPlaceStayUntilConsumed) {
  AudioRingBuffer ring(8);
  const std::vector<float> skipped = numbered(-6, 6);
  ring.writeSamples(skipped.data(), 6);
  ring.consume(ring.unread(6).size());
  const std::vector<float> samples = numbered(1, 5);
  ring.writeSamples(samples.data(), 5);
  const auto runs = [](const AudioRingBuffer::Unread& unread) {
    return std::pair(std::vector<float>(unread.first.begin(), unread.first.end()),
                     std::vector<float>(unread.second.begin(), unread.second.end()));
  };

  EXPECT_EQ(runs(ring.unread(8)), std::pair(numbered(1, 2), numbered(3, 3)));
  EXPECT_EQ(runs(ring.unread(3)), std::pair(numbered(1, 2), numbered(3, 1)));
  EXPECT_EQ(ring.freeSamples(), 3);
  ring.consume(3);
  EXPECT_EQ(ring.freeSamples(), 6);
  EXPECT_EQ(runs(ring.unread(8)), std::pair(numbered(4, 2), std::vector<float>{}));
  ring.consume(2);
  EXPECT_EQ(ring.unread(8).size(), 0);
}

TEST(AudioRingBuffer, EmptyAndZeroCapacityRings) {
  AudioRingBuffer empty(4);
  float out[4] = {};
  EXPECT_EQ(empty.readSamples(out, 4), 0);
  EXPECT_EQ(empty.freeSamples(), 4);

  AudioRingBuffer none(0);
  const std::vector<float> samples = numbered(1, 5);
  none.writeSamples(samples.data(), 5);
  none.writeSamples(samples.data(), 2);
  EXPECT_EQ(none.droppedSamples(), 7);
  EXPECT_EQ(none.readSamples(out, 4), 0);
  EXPECT_EQ(none.freeSamples(), 0);
}

// One producer and one consumer on two threads: every numbered sample arrives exactly once and in
// order, or is counted as dropped; none is duplicated, reordered or torn.
TEST(AudioRingBuffer, ProducerAndConsumerOnTwoThreadsAccountForEverySample) {
  constexpr std::int64_t kBlock =
      96;  // does not divide the capacity, so blocks land across the end
  constexpr std::int64_t kTotal = kBlock * 4000;
  AudioRingBuffer ring(1000);
  std::atomic<bool> producerDone{false};

  std::thread producer([&] {
    std::vector<float> block(kBlock);
    for (std::int64_t next = 0; next < kTotal; next += kBlock) {
      for (std::int64_t i = 0; i < kBlock; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<float>(next + i);
      ring.writeSamples(block.data(), kBlock);
    }
    producerDone.store(true, std::memory_order_release);
  });

  std::vector<float> received;
  received.reserve(kTotal);
  std::vector<float> chunk(333);
  for (;;) {
    const bool done = producerDone.load(std::memory_order_acquire);
    const std::int64_t n = ring.readSamples(chunk.data(), static_cast<std::int64_t>(chunk.size()));
    received.insert(received.end(), chunk.begin(), chunk.begin() + n);
    if (n == 0 && done) break;
    if (n == 0) std::this_thread::yield();
  }
  producer.join();

  EXPECT_EQ(static_cast<std::int64_t>(received.size()) + ring.droppedSamples(), kTotal);
  // Refused samples are the newest of a write, so what arrives is strictly increasing, and within
  // one write the stored samples are a prefix: a gap may only start a fresh block.
  for (std::size_t i = 1; i < received.size(); ++i) {
    ASSERT_LT(received[i - 1], received[i]) << "at " << i;
    const auto value = static_cast<std::int64_t>(received[i]);
    if (received[i] != received[i - 1] + 1) {
      ASSERT_EQ(value % kBlock, 0) << "gap inside a write at " << i;
    }
  }
  EXPECT_EQ(ring.freeSamples(), 1000);
}

}  // namespace
}  // namespace quorvane
