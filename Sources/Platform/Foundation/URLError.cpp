/*
 * Turns each URLError code into the fixed English sentence that description() and what() return.
 */
#include "Platform/Foundation/URLError.hpp"

namespace quorvane {
namespace {

// The switch has no default case, so unknown and any value outside the listed enumerators both
// fall through to the generic sentence below.
std::string describe(URLError::Code code) {
  using Code = URLError::Code;
  switch (code) {
    case Code::cancelled:
      return "The request was cancelled.";
    case Code::badURL:
      return "The request's address or headers are not valid.";
    case Code::timedOut:
      return "The request timed out.";
    case Code::unsupportedURL:
      return "The address uses a scheme this session does not support.";
    case Code::cannotFindHost:
      return "The server's host name could not be found.";
    case Code::cannotConnectToHost:
      return "Could not connect to the server.";
    case Code::networkConnectionLost:
      return "The network connection was lost.";
    case Code::dnsLookupFailed:
      return "The host name lookup failed.";
    case Code::httpTooManyRedirects:
      return "The server redirected too many times.";
    case Code::notConnectedToInternet:
      return "The Internet connection appears to be offline.";
    case Code::badServerResponse:
      return "The server's answer could not be read.";
    case Code::fileDoesNotExist:
      return "The file to send does not exist.";
    case Code::dataLengthExceedsMaximum:
      return "The server's answer is too large.";
    case Code::secureConnectionFailed:
      return "A secure connection to the server could not be made.";
    case Code::serverCertificateUntrusted:
      return "The server's certificate is not trusted.";
    case Code::cannotOpenFile:
      return "The file to send could not be read.";
    case Code::unknown:
      break;
  }
  return "The request failed.";
}

}  // namespace

// The text is built once here and kept in a member, so the pointer from what() stays valid for as
// long as the error lives.
URLError::URLError(Code code) : code_(code), description_(describe(code)) {}

}  // namespace quorvane
