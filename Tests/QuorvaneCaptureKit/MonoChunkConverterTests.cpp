#include "QuorvaneCaptureKit/MonoChunkConverter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace quorvane {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Each case is placed at every offset of a run long enough for any vector width, so a loop that
// mishandles its lanes or its remainder shows here. The copying variant measures the same and
// copies every bit, NaN payloads included.
TEST(PeakMagnitude, IsTheLargestMagnitudeAndNaNNeverWins) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    float peak;
  };
  const Case cases[] = {
      {"none", {}, 0.0f},
      {"a negative sample", {-0.75f, 0.5f}, 0.75f},
      {"negative zero", {-0.0f}, 0.0f},
      {"the smallest subnormal",
       {-std::numeric_limits<float>::denorm_min()},
       std::numeric_limits<float>::denorm_min()},
      {"NaN beside a sample", {kNaN, 0.25f, kNaN}, 0.25f},
      {"NaN with the sign bit", {-kNaN, -0.125f}, 0.125f},
      {"NaN alone", {kNaN}, 0.0f},
      {"negative infinity", {0.5f, -kInfinity}, kInfinity},
      {"the largest float",
       {std::numeric_limits<float>::lowest()},
       std::numeric_limits<float>::max()},
  };
  for (const Case& c : cases) {
    for (std::size_t offset = 0; offset < 19; ++offset) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << offset);
      std::vector<float> samples(offset, 0.0f);
      samples.insert(samples.end(), c.samples.begin(), c.samples.end());
      samples.resize(samples.size() + 3, 0.0f);
      const auto count = static_cast<std::int64_t>(samples.size());
      const float peak = peakMagnitude(samples.data(), count);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(peak), std::bit_cast<std::uint32_t>(c.peak));
      std::vector<float> copy(samples.size() + 1, 7.0f);
      const float copiedPeak = copyPeakMagnitude(samples.data(), count, copy.data());
      EXPECT_EQ(std::bit_cast<std::uint32_t>(copiedPeak), std::bit_cast<std::uint32_t>(c.peak));
      EXPECT_EQ(std::memcmp(copy.data(), samples.data(), samples.size() * sizeof(float)), 0);
      EXPECT_EQ(copy.back(), 7.0f);  // nothing past the end
    }
  }
}

}  // namespace
}  // namespace quorvane
