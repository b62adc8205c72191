// The error a URL session throws when a transfer fails before an HTTP answer arrived whole: a code
// in the platform's numbering (callers decide on the code, e.g. which failures are worth a retry)
// and a short English description shown to the user.
#pragma once

#include <exception>
#include <string>

namespace quorvane {

class URLError : public std::exception {
 public:
  enum class Code : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    fileDoesNotExist = -1100,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotOpenFile = -3000,
  };

  explicit URLError(Code code);

  Code code() const { return code_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const URLError& other) const { return code_ == other.code_; }

 private:
  Code code_;
  std::string description_;
};

}  // namespace quorvane
