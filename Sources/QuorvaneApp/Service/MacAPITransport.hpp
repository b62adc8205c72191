// What performs the web application API's requests: one operation answering a request with the body
// bytes and the HTTP answer's head. Owned by whoever builds the API clients (shared: a client lives
// for one call, the transport for the process).
#pragma once

#include <memory>
#include <string>

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/URLSession.hpp"

namespace quorvane {

class MacAPITransport {
 public:
  struct Response {
    std::string data;
    HTTPURLResponse response;
  };

  virtual ~MacAPITransport() = default;

  // Throws whatever the transport meets (URLError for the URL session).
  virtual Task<Response> responseData(URLRequest request) = 0;

  // The URL session as a transport: its errors pass through unchanged, and an answer that is not an
  // HTTP response fails with MacAPIClient::Error::invalidResponse.
  static std::shared_ptr<MacAPITransport> urlSession(
      std::shared_ptr<URLSession> session = URLSession::shared());
};

}  // namespace quorvane
