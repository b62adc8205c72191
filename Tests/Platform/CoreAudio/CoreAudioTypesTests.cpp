/*
 * Checks that totalChannels sums mNumberChannels only over buffers that lie wholly inside the byte
 * count a property read returned, placed right after the list, and that it sums in 64 bits.
 */
#include "Platform/CoreAudio/CoreAudioTypes.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace quorvane::coreaudio {
namespace {

// A 'slay' value as a property read leaves it: the list, then room for four buffers.
struct StreamConfiguration {
  AudioBufferList list;
  AudioBuffer buffers[4];
};

TEST(CoreAudioTypes, TotalChannelsCountsOnlyTheBuffersInsideTheReturnedBytes) {
  constexpr UInt32 kListBytes = sizeof(AudioBufferList);
  constexpr UInt32 kBufferBytes = sizeof(AudioBuffer);
  struct Case {
    const char* name;
    UInt32 claimedBuffers;
    UInt32 byteSize;
    UInt32 channels[4];
    bool inlineBuffers;
    std::uint64_t expected;
  };
  // Each case's buffers hold 2, 1, 4 and 9 channels. With three buffers claimed, only the first
  // three count: 2+1+4=7. If 0xFFFFFFFF buffers are claimed but the bytes cover only two, the sum
  // is 3. Four spare bytes make no whole buffer, so the total stays at 2. Two buffers of
  // 0x80000000 channels total 0x100000000, which a 32-bit sum would wrap to 0.
  const Case cases[] = {
      {"every buffer", 3, kListBytes + 3 * kBufferBytes, {2, 1, 4, 9}, true, 7},
      {"more buffers claimed than returned",
       0xFFFFFFFFu,
       kListBytes + 2 * kBufferBytes,
       {2, 1, 4, 9},
       true,
       3},
      {"a partial buffer does not count", 2, kListBytes + kBufferBytes + 4, {2, 1, 4, 9}, true, 2},
      {"fewer bytes than the list", 1, kListBytes - 1, {2, 1, 4, 9}, true, 0},
      {"buffers elsewhere than after the list",
       1,
       kListBytes + kBufferBytes,
       {2, 1, 4, 9},
       false,
       0},
      {"no wrap past 32 bits",
       2,
       kListBytes + 2 * kBufferBytes,
       {0x80000000u, 0x80000000u, 0, 0},
       true,
       0x100000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamConfiguration value;
    AudioBuffer elsewhere[1] = {{5, 0, nullptr}};
    value.list.mNumberBuffers = c.claimedBuffers;
    // The elsewhere array holds a 5-channel buffer. Because that case expects 0, a list pointing
    // outside the returned storage contributes nothing.
    value.list.mBuffers = c.inlineBuffers ? value.buffers : elsewhere;
    for (std::size_t i = 0; i < 4; ++i) value.buffers[i] = {c.channels[i], 0, nullptr};
    EXPECT_EQ(totalChannels(value.list, c.byteSize), c.expected);
  }
}

}  // namespace
}  // namespace quorvane::coreaudio
