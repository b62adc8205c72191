/*
 * Reads the wall clock as fractional Unix seconds, converts them to the reference-date count, and
 * checks finiteness.
 */
#include "Platform/Foundation/Date.hpp"

#include <chrono>
#include <cmath>

namespace quorvane {

Date Date::now() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return fromUnixTime(std::chrono::duration<double>(sinceEpoch).count());
}

bool Date::isFinite() const { return std::isfinite(seconds_); }

}  // namespace quorvane
