/*
 * Checks how Date converts between seconds since its reference date and Unix seconds, along with
 * its arithmetic, ordering, current time and finiteness.
 */
#include "Platform/Foundation/Date.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

TEST(Date, ConvertsBetweenReferenceAndUnixTime) {
  // A default Date is the reference date itself, which lies kUnixEpochOffset seconds after the
  // Unix epoch, so the two directions differ by that constant.
  EXPECT_EQ(Date().timeIntervalSince1970(), kUnixEpochOffset);
  EXPECT_EQ(Date::fromUnixTime(0).timeIntervalSinceReferenceDate(), -kUnixEpochOffset);
  // 2024-05-01T09:00:00Z
  const Date may = Date::fromUnixTime(1714554000);
  EXPECT_EQ(may.timeIntervalSinceReferenceDate(), 1714554000 - kUnixEpochOffset);
  EXPECT_EQ(may.addingTimeInterval(60).timeIntervalSince(may), 60);
  EXPECT_LT(may, may.addingTimeInterval(0.001));
}

TEST(Date, NowIsNearTheSystemClock) {
  const double unixNow = static_cast<double>(std::time(nullptr));
  // Two seconds of slack cover the whole-second resolution of std::time and the gap between the
  // two reads.
  EXPECT_NEAR(Date::now().timeIntervalSince1970(), unixNow, 2.0);
}

TEST(Date, NonFiniteValuesAreNotFinite) {
  EXPECT_TRUE(Date(1e9).isFinite());
  EXPECT_FALSE(Date(std::numeric_limits<double>::quiet_NaN()).isFinite());
  EXPECT_FALSE(Date(std::numeric_limits<double>::infinity()).isFinite());
}

}  // namespace
}  // namespace quorvane
