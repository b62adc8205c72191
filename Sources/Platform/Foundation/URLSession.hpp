// The HTTP session the service code sends its requests through. `data` answers a request with an
// in-memory body, `upload` sends a file as the body, streamed from disk. Both are tasks: the
// transfer runs off the caller's thread and the awaiting coroutine resumes on its own executor (the
// main loop).
//
// Throws URLError: badURL before anything is sent when a header name or value carries CR, LF or NUL
// (a token must never split a request), the transport's failure code otherwise, cancelled when the
// awaiting operation is cancelled (per-operation cancellation, e.g. by an `&&` join whose other
// side failed). Any HTTP status is an answer, not an error. Redirects are followed (at most 10; the
// method is kept for 307 and 308) and compressed answers are decoded. Certificates are always
// verified.
//
// webSocketTask makes a WebSocket connection, suspended until its resume() (see
// URLSessionWebSocketTask); it throws URLError unsupportedURL for a scheme other than "wss" and
// badURL for a URL without a host.
#pragma once

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Foundation/URL.hpp"
#include "Platform/Foundation/URLRequest.hpp"
#include "Platform/Foundation/URLSessionWebSocketTask.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

class URLSession {
 public:
  struct Result {
    std::string data;                         // the body, decoded
    std::optional<HTTPURLResponse> response;  // absent: the answer was not an HTTP response

    bool operator==(const Result&) const = default;
  };

  virtual ~URLSession() = default;

  Task<Result> data(URLRequest request);
  // The file's size is sent as Content-Length; the file is read while sending, never held whole.
  // A file that cannot be opened fails with URLError cannotOpenFile (fileDoesNotExist when it is
  // missing).
  Task<Result> upload(URLRequest request, std::filesystem::path file);
  // Any thread.
  std::shared_ptr<URLSessionWebSocketTask> webSocketTask(const URL& url);

  // The process's session, over libcurl.
  static std::shared_ptr<URLSession> shared();

 private:
  virtual Task<Result> doData(URLRequest request) = 0;
  virtual Task<Result> doUpload(URLRequest request, std::filesystem::path file) = 0;
  virtual std::shared_ptr<URLSessionWebSocketTask> doWebSocketTask(const URL& url) = 0;
};

}  // namespace quorvane
