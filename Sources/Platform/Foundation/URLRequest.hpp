// An HTTP request as the service code composes it (address, method, headers in the order set, an
// optional body and a timeout), and the HTTP answer's head. Plain values; safe to copy between
// threads.
#pragma once

#include "Platform/Foundation/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct HTTPHeaderField {
  std::string name;
  std::string value;

  bool operator==(const HTTPHeaderField&) const = default;
};

struct URLRequest {
  // The request's timeout when the caller sets none: seconds without any data moving either way (an
  // idle timeout, not a limit on the whole transfer).
  static constexpr double kDefaultTimeoutInterval = 60.0;

  explicit URLRequest(URL url) : url(std::move(url)) {}

  // Replaces every field of that name (compared without regard to case) by one with this value, at
  // the place of the first; a new name goes last.
  void setValue(std::string value, std::string_view field);
  // The value of the first field of that name, compared without regard to case.
  std::optional<std::string> value(std::string_view field) const;

  URL url;
  std::string httpMethod = "GET";
  std::vector<HTTPHeaderField> allHTTPHeaderFields;  // sent in this order
  std::optional<std::string> httpBody;               // bytes; absent sends no body
  double timeoutInterval = kDefaultTimeoutInterval;  // seconds; idle timeout

  bool operator==(const URLRequest&) const = default;
};

struct HTTPURLResponse {
  URL url;  // the address that answered (after any redirects)
  int statusCode = 0;
  std::vector<HTTPHeaderField> allHeaderFields;  // in arrival order

  // The value of the first field of that name, compared without regard to case.
  std::optional<std::string> value(std::string_view field) const;

  bool operator==(const HTTPURLResponse&) const = default;
};

}  // namespace quorvane
