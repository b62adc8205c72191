// A point in time as the platform counts it: seconds since 2001-01-01T00:00:00Z (the reference
// date), as a double. Stored files and the stored session write this number as it is, so its epoch
// is frozen. A plain value: any thread, no allocation.
#pragma once

#include <compare>

namespace quorvane {

// Seconds from 1970-01-01T00:00:00Z to the reference date.
inline constexpr double kUnixEpochOffset = 978307200.0;

class Date {
 public:
  constexpr Date() = default;
  constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

  // The system's wall clock.
  static Date now();
  static constexpr Date fromUnixTime(double secondsSince1970) {
    return Date(secondsSince1970 - kUnixEpochOffset);
  }

  constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
  constexpr double timeIntervalSince1970() const { return seconds_ + kUnixEpochOffset; }
  constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }
  // False for NaN and the infinities, which no file or wire form may carry.
  bool isFinite() const;

  constexpr bool operator==(const Date&) const = default;
  constexpr auto operator<=>(const Date&) const = default;

 private:
  double seconds_ = 0;
};

}  // namespace quorvane
