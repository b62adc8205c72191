// A platform error as callbacks hand it over: a domain, a code within it, the text shown to the
// user and, for a failed load, the address that failed. Plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/URL.hpp"

namespace quorvane {

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr long NSURLErrorCancelled = -999;

struct NSError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
  std::optional<URL> failingURL;  // the address a loading error is about, when known
  bool operator==(const NSError&) const = default;
};

}  // namespace quorvane
